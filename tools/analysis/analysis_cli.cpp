/*
 * Declares five subcommands on a CLI11 application and starts the one the user gave.
 * addAnalysisCommands binds the options to fields of the caller's AnalysisCommands and keeps the
 * subcommand pointers there; CLI11 fills those fields while it parses. runAnalysisCommand then
 * asks the pointers which subcommand was parsed and hands its options struct on. The order is
 * therefore add, parse, run, with one AnalysisCommands that stays at the same address throughout.
 */
#include "analysis/analysis_cli.h"

namespace analysis {
namespace {

// Joined to the end of each subcommand's description. It is a plain pointer, so the text before it
// has to be a std::string for the + to compile.
constexpr const char* geometryHelp =
    "Geometry comes from the study's JSON sidecar beside each file (FILE.json) where there is one; "
    "otherwise from --viewport and --data-set.";

// CLI11 keeps a reference to the vector, so it must outlive parsing. ExistingFile tests the paths
// during the parse: a missing file or a folder ends the run before any subcommand starts.
void addFiles(CLI::App* command, std::vector<std::filesystem::path>& files) {
    command->add_option("FILES", files, "trajectory files")->required()->check(CLI::ExistingFile);
}

// None of these options is required. The viewport default in the help is plain text, not read from
// geometry, so it has to be kept in step by hand.
void addGeometry(CLI::App* command, GeometryOptions& geometry) {
    command->add_option("--viewport", geometry.viewport,
                        "viewport WIDTHxHEIGHT[+X+Y] the recordings were made with (default 256x160+48+16)");
    command->add_option("--data-set", geometry.dataSet, "data-set directory the recordings were made on");
    command->add_option("--data-root", geometry.dataRoot,
                        "folder holding the data sets that the sidecars name");
}

}  // namespace

// Stores references into commands inside the CLI11 options; moving or copying commands before the
// parse would leave the parsed values in the old object.
void addAnalysisCommands(CLI::App& app, AnalysisCommands& commands) {
    commands.exportCommand = app.add_subcommand(
        "export", std::string("One row per record of trajectory files: time, view, zoom, window, dwell. ") +
                      geometryHelp);
    addFiles(commands.exportCommand, commands.exportOptions.files);
    addGeometry(commands.exportCommand, commands.exportOptions.geometry);
    // The comparison is exact, so "CSV" is refused. capture_default_str reads the field now, so
    // the initialiser in ExportOptions is what the help shows.
    commands.exportCommand->add_option("--format", commands.exportOptions.format, "csv, json (an array) or jsonl")
        ->check(CLI::IsMember({"csv", "json", "jsonl"}))
        ->capture_default_str();
    commands.exportCommand->add_option("-o,--output", commands.exportOptions.output,
                                       "file to write (default standard output)");

    commands.statsCommand = app.add_subcommand(
        "stats", std::string("Duration, path length, time per zoom level, magnification, coverage and time per "
                             "tile of each trajectory file. ") +
                     geometryHelp);
    addFiles(commands.statsCommand, commands.stats.files);
    addGeometry(commands.statsCommand, commands.stats.geometry);
    commands.statsCommand->add_flag("--csv", commands.stats.csv, "one CSV row per file");
    commands.statsCommand->add_option("-o,--output", commands.stats.output, "file to write (default standard output)");

    commands.heatmapCommand = app.add_subcommand(
        "heatmap",
        std::string("Seconds each mosaic pixel spent inside the window, summed over the files, over the mosaic. ") +
            geometryHelp);
    addFiles(commands.heatmapCommand, commands.heatmap.files);
    addGeometry(commands.heatmapCommand, commands.heatmap.geometry);
    // Required, unlike the output of export and stats: the field is a plain path with no unset
    // state that could mean standard output.
    commands.heatmapCommand->add_option("-o,--output", commands.heatmap.output, "PNG picture to write")->required();
    commands.heatmapCommand->add_option("--grid", commands.heatmap.grid,
                                        "the raw seconds per pixel: OUT.csv, or OUT.png in 16-bit grey");
    commands.heatmapCommand->add_flag("--mean", commands.heatmap.mean, "the mean over the files instead of the sum");
    commands.heatmapCommand->add_option("--colour-map", commands.heatmap.colourMap, "viridis or inferno")
        ->check(CLI::IsMember({"viridis", "inferno"}))
        ->capture_default_str();

    commands.pathCommand = app.add_subcommand(
        "path", std::string("The window centre's path over the mosaic, coloured by time, with zoom changes "
                            "(white squares), start (green) and end (red). ") +
                    geometryHelp);
    addFiles(commands.pathCommand, commands.path.files);
    addGeometry(commands.pathCommand, commands.path.geometry);
    commands.pathCommand->add_option("-o,--output", commands.path.output, "PNG picture to write")->required();
    commands.pathCommand->add_option("--scale", commands.path.scale, "screen pixels per mosaic pixel, 1 to 16")
        ->capture_default_str();

    commands.renderCommand = app.add_subcommand(
        "render", std::string("The replay as the viewer shows it, as a video: .mp4 (H.264), .webm (VP9) or "
                              ".gif. ") +
                      geometryHelp);
    // A reference, not a copy: the options below keep the addresses of its fields after this
    // function returns.
    RenderOptions& render = commands.render;
    commands.renderCommand->add_option("FILE", render.file, "trajectory file")->required()->check(CLI::ExistingFile);
    addGeometry(commands.renderCommand, render.geometry);
    commands.renderCommand->add_option("-o,--output", render.output, "video to write: OUT.mp4, OUT.webm or OUT.gif")
        ->required();
    // Takes exactly four values, so in "--tiles A B C D FILE" the fifth word is left for FILE.
    // Without the option the vector stays empty.
    commands.renderCommand->add_option("--tiles", render.tiles,
                                       "the four tile names as given to the viewer (default: the first four *.dmp "
                                       "files in DOS order)")
        ->expected(4);
    commands.renderCommand->add_option("--screen", render.screen,
                                       "the controlling program's 320 x 200 indexed PNG (default: the sidecar's)");
    // Parsed as text, so the two factors stay together. 5x6 turns 320 x 200 into 320 * 5 = 1600 by
    // 200 * 6 = 1200.
    commands.renderCommand->add_option("--scale", render.scale,
                                       "whole pixels ACROSSxDOWN per screen pixel, e.g. 5x6 for 1600 x 1200")
        ->capture_default_str();
    commands.renderCommand->add_option("--fps", render.frameRate,
                                       "frames per second of the video (default one frame per timer tick, about "
                                       "18.2)");
    commands.renderCommand->add_flag("--lossless", render.lossless,
                                     "H.264 or VP9 without loss (GIF always is): every pixel as the screen shows it");
}

// The star matters: it tests the App, which converts to true once it was parsed, whereas the bare
// pointer is non-null for every registered subcommand. The pointers are null until
// addAnalysisCommands has run, so that must come first.
std::optional<int> runAnalysisCommand(const AnalysisCommands& commands) {
    if (*commands.exportCommand) return runExport(commands.exportOptions);
    if (*commands.statsCommand) return runStats(commands.stats);
    if (*commands.heatmapCommand) return runHeatmap(commands.heatmap);
    if (*commands.pathCommand) return runPath(commands.path);
    if (*commands.renderCommand) return runRender(commands.render);
    // Kept apart from status 0, so the caller can tell "not one of these" from a successful run.
    return std::nullopt;
}

}  // namespace analysis
