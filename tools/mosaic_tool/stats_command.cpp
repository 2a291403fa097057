// stats: the summary figures of each recording, as text or one CSV row each,
// or summed up per group of recordings.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "analysis/group_summary.h"
#include "analysis/join_columns.h"
#include "analysis/parallel.h"
#include "analysis/statistics.h"
#include "common/safe_file.h"
#include "common/text_formats.h"
#include "common/tool_error.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

using namespace analysis;

struct StatsOptions {
    RecordingInputs inputs;
    bool csv = false;
    std::vector<std::string> by;  // as --by gives it
    std::optional<std::filesystem::path> output;
};

struct Result {
    std::vector<Problem> problems;
    bool usable = false;
    Statistics figures;
    std::vector<Json> joined;
};

void printText(std::FILE* out, const std::string& file, const Statistics& figures) {
    std::fprintf(out, "%s\n  records %ld, duration %.2f s, path %.1f mosaic pixels\n", file.c_str(), figures.records,
                 figures.durationSeconds, figures.pathLength);
    if (figures.secondsBeforeFirstRecord > 0) {
        std::fprintf(out, "  %.2f s before the first record, in no known view\n", figures.secondsBeforeFirstRecord);
    }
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

[[noreturn]] void refuseGroupColumn(const std::string& name, const JoinColumns& join) {
    std::string known;
    for (const std::string& column : join.names()) known.append(known.empty() ? "" : ", ").append(column);
    throw InputError("--by " + name + ": no such column; expected one of " + known);
}

// The columns --by names, in their order: "a,b" and "--by a --by b" alike.
std::vector<std::size_t> groupColumns(const std::vector<std::string>& by, const JoinColumns& join) {
    std::vector<std::size_t> places;
    for (const std::string& given : by) {
        std::istringstream list(given);
        for (std::string name; std::getline(list, name, ',');) {
            const auto place = join.find(name);
            if (!place) refuseGroupColumn(name, join);
            places.push_back(*place);
        }
    }
    return places;
}

// One row per group of the columns, in the order of their values: the
// values, the count, then each measure's sum, mean and standard deviation.
void writeGroups(SafeFile& output, const std::vector<Result>& results, const JoinColumns& join,
                 const std::vector<std::size_t>& places) {
    std::vector<std::string> header;
    header.reserve(places.size() + 1 + 3 * measureNames().size());
    for (const std::size_t place : places) header.push_back(join.names()[place]);
    header.emplace_back("n");
    for (const std::string& measure : measureNames()) {
        for (const char* figure : {"_sum", "_mean", "_sd"}) header.push_back(measure + figure);
    }
    const Table table(header);
    output.write(table.csvHeader());
    std::map<std::vector<Json>, std::vector<std::vector<double>>> groups;
    for (const Result& result : results) {
        if (!result.usable) continue;
        std::vector<Json> key;
        key.reserve(places.size());
        for (const std::size_t place : places) key.push_back(result.joined[place]);
        groups[key].push_back(measureValues(result.figures));
    }
    for (const auto& [key, rows] : groups) {
        std::vector<Json> row = key;
        row.emplace_back(rows.size());
        for (const MeasureSummary& summary : summarise(rows)) {
            row.emplace_back(summary.sum);
            row.emplace_back(summary.mean);
            row.push_back(summary.standardDeviation ? Json(*summary.standardDeviation) : Json(nullptr));
        }
        output.write(table.csvRecord(row));
    }
}

int runStats(const StatsOptions& options) {
    bool problems = false;
    const Selection selection = selectInputs(options.inputs, problems);
    const std::vector<std::filesystem::path> files = selection.files();
    if (options.output) refuseOutputOverInputs(*options.output, recordingInputs(files));
    std::vector<std::string> measures = measureNames();
    measures.insert(measures.begin(), "file");
    const JoinColumns join(selection.sidecars(), measures);
    const std::vector<std::size_t> places = groupColumns(options.by, join);
    std::vector<Result> results(files.size());
    forEachInParallel(
        files.size(),
        [&](std::size_t index, std::size_t) {
            Recording recording = loadRecording(files[index], options.inputs.geometry, options.inputs.maxFileSize);
            results[index].problems = std::move(recording.problems);
            results[index].usable = recording.usable;
            results[index].joined = join.valuesOf(recording);
            if (recording.usable) results[index].figures = statisticsOf(recording);
        },
        "stats");

    SafeFile output(options.output.value_or(standardOutputName));
    for (const Result& result : results) problems = reportProblems(result.problems) || problems;
    if (!places.empty()) {
        writeGroups(output, results, join, places);
        output.commit();
        return problems ? inputProblemsStatus : 0;
    }
    std::vector<std::string> header = measures;
    header.insert(header.end(), join.names().begin(), join.names().end());
    const Table table(header);
    if (options.csv) output.write(table.csvHeader());
    for (std::size_t index = 0; index < results.size(); ++index) {
        const Result& result = results[index];
        if (!result.usable) continue;
        const std::string name = files[index].string();
        if (options.csv) {
            std::vector<Json> row{name};
            for (const double value : measureValues(result.figures)) row.emplace_back(value);
            row.insert(row.end(), result.joined.begin(), result.joined.end());
            output.write(table.csvRecord(row));
        } else {
            printText(output.stream(), name, result.figures);
        }
    }
    output.commit();
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

CommandRun addStatsCommand(CLI::App& program) {
    auto options = std::make_shared<StatsOptions>();
    CLI::App* command = program.add_subcommand(
        "stats", std::string("Duration, path length, time per zoom level, magnification, coverage and time per "
                             "tile of each trajectory file, with the trial's participant, condition and outcome "
                             "from its sidecar. ") +
                     geometryHelp);
    addRecordingInputs(command, options->inputs);
    command->add_flag("--csv", options->csv, "one CSV row per file");
    command->add_option("--by", options->by,
                        "sum, mean, standard deviation and count of each figure per group, as CSV: participant, "
                        "data_set, a condition variable or another join column; several as A,B");
    command->add_option("-o,--output", options->output, "file to write (default standard output)");
    return [options] { return runStats(*options); };
}

}  // namespace tool
