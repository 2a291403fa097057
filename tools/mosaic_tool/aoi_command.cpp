// aoi: per recording and area of interest, the dwell time by the window's
// centre and by the share of the area in view, the first entry, the visits,
// and the transitions of the centre between the areas.
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/aoi_file.h"
#include "analysis/aoi_measures.h"
#include "analysis/join_columns.h"
#include "analysis/parallel.h"
#include "analysis/time_bins.h"
#include "common/safe_file.h"
#include "common/text_formats.h"
#include "common/tool_error.h"
#include "mosaic_tool/area_options.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

using namespace analysis;

struct AoiOptions {
    RecordingInputs inputs;
    std::filesystem::path aois;
    std::optional<std::filesystem::path> output;  // standard output when unset
    std::optional<std::filesystem::path> transitions;
    std::optional<std::filesystem::path> visits;
    std::optional<std::string> bins;
};

// The figures of a whole recording, or of one of its time bins: then the
// bin's number, start and end lead its rows.
struct Part {
    std::vector<Json> bin;
    AreaMeasures measures;
};

struct Result {
    std::vector<Problem> problems;
    std::string dataSet;
    const std::vector<Area>* areas = nullptr;  // none when the recording is skipped
    AreaMeasures measures;                     // of the whole recording
    std::vector<Part> bins;                    // with --bins
    std::vector<Json> joined;
};

const std::vector<std::string> figureColumns = [] {
    std::vector<std::string> columns{"file", "data_set", "area"};
    columns.insert(columns.end(), areaFigureNames().begin(), areaFigureNames().end());
    return columns;
}();
const std::vector<std::string> transitionColumns{"file", "data_set", "from", "to", "transitions"};
const std::vector<std::string> visitColumns{"file",          "data_set",     "visit",           "area",
                                            "entry_seconds", "exit_seconds", "duration_seconds"};

// The columns of one output followed by the join columns, for the tables
// and their rows.
// The columns of one output followed by the join columns, with the bin's
// after file and data_set where binned.
Table tableOf(std::vector<std::string> columns, const JoinColumns& join, bool binned) {
    if (binned) columns.insert(columns.begin() + 2, binColumns().begin(), binColumns().end());
    columns.insert(columns.end(), join.names().begin(), join.names().end());
    return Table(std::move(columns));
}

// The file, the data set, the bin where there is one, the values, then the
// join columns.
std::string rowOf(const Table& table, const std::vector<Json>& lead, const std::vector<Json>& values,
                  const std::vector<Json>& joined) {
    std::vector<Json> row = lead;
    row.insert(row.end(), values.begin(), values.end());
    row.insert(row.end(), joined.begin(), joined.end());
    return table.csvRecord(row);
}

// The figures, the transitions and the visits each go to a file of their own.
void refuseOneOutputTwice(const AoiOptions& options) {
    std::vector<NamedOutput> outputs{{"-o", options.output.value_or(standardOutputName)}};
    if (options.transitions) outputs.push_back({"--transitions", *options.transitions});
    if (options.visits) outputs.push_back({"--visits", *options.visits});
    tool::refuseOneOutputTwice(outputs);
}

void writeFigures(SafeFile& figures, const Table& table, const std::vector<Json>& lead, const Result& result,
                  const AreaMeasures& measures) {
    const std::vector<Area>& areas = *result.areas;
    for (std::size_t k = 0; k < areas.size(); ++k) {
        std::vector<Json> values{areas[k].name};
        for (const double value : areaFigureValues(measures.areas[k])) {
            values.push_back(std::isnan(value) ? Json(nullptr) : Json(value));
        }
        figures.write(rowOf(table, lead, values, result.joined));
    }
}

void writeTransitions(SafeFile& transitions, const Table& table, const std::vector<Json>& lead, const Result& result,
                      const AreaMeasures& measures) {
    const std::vector<Area>& areas = *result.areas;
    const auto stateName = [&](std::size_t state) {
        return state < areas.size() ? areas[state].name : std::string(outsideAreas);
    };
    for (std::size_t from = 0; from <= areas.size(); ++from) {
        for (std::size_t to = 0; to <= areas.size(); ++to) {
            if (from == to) continue;
            transitions.write(
                rowOf(table, lead, {stateName(from), stateName(to), measures.transitions[from][to]}, result.joined));
        }
    }
}

void writeVisits(SafeFile& visits, const Table& table, const std::vector<Json>& lead, const Result& result) {
    const std::vector<AreaVisit>& list = result.measures.visits;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const AreaVisit& visit = list[k];
        visits.write(rowOf(table, lead,
                           {k, (*result.areas)[visit.area].name, visit.entrySeconds, visit.exitSeconds,
                            visit.exitSeconds - visit.entrySeconds},
                           result.joined));
    }
}

std::vector<Part> binsOf(const Recording& recording, const std::vector<Area>& areas, const BinRule& rule) {
    std::vector<Part> parts;
    const std::vector<TimeBin> bins = timeBins(recording, rule);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        parts.push_back({{k, bins[k].startSeconds(), bins[k].endSeconds()}, measureAreas(bins[k].part, areas)});
    }
    return parts;
}

// The figures and transitions of the recording, or of each of its bins.
void writeResult(SafeFile& figures, std::optional<SafeFile>& transitions, const Table& figureTable,
                 const Table& transitionTable, const std::vector<Json>& lead, const Result& result, bool binned) {
    std::vector<Part> whole;
    if (!binned) whole.push_back({{}, result.measures});
    for (const Part& part : binned ? result.bins : whole) {
        std::vector<Json> partLead = lead;
        partLead.insert(partLead.end(), part.bin.begin(), part.bin.end());
        writeFigures(figures, figureTable, partLead, result, part.measures);
        if (transitions) writeTransitions(*transitions, transitionTable, partLead, result, part.measures);
    }
}

int runAoi(const AoiOptions& options) {
    refuseOneOutputTwice(options);
    const std::optional<BinRule> rule = binRuleOf(options.bins);
    bool problems = false;
    const Selection selection = selectInputs(options.inputs, problems);
    const std::vector<std::filesystem::path> files = selection.files();
    const std::vector<std::filesystem::path> inputs = inputsWithAreas(files, options.aois);
    if (options.output) refuseOutputOverInputs(*options.output, inputs);
    if (options.transitions) refuseOutputOverInputs(*options.transitions, inputs);
    if (options.visits) refuseOutputOverInputs(*options.visits, inputs);
    const AreaFile areaFile = readAreaFile(options.aois, options.inputs.maxFileSize);
    // Both tables have data_set of their own: the folder's name where one is read.
    std::vector<std::string> taken = figureColumns;
    if (rule) taken.insert(taken.end(), binColumns().begin(), binColumns().end());
    const JoinColumns join(selection.sidecars(), taken);
    const Table figureTable = tableOf(figureColumns, join, rule.has_value());
    const Table transitionTable = tableOf(transitionColumns, join, rule.has_value());
    const Table visitTable = tableOf(visitColumns, join, false);

    std::vector<Result> results(files.size());
    forEachInParallel(
        files.size(),
        [&](std::size_t index, std::size_t) {
            Recording recording = loadRecording(files[index], options.inputs.geometry, options.inputs.maxFileSize);
            Result& result = results[index];
            result.joined = join.valuesOf(recording);
            result.problems = std::move(recording.problems);
            result.dataSet = dataSetNameOf(recording).value_or("");
            if (recording.usable) result.areas = areasOfRecording(areaFile, recording, result.problems);
            if (result.areas == nullptr) return;
            result.measures = measureAreas(recording, *result.areas);
            if (rule) result.bins = binsOf(recording, *result.areas, *rule);
        },
        "aoi");

    SafeFile figures(options.output.value_or(standardOutputName));
    std::optional<SafeFile> transitions;
    std::optional<SafeFile> visits;
    if (options.transitions) transitions.emplace(*options.transitions);
    if (options.visits) visits.emplace(*options.visits);
    figures.write(figureTable.csvHeader());
    if (transitions) transitions->write(transitionTable.csvHeader());
    if (visits) visits->write(visitTable.csvHeader());
    for (std::size_t index = 0; index < results.size(); ++index) {
        const Result& result = results[index];
        problems = reportProblems(result.problems) || problems;
        if (result.areas == nullptr) continue;
        const std::vector<Json> lead{files[index].string(), result.dataSet};
        writeResult(figures, transitions, figureTable, transitionTable, lead, result, rule.has_value());
        if (visits) writeVisits(*visits, visitTable, lead, result);
    }
    figures.commit();
    if (transitions) transitions->commit();
    if (visits) visits->commit();
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

CommandRun addAoiCommand(CLI::App& program) {
    auto options = std::make_shared<AoiOptions>();
    CLI::App* command = program.add_subcommand(
        "aoi", std::string("Dwell time, first entry, visits and transitions of the window on areas of interest, "
                           "per file and area, as CSV. ") +
                   geometryHelp);
    addRecordingInputs(command, options->inputs);
    command->add_option("--aois", options->aois, "the areas of interest of each data set (TOML)")->required();
    command->add_option("-o,--output", options->output, "CSV file of the figures (default standard output)");
    command->add_option("--transitions", options->transitions,
                        "CSV file of the transitions of the window centre between the areas");
    command->add_option("--visits", options->visits,
                        "CSV file of every visit of the window centre to an area, in the order of their entries: "
                        "entry, exit and duration");
    addBinsOption(command, options->bins, "the figures and transitions (the visits stay whole)");
    return [options] { return runAoi(*options); };
}

}  // namespace tool
