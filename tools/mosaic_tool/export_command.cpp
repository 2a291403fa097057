// export: one row per record, or per dwell event, as CSV, a JSON array or
// JSON Lines.
#include <cstdio>
#include <string>

#include "analysis/aoi_file.h"
#include "analysis/dwell_events.h"
#include "analysis/join_columns.h"
#include "analysis/parallel.h"
#include "analysis/zoom_table.h"
#include "common/safe_file.h"
#include "common/text_formats.h"
#include "common/tool_error.h"
#include "mosaic_tool/area_options.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

using namespace analysis;

struct ExportOptions {
    RecordingInputs inputs;
    std::string format = "csv";                   // csv, json or jsonl
    std::optional<std::filesystem::path> output;  // standard output when unset
    bool events = false;
    double dispersionPixels = 0.0;
    int zoomTolerance = 0;
    double minDwellMilliseconds = 100.0;
    std::optional<std::filesystem::path> aois;  // names the areas at each event's centre
};

enum class Format { csv, json, jsonl };

// The order must match the cells built by rowOf, one for one: rows carry no names, so a column
// added or moved here has to change there too.
const std::vector<std::string> recordColumns{
    "file",       "record",     "ticks",        "ticks_unwrapped", "seconds",  "view_x",   "view_y",
    "zoom_level", "zoom_scale", "window_width", "window_height",   "centre_x", "centre_y", "dwell_seconds"};

// The starting view before the first record has no record number.
std::vector<Json> rowOf(const std::string& file, long record, const Step& step) {
    return {file,
            step.recorded ? Json(record) : Json(nullptr),
            step.storedTicks,
            step.ticks,
            step.seconds(),
            step.storedX,
            step.storedY,
            static_cast<int>(step.storedZoom),
            step.zoomScale,
            step.windowWidth,
            step.windowHeight,
            step.centreX(),
            step.centreY(),
            step.dwellSeconds};
}

// Every event row states the rule that made it, so that no table of events
// is read without its parameters.
std::vector<std::string> eventColumns(bool withAreas) {
    std::vector<std::string> names{"file",   "event",  "start_seconds", "end_seconds", "duration_seconds",
                                   "view_x", "view_y", "zoom_level",    "centre_x",    "centre_y"};
    if (withAreas) names.emplace_back("areas");
    names.insert(names.end(), {"dispersion_pixels", "zoom_tolerance", "min_dwell_ms"});
    return names;
}

StillRule ruleOf(const ExportOptions& options) {
    return {.dispersionPixels = options.dispersionPixels,
            .zoomLevels = options.zoomTolerance,
            .minimumSeconds = options.minDwellMilliseconds / 1000.0};
}

// The rows of one recording, without the join columns: its records, or its
// dwell events with the areas at their centres when there are areas.
std::vector<std::vector<Json>> rowsOf(const ExportOptions& options, const Recording& recording,
                                      const std::vector<Area>* areas) {
    const std::string name = recording.file.string();
    std::vector<std::vector<Json>> rows;
    if (!options.events) {
        long record = 0;
        for (const Step& step : recording.steps) {
            rows.push_back(rowOf(name, record, step));
            if (step.recorded) ++record;
        }
        return rows;
    }
    const std::vector<DwellEvent> events = dwellEvents(recording, ruleOf(options));
    for (std::size_t index = 0; index < events.size(); ++index) {
        const DwellEvent& event = events[index];
        rows.push_back({name, index, event.startSeconds, event.endSeconds, event.durationSeconds(), event.viewX,
                        event.viewY, event.zoom, event.centreX, event.centreY});
        if (areas != nullptr) rows.back().emplace_back(areasAt(*areas, {event.centreX, event.centreY}));
        rows.back().insert(rows.back().end(),
                           {options.dispersionPixels, options.zoomTolerance, options.minDwellMilliseconds});
    }
    return rows;
}

Format formatNamed(const std::string& name) {
    if (name == "csv") return Format::csv;
    if (name == "json") return Format::json;
    if (name == "jsonl") return Format::jsonl;
    throw tool::InputError("--format " + name + ": expected csv, json or jsonl");
}

// What one recording gives: its problems, and its rows as the format
// writes them, JSON objects separated by ",\n" with nothing around them.
struct FileOutput {
    std::vector<Problem> problems;
    std::string text;
};

FileOutput outputOf(const ExportOptions& options, Format format, const std::filesystem::path& file,
                    const std::optional<AreaFile>& areaFile, const JoinColumns& join, const Table& table) {
    Recording recording = loadRecording(file, options.inputs.geometry, options.inputs.maxFileSize);
    const std::vector<Area>* areas = nullptr;
    if (areaFile && recording.usable) {
        areas = areasOfRecording(*areaFile, recording, recording.problems);
        if (areas == nullptr) recording.steps.clear();
    }
    FileOutput output;
    const std::vector<Json> joined = join.valuesOf(recording);
    // The join columns are the same on every row of the file.
    const std::string joinedFields = joined.empty() ? "" : "," + Table::csvFields(joined);
    for (std::vector<Json>& row : rowsOf(options, recording, areas)) {
        if (format == Format::csv) {
            output.text += Table::csvFields(row);
            output.text += joinedFields;
            output.text += '\n';
        } else {
            row.insert(row.end(), joined.begin(), joined.end());
            if (format == Format::json && !output.text.empty()) output.text += ",\n";
            output.text += table.jsonObject(row);
            if (format == Format::jsonl) output.text += "\n";
        }
    }
    output.problems = std::move(recording.problems);
    return output;
}

int runExport(const ExportOptions& options) {
    const Format format = formatNamed(options.format);
    bool problems = false;
    const Selection selection = selectInputs(options.inputs, problems);
    const std::vector<std::filesystem::path> files = selection.files();
    if (options.output) refuseOutputOverInputs(*options.output, inputsWithAreas(files, options.aois));
    const std::optional<AreaFile> areaFile = readAreasIfGiven(options.aois, options.inputs.maxFileSize);
    SafeFile output(options.output.value_or(standardOutputName));
    std::vector<std::string> names = options.events ? eventColumns(areaFile.has_value()) : recordColumns;
    const JoinColumns join(selection.sidecars(), names);
    names.insert(names.end(), join.names().begin(), join.names().end());
    const Table table(names);
    if (format == Format::csv) output.write(table.csvHeader());
    if (format == Format::json) output.write("[");
    bool firstObject = true;
    std::vector<FileOutput> outputs(files.size());
    forEachInOrder(
        files.size(),
        [&](std::size_t index) { outputs[index] = outputOf(options, format, files[index], areaFile, join, table); },
        [&](std::size_t index) {
            FileOutput done = std::move(outputs[index]);
            problems = reportProblems(done.problems) || problems;
            if (done.text.empty()) return;
            if (format == Format::json) output.write(firstObject ? "\n" : ",\n");
            output.write(done.text);
            firstObject = false;
        },
        "export");
    if (format == Format::json) output.write(firstObject ? "]\n" : "\n]\n");
    output.commit();
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

CommandRun addExportCommand(CLI::App& program) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = program.add_subcommand(
        "export",
        std::string("One row per record of trajectory files: time, view, zoom, window, dwell, and the trial's "
                    "participant, condition and outcome from its sidecar. ") +
            geometryHelp);
    addRecordingInputs(command, options->inputs);
    command->add_option("--format", options->format, "csv, json (an array) or jsonl")
        ->check(CLI::IsMember({"csv", "json", "jsonl"}))
        ->capture_default_str();
    command->add_option("-o,--output", options->output, "file to write (default standard output)");
    CLI::Option* events = command->add_flag(
        "--events", options->events,
        "one row per dwell event, by a dispersion rule (I-DT): the longest run of records whose window centres "
        "spread over at most --dispersion and whose zoom levels differ by at most --zoom-tolerance, kept when it "
        "lasted --min-dwell or longer; the defaults are exact stillness, and every row gives the three");
    command
        ->add_option("--dispersion", options->dispersionPixels,
                     "the widest spread of the window centre in a dwell event, in mosaic pixels: the width plus "
                     "the height of the box around the centres")
        ->check(finiteNumberAtLeast(0.0))
        ->capture_default_str()
        ->needs(events);
    command
        ->add_option("--zoom-tolerance", options->zoomTolerance,
                     "the most zoom levels by which the records of a dwell event may differ")
        ->check(CLI::Range(0, zoomLevels - 1))
        ->capture_default_str()
        ->needs(events);
    command->add_option("--min-dwell", options->minDwellMilliseconds, "the shortest dwell event in milliseconds")
        ->check(finiteNumberAbove(0.0))
        ->capture_default_str()
        ->needs(events);
    addAreasOption(command, options->aois, "whose names to give at each dwell event's centre");
    command->get_option("--aois")->needs(events);
    return [options] { return runExport(*options); };
}

}  // namespace tool
