#include "common/command_line.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tool {
namespace {

using Subcommand = std::pair<const CLI::App*, CommandRun>;

std::string namesInProse(const std::vector<Subcommand>& commands) {
    std::string names;
    for (std::size_t k = 0; k < commands.size(); ++k) {
        names += (k == 0 ? "" : k + 1 == commands.size() ? " and " : ", ") + commands[k].first->get_name();
    }
    return names;
}

const CLI::App* named(const std::vector<Subcommand>& commands, const std::string& name) {
    for (const auto& command : commands) {
        if (command.first->get_name() == name) return command.first;
    }
    return nullptr;
}

// CLI11 writes a subcommand it is not told to require as [SUBCOMMAND]; the
// runner requires one itself, after CLI11 has named any unknown option.
class ProgramFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string usage = CLI::Formatter::make_usage(app, std::move(name));
        const std::size_t optional = usage.find("[SUBCOMMAND]");
        if (app->get_parent() == nullptr && optional != std::string::npos) usage.replace(optional, 12, "SUBCOMMAND");
        return usage;
    }
};

CLI::App programApp(const ProgramAbout& about) {
    return CLI::App{std::string(about.name) + ": " + about.description, about.name};
}

int refuseUsage(const ProgramAbout& about, const std::string& problem, const std::string& helpCommand) {
    std::cerr << about.name << ": " << problem << " (see " << helpCommand << " --help)\n";
    return exitUsage;
}

int refuseUnknownSubcommand(const ProgramAbout& about, const std::string& word,
                            const std::vector<Subcommand>& commands) {
    return refuseUsage(about, "unknown subcommand \"" + word + "\"; the subcommands are " + namesInProse(commands),
                       about.name);
}

// Nothing once the line is parsed; else the status of the help printed or of
// the refusal, which names the help of the subcommand reached.
std::optional<int> parseLine(CLI::App& program, const ProgramAbout& about, int argc, const char* const* argv) {
    try {
        program.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::Success&) {
        std::cout << program.help();
        return exitDone;
    } catch (const CLI::ParseError& error) {
        // CLI11 checks what is required before it names an argument it does
        // not know; the unknown one is the slip to point out.
        const std::vector<std::string> unknown = program.remaining(true);
        const std::string problem = unknown.empty() ? error.what() : CLI::ExtrasError(unknown).what();
        const std::vector<CLI::App*> reached = program.get_subcommands();
        const std::string helpCommand =
            reached.empty() ? about.name : program.get_name() + " " + reached[0]->get_name();
        return refuseUsage(about, problem, helpCommand);
    }
}

// "help", "help SUBCOMMAND" and a first word that is no subcommand, answered
// before CLI11, which would call each of them an unexpected argument.
std::optional<int> answerFirstWord(const CLI::App& program, const ProgramAbout& about, int argc,
                                   const char* const* argv, const std::vector<Subcommand>& commands) {
    if (argc < 2 || argv[1][0] == '-') return std::nullopt;
    const std::string first = argv[1];
    if (first != "help") {
        if (named(commands, first) == nullptr) return refuseUnknownSubcommand(about, first, commands);
        return std::nullopt;
    }
    if (argc > 3) return refuseUsage(about, "help takes one subcommand at most", about.name);
    if (argc == 2) {
        std::cout << program.help();
        return exitDone;
    }
    const CLI::App* subcommand = named(commands, argv[2]);
    if (subcommand == nullptr) return refuseUnknownSubcommand(about, argv[2], commands);
    std::cout << subcommand->help(program.get_name());
    return exitDone;
}

// Every failure of a run, and of setting the command line up (CLI11 checks
// its own table), is printed here as one line.
int reportingFailures(const ProgramAbout& about, const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::exception& error) {
        std::cerr << about.name << ": " << error.what() << '\n';
        return exitFailed;
    }
}

}  // namespace

int runSubcommands(int argc, const char* const* argv, const ProgramAbout& about,
                   std::span<const AddCommand> subcommands) {
    return reportingFailures(about, [&] {
        CLI::App program = programApp(about);
        program.require_subcommand(0, 1);
        program.formatter(std::make_shared<ProgramFormatter>());
        std::vector<Subcommand> commands;
        for (const AddCommand add : subcommands) {
            CommandRun run = add(program);
            const std::vector<CLI::App*> added = program.get_subcommands([](CLI::App*) { return true; });
            if (added.size() != commands.size() + 1) throw std::logic_error("an add function adds one subcommand");
            commands.emplace_back(added.back(), std::move(run));
        }
        program.footer("help SUBCOMMAND, or SUBCOMMAND --help, shows the options of one subcommand.");
        if (const std::optional<int> answered = answerFirstWord(program, about, argc, argv, commands)) {
            return *answered;
        }
        if (const std::optional<int> answered = parseLine(program, about, argc, argv)) return *answered;
        for (const auto& [app, run] : commands) {
            if (app->parsed()) return run();
        }
        return refuseUsage(about, "a subcommand is required: " + namesInProse(commands), about.name);
    });
}

int runCommand(int argc, const char* const* argv, const ProgramAbout& about, AddCommand addOptions) {
    return reportingFailures(about, [&] {
        CLI::App program = programApp(about);
        const CommandRun run = addOptions(program);
        if (const std::optional<int> answered = parseLine(program, about, argc, argv)) return *answered;
        return run();
    });
}

}  // namespace tool
