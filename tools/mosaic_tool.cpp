/*
 * Builds the tool's command line with CLI11 and runs the one subcommand the user chose. The
 * options are bound to variables in main, so parsing fills the option structs, and the matching
 * run function then gets its struct. The subcommands are registered first, a leading "help" or
 * unknown word is answered next, and only then does CLI11 parse and the chosen command run. The
 * exit status is 0 for "help", 2 for an unknown word, 1 for an exception and otherwise what CLI11
 * or the run function returns.
 */
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <map>

#include "analysis/analysis_cli.h"
#include "commands.h"

int main(int argc, char** argv) {
    CLI::App app{"mosaic-tool: makes, checks and shows the data sets of the mosaic viewer, and analyses its recordings"};
    // Exactly one subcommand is required, and the fall-through to runShow at the end relies on it.
    app.require_subcommand(1);
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "mosaic-tool: " + std::string(error.what()) + " (see --help)\n";
    });

    tool::PackOptions pack;
    CLI::App* packCommand = app.add_subcommand(
        "pack",
        "Turn a PNG or JPEG picture into the four tile files of a data set in DIR and print the command "
        "that shows it");
    packCommand->add_option("PICTURE", pack.picture, "PNG or JPEG picture")->required();
    packCommand->add_option("DIR", pack.directory, "data-set directory, created if missing")->required();
    packCommand->add_option("--tile-size", pack.tileSize, "WIDTHxHEIGHT of one tile, at most 65535 pixels")
        ->capture_default_str();
    // The keys of this map, the IsMember list and the default word must agree, since fits.at below
    // throws for a word the map lacks. The same holds for the scalings.
    const std::map<std::string, tool::Fit> fits{
        {"crop", tool::Fit::crop}, {"pad", tool::Fit::pad}, {"stretch", tool::Fit::stretch}};
    std::string fit = "crop";
    packCommand
        ->add_option("--fit", fit,
                     "crop: fill the mosaic and cut the rest; pad: whole picture with black bars; stretch: "
                     "ignore the aspect ratio")
        ->check(CLI::IsMember({"crop", "pad", "stretch"}))
        ->option_text("crop|pad|stretch (default crop)");
    const std::map<std::string, tool::Scaling> scalings{{"smooth", tool::Scaling::smooth},
                                                        {"nearest", tool::Scaling::nearest}};
    std::string scaling = "smooth";
    packCommand
        ->add_option("--scale", scaling,
                     "smooth: average when reducing, interpolate when enlarging; nearest: every pixel takes the "
                     "nearest pixel of the picture, which keeps pixel art sharp")
        ->check(CLI::IsMember({"smooth", "nearest"}))
        ->option_text("smooth|nearest (default smooth)");
    packCommand
        ->add_option("--background", pack.background,
                     "colour that transparent parts of the picture, and the bars of --fit pad, are laid over")
        ->option_text("RRGGBB (default 000000)");
    // The lower bound of 0.000001 megapixels is one pixel, so zero and negative limits are
    // refused.
    packCommand
        ->add_option("--max-megapixels", pack.maxMegapixels,
                     "refuse pictures larger than this before decoding them, which could take all memory")
        ->check(CLI::Range(0.000001, 1e9))
        ->capture_default_str();
    packCommand->add_flag_callback(
        "--no-dither", [&pack] { pack.dither = false; }, "map each pixel to its nearest colour, no dithering");
    packCommand->add_option("--name", pack.name, "tile names are NAME1.DMP to NAME4.DMP (NAME up to 7 characters)")
        ->capture_default_str();
    packCommand->add_flag("--force", pack.force, "write even where the viewer will not see the data set");

    tool::CheckOptions check;
    CLI::App* checkCommand = app.add_subcommand(
        "check", "List the data sets in DIR as the viewer numbers them and report what the viewer would meet");
    checkCommand->add_option("DIR", check.directory, "directory the viewer is started in")->capture_default_str();

    tool::ShowOptions show;
    CLI::App* showCommand = app.add_subcommand(
        "show", "Write the mosaic of a data set, or one tile, as an indexed PNG with the viewer's palette");
    showCommand->add_option("SOURCE", show.source, "data-set directory or tile file")->required();
    showCommand->add_option("OUT", show.output, "PNG file to write")->required();
    showCommand
        ->add_option("--tiles", show.tiles,
                     "the four tile names as given to the viewer (default: the first "
                     "four *.dmp files in DOS order)")
        ->expected(4);

    tool::ManifestOptions manifest;
    CLI::App* manifestCommand = app.add_subcommand(
        "manifest", "Write DIR/manifest.json: the directories, files and DOS attributes of DIR, for the browser build");
    manifestCommand->add_option("DIR", manifest.directory, "the data folder to serve")->capture_default_str();

    analysis::AnalysisCommands analysisCommands;
    // The analysis subcommands have to be added before the list of commands is taken below, or
    // their names would be answered as unknown.
    analysis::addAnalysisCommands(app, analysisCommands);

    // "help" and an unknown word where the subcommand goes are common slips,
    // answered before CLI11, which calls both a missing subcommand.
    const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
    // The list searched here holds every subcommand because its filter accepts all; without a
    // filter get_subcommands gives just the parsed ones, and nothing is parsed yet.
    const auto subcommand = [&](const std::string& name) -> CLI::App* {
        for (CLI::App* command : commands) {
            if (command->get_name() == name) {
                return command;
            }
        }
        return nullptr;
    };
    if (argc >= 2 && std::string(argv[1]) == "help") {
        // "help pack" prints the help of pack; with no second word, or one that names no
        // subcommand, the help of the whole program appears.
        const CLI::App* about = argc >= 3 ? subcommand(argv[2]) : nullptr;
        std::cout << (about != nullptr ? about->help() : app.help());
        return 0;
    }
    // A word with a leading dash goes on to CLI11, which handles --help and mistyped options. An
    // empty argument counts as an unknown word.
    if (argc >= 2 && argv[1][0] != '-' && subcommand(argv[1]) == nullptr) {
        std::string names;
        for (std::size_t k = 0; k < commands.size(); ++k) {
            // Three names are joined as "pack, check and show".
            names += (k == 0 ? "" : k + 1 == commands.size() ? " and " : ", ") + commands[k]->get_name();
        }
        std::cerr << "mosaic-tool: unknown subcommand \"" << argv[1] << "\"; the subcommands are " << names
                  << " (see --help)\n";
        return 2;
    }
    // The macro returns from main on a parse error and also after --help, so the code below sees
    // only a command line that was accepted.
    CLI11_PARSE(app, argc, argv);
    try {
        // The test is whether a status is present, not its value, so an analysis command that
        // ended with 0 returns here too.
        if (const auto status = analysis::runAnalysisCommand(analysisCommands)) {
            return *status;
        }
        if (*packCommand) {
            pack.fit = fits.at(fit);
            pack.scaling = scalings.at(scaling);
            return tool::runPack(pack);
        }
        if (*checkCommand) {
            return tool::runCheck(check);
        }
        if (*manifestCommand) {
            return tool::runManifest(manifest);
        }
        // Only show is left at this point. A new subcommand needs a test of its own above, or
        // choosing it would run show.
        return tool::runShow(show);
    } catch (const std::exception& error) {
        std::cerr << "mosaic-tool: " << error.what() << '\n';
        return 1;
    }
}
