// stats: the summary figures of each recording, as text or one CSV row each.
#include <cstdio>
#include <string>

#include "analysis/parallel.h"
#include "analysis/statistics.h"
#include "common/safe_file.h"
#include "common/text_formats.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

using namespace analysis;

struct StatsOptions {
    std::vector<std::filesystem::path> files;
    GeometryOptions geometry;
    std::uint64_t maxFileSize = defaultMaxFileSize;
    bool csv = false;
    std::optional<std::filesystem::path> output;
};

std::vector<std::string> columnNames() {
    std::vector<std::string> names{"file",    "records", "duration_seconds", "path_length", "mean_magnification",
                                   "coverage"};
    for (int level = 0; level < zoomLevels; ++level) names.push_back("seconds_zoom_" + std::to_string(level));
    for (int tile = 1; tile <= 4; ++tile) names.push_back("share_tile_" + std::to_string(tile));
    return names;
}

std::vector<std::string> rowOf(const std::string& file, const Statistics& figures) {
    std::vector<std::string> row{file,
                                 std::to_string(figures.records),
                                 formatReal(figures.durationSeconds),
                                 formatReal(figures.pathLength),
                                 formatReal(figures.meanMagnification),
                                 formatReal(figures.coverage)};
    for (const double seconds : figures.secondsAtZoom) row.push_back(formatReal(seconds));
    for (const double share : figures.tileShare) row.push_back(formatReal(share));
    return row;
}

void printText(std::FILE* out, const std::string& file, const Statistics& figures) {
    std::fprintf(out, "%s\n  records %ld, duration %.2f s, path %.1f mosaic pixels\n", file.c_str(), figures.records,
                 figures.durationSeconds, figures.pathLength);
    std::fprintf(out, "  mean magnification %.3f, %.1f %% of the mosaic seen\n", figures.meanMagnification,
                 100.0 * figures.coverage);
    std::fprintf(out, "  seconds at zoom level:");
    for (int level = 0; level < zoomLevels; ++level) {
        const double seconds = figures.secondsAtZoom[static_cast<std::size_t>(level)];
        if (seconds > 0) std::fprintf(out, " %d: %.2f", level, seconds);
    }
    std::fprintf(out, "\n  share of time on tile 1 %.1f %%, 2 %.1f %%, 3 %.1f %%, 4 %.1f %%\n",
                 100.0 * figures.tileShare[0], 100.0 * figures.tileShare[1], 100.0 * figures.tileShare[2],
                 100.0 * figures.tileShare[3]);
}

int runStats(const StatsOptions& options) {
    checkGeometryOptions(options.geometry);
    if (options.output) refuseOutputOverInputs(*options.output, recordingInputs(options.files));
    struct Result {
        std::vector<Problem> problems;
        bool usable = false;
        Statistics figures;
    };
    std::vector<Result> results(options.files.size());
    forEachInParallel(
        options.files.size(),
        [&](std::size_t index, std::size_t) {
            Recording recording = loadRecording(options.files[index], options.geometry, options.maxFileSize);
            results[index].problems = std::move(recording.problems);
            results[index].usable = recording.usable;
            if (recording.usable) results[index].figures = statisticsOf(recording);
        },
        "stats");

    SafeFile output(options.output.value_or(standardOutputName));
    if (options.csv) output.write(csvRow(columnNames()));
    bool problems = false;
    for (std::size_t index = 0; index < results.size(); ++index) {
        problems = reportProblems(results[index].problems) || problems;
        if (!results[index].usable) continue;
        const std::string name = options.files[index].string();
        if (options.csv) {
            output.write(csvRow(rowOf(name, results[index].figures)));
        } else {
            printText(output.stream(), name, results[index].figures);
        }
    }
    output.commit();
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

SubcommandRun addStatsCommand(CLI::App& program) {
    auto options = std::make_shared<StatsOptions>();
    CLI::App* command = program.add_subcommand(
        "stats", std::string("Duration, path length, time per zoom level, magnification, coverage and time per "
                             "tile of each trajectory file. ") +
                     geometryHelp);
    addRecordingInputs(command, options->files, options->geometry, options->maxFileSize);
    command->add_flag("--csv", options->csv, "one CSV row per file");
    command->add_option("-o,--output", options->output, "file to write (default standard output)");
    return [options] { return runStats(*options); };
}

}  // namespace tool
