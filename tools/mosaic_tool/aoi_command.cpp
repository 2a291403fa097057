// aoi: per recording and area of interest, the dwell time by the window's
// centre and by the share of the area in view, the first entry, the visits,
// and the transitions of the centre between the areas.
#include <cstdio>
#include <string>

#include "analysis/aoi_file.h"
#include "analysis/aoi_measures.h"
#include "analysis/join_columns.h"
#include "analysis/parallel.h"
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
};

struct Result {
    std::vector<Problem> problems;
    std::string dataSet;
    const std::vector<Area>* areas = nullptr;  // none when the recording is skipped
    AreaMeasures measures;
    std::vector<Json> joined;
};

const std::vector<std::string> figureColumns{
    "file",    "data_set",          "area", "dwell_centre_seconds", "dwell_share_seconds", "first_entry_seconds",
    "entries", "mean_visit_seconds"};
const std::vector<std::string> transitionColumns{"file", "data_set", "from", "to", "transitions"};

Json optionalReal(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

// The columns of one output followed by the join columns, for the tables
// and their rows.
Table tableOf(std::vector<std::string> columns, const JoinColumns& join) {
    columns.insert(columns.end(), join.names().begin(), join.names().end());
    return Table(std::move(columns));
}

std::string rowOf(const Table& table, std::vector<Json> values, const std::vector<Json>& joined) {
    values.insert(values.end(), joined.begin(), joined.end());
    return table.csvRecord(values);
}

void refuseOneOutputTwice(const AoiOptions& options) {
    if (!options.transitions) return;
    const std::filesystem::path figures = options.output.value_or(standardOutputName);
    std::error_code error;
    const bool same =
        figures == *options.transitions || std::filesystem::equivalent(figures, *options.transitions, error);
    if (same)
        throw InputError("--transitions " + options.transitions->string() + ": the figures go there already (-o)");
}

int runAoi(const AoiOptions& options) {
    refuseOneOutputTwice(options);
    bool problems = false;
    const Selection selection = selectInputs(options.inputs, problems);
    const std::vector<std::filesystem::path> files = selection.files();
    const std::vector<std::filesystem::path> inputs = inputsWithAreas(files, options.aois);
    if (options.output) refuseOutputOverInputs(*options.output, inputs);
    if (options.transitions) refuseOutputOverInputs(*options.transitions, inputs);
    const AreaFile areaFile = readAreaFile(options.aois, options.inputs.maxFileSize);
    // Both tables have data_set of their own: the folder's name where one is read.
    const JoinColumns join(selection.sidecars(), figureColumns);
    const Table figureTable = tableOf(figureColumns, join);
    const Table transitionTable = tableOf(transitionColumns, join);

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
            if (result.areas != nullptr) result.measures = measureAreas(recording, *result.areas);
        },
        "aoi");

    SafeFile figures(options.output.value_or(standardOutputName));
    std::optional<SafeFile> transitions;
    if (options.transitions) transitions.emplace(*options.transitions);
    figures.write(figureTable.csvHeader());
    if (transitions) transitions->write(transitionTable.csvHeader());
    for (std::size_t index = 0; index < results.size(); ++index) {
        const Result& result = results[index];
        problems = reportProblems(result.problems) || problems;
        if (result.areas == nullptr) continue;
        const std::string file = files[index].string();
        const std::vector<Area>& areas = *result.areas;
        for (std::size_t k = 0; k < areas.size(); ++k) {
            const AreaFigures& area = result.measures.areas[k];
            figures.write(
                rowOf(figureTable,
                      {file, result.dataSet, areas[k].name, area.centreSeconds, area.shareSeconds,
                       optionalReal(area.firstEntrySeconds), area.entries, optionalReal(area.meanVisitSeconds())},
                      result.joined));
        }
        if (!transitions) continue;
        const auto stateName = [&](std::size_t state) {
            return state < areas.size() ? areas[state].name : std::string(outsideAreas);
        };
        for (std::size_t from = 0; from <= areas.size(); ++from) {
            for (std::size_t to = 0; to <= areas.size(); ++to) {
                if (from == to) continue;
                transitions->write(
                    rowOf(transitionTable,
                          {file, result.dataSet, stateName(from), stateName(to), result.measures.transitions[from][to]},
                          result.joined));
            }
        }
    }
    figures.commit();
    if (transitions) transitions->commit();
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
    return [options] { return runAoi(*options); };
}

}  // namespace tool
