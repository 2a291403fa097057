/*
 * Turns the table of subcommand factories into a CLI11 program and dispatches to the one the user
 * named. Each factory registers its options and hands back a callable, which is kept beside the
 * CLI11 object it belongs to. After parsing, the callable whose object was matched runs, and its
 * return value becomes the exit status. Exceptions from it end here as one line on standard error
 * and status 1.
 */
#include "mosaic_tool/command_line.h"

#include <exception>
#include <iostream>
#include <utility>
#include <vector>

namespace tool {
namespace {

std::string namesInProse(const std::vector<CLI::App*>& commands) {
    std::string names;
    for (std::size_t k = 0; k < commands.size(); ++k) {
        // Three names a, b and c give "a, b and c"; a single name stands alone.
        names += (k == 0 ? "" : k + 1 == commands.size() ? " and " : ", ") + commands[k]->get_name();
    }
    return names;
}

}  // namespace

int runCommandLine(int argc, char** argv, std::span<const AddSubcommand> subcommands) {
    CLI::App program{
        "mosaic-tool: makes, checks and shows the data sets of the mosaic viewer, and analyses its recordings"};
    program.require_subcommand(1);
    program.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "mosaic-tool: " + std::string(error.what()) + " (see --help)\n";
    });
    std::vector<std::pair<CLI::App*, SubcommandRun>> commands;
    for (const AddSubcommand add : subcommands) {
        SubcommandRun run = add(program);
        // The newest entry in CLI11's list is taken as the one the factory just added, so each
        // factory must add exactly one subcommand directly to the program.
        commands.emplace_back(program.get_subcommands([](CLI::App*) { return true; }).back(), std::move(run));
    }
    std::vector<CLI::App*> apps;
    apps.reserve(commands.size());
    for (const auto& command : commands) apps.push_back(command.first);
    const auto named = [&](const std::string& name) -> CLI::App* {
        for (CLI::App* app : apps) {
            if (app->get_name() == name) return app;
        }
        return nullptr;
    };

    // "help" and an unknown word where the subcommand goes are common slips,
    // answered before CLI11, which calls both a missing subcommand.
    if (argc >= 2 && std::string(argv[1]) == "help") {
        const CLI::App* about = argc >= 3 ? named(argv[2]) : nullptr;
        std::cout << (about != nullptr ? about->help() : program.help());
        return 0;
    }
    // A leading dash is left to CLI11, so that --help and mistyped options get its own answers.
    if (argc >= 2 && argv[1][0] != '-' && named(argv[1]) == nullptr) {
        std::cerr << "mosaic-tool: unknown subcommand \"" << argv[1] << "\"; the subcommands are " << namesInProse(apps)
                  << " (see --help)\n";
        return 2;
    }
    CLI11_PARSE(program, argc, argv);
    try {
        for (const auto& [app, run] : commands) {
            if (*app) return run();
        }
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "mosaic-tool: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace tool
