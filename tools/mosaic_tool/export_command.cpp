// export: one row per record, as CSV, a JSON array or JSON Lines.
#include <cstdio>
#include <string>

#include "common/safe_file.h"
#include "common/text_formats.h"
#include "common/tool_error.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

using namespace analysis;

struct ExportOptions {
    std::vector<std::filesystem::path> files;
    GeometryOptions geometry;
    std::uint64_t maxFileSize = defaultMaxFileSize;
    std::string format = "csv";                   // csv, json or jsonl
    std::optional<std::filesystem::path> output;  // standard output when unset
};

enum class Format { csv, json, jsonl };

const char* const columns[] = {"file",          "record",   "ticks",      "ticks_unwrapped", "seconds",
                               "view_x",        "view_y",   "zoom_level", "zoom_scale",      "window_width",
                               "window_height", "centre_x", "centre_y",   "dwell_seconds"};

std::vector<Json> rowOf(const std::string& file, std::size_t index, const Step& step) {
    return {file,
            index,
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

Format formatNamed(const std::string& name) {
    if (name == "csv") return Format::csv;
    if (name == "json") return Format::json;
    if (name == "jsonl") return Format::jsonl;
    throw tool::InputError("--format " + name + ": expected csv, json or jsonl");
}

int runExport(const ExportOptions& options) {
    const Format format = formatNamed(options.format);
    checkGeometryOptions(options.geometry);
    if (options.output) refuseOutputOverInputs(*options.output, recordingInputs(options.files));
    SafeFile output(options.output.value_or(standardOutputName));
    bool problems = false;
    bool firstObject = true;
    const Table table(std::vector<std::string>(std::begin(columns), std::end(columns)));
    if (format == Format::csv) output.write(table.csvHeader());
    if (format == Format::json) output.write("[");
    for (const auto& file : options.files) {
        const Recording recording = loadRecording(file, options.geometry, options.maxFileSize);
        problems = reportProblems(recording.problems) || problems;
        const std::string name = file.string();
        for (std::size_t index = 0; index < recording.steps.size(); ++index) {
            const std::vector<Json> row = rowOf(name, index, recording.steps[index]);
            if (format == Format::csv) {
                output.write(table.csvRecord(row));
            } else {
                if (format == Format::json) output.write(firstObject ? "\n" : ",\n");
                output.write(table.jsonObject(row));
                if (format == Format::jsonl) output.write("\n");
                firstObject = false;
            }
        }
    }
    if (format == Format::json) output.write(firstObject ? "]\n" : "\n]\n");
    output.commit();
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

SubcommandRun addExportCommand(CLI::App& program) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = program.add_subcommand(
        "export",
        std::string("One row per record of trajectory files: time, view, zoom, window, dwell. ") + geometryHelp);
    addRecordingInputs(command, options->files, options->geometry, options->maxFileSize);
    command->add_option("--format", options->format, "csv, json (an array) or jsonl")
        ->check(CLI::IsMember({"csv", "json", "jsonl"}))
        ->capture_default_str();
    command->add_option("-o,--output", options->output, "file to write (default standard output)");
    return [options] { return runExport(*options); };
}

}  // namespace tool
