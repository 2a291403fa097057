// export: one row per record, as CSV, a JSON array or JSON Lines.
#include <cstdio>
#include <string>

#include "analysis/analysis_commands.h"
#include "analysis/output_file.h"
#include "analysis/text_formats.h"
#include "picture_files.h"

namespace analysis {
namespace {

enum class Format { csv, json, jsonl };

// These names pair by position with the values rowOf returns, so a column added, dropped or moved
// here needs the same change there.
const char* const columns[] = {"file",         "record",        "ticks",        "ticks_unwrapped", "seconds",
                               "view_x",       "view_y",        "zoom_level",   "zoom_scale",      "window_width",
                               "window_height", "centre_x",     "centre_y",     "dwell_seconds"};

// Ticks, position and zoom level are written as stored, while the scale and window size are those
// of the step as shown. A record with zoom level 30 thus has 30 beside the scale of level 25.
std::vector<std::string> rowOf(const std::string& file, std::size_t index, const Step& step) {
    return {file,
            std::to_string(index),
            std::to_string(step.storedTicks),
            std::to_string(step.ticks),
            formatReal(step.seconds()),
            std::to_string(step.storedX),
            std::to_string(step.storedY),
            std::to_string(step.storedZoom),
            formatReal(step.zoomScale),
            std::to_string(step.windowWidth),
            std::to_string(step.windowHeight),
            formatReal(step.centreX()),
            formatReal(step.centreY()),
            formatReal(step.dwellSeconds)};
}

Format formatNamed(const std::string& name) {
    if (name == "csv") return Format::csv;
    if (name == "json") return Format::json;
    if (name == "jsonl") return Format::jsonl;
    throw tool::InputError("--format " + name + ": expected csv, json or jsonl");
}

}  // namespace

// The format and geometry options are checked before the output is opened, so a bad option throws
// before anything is written.
int runExport(const ExportOptions& options) {
    const Format format = formatNamed(options.format);
    checkGeometryOptions(options.geometry);
    std::vector<std::string> names(std::begin(columns), std::end(columns));
    OutputFile output(options.output);
    TableWriter table(output.stream(), names);
    bool problems = false;
    // Kept across all the files, because their rows share one JSON array.
    bool firstObject = true;
    if (format == Format::csv) table.csvHeader();
    if (format == Format::json) std::fputs("[", output.stream());
    for (const auto& file : options.files) {
        const Recording recording = loadRecording(file, options.geometry);
        // reportProblems stands first so that it runs for every file; the other way round, ||
        // would skip it after the first file with problems.
        problems = reportProblems(recording.problems) || problems;
        const std::string name = file.string();
        for (std::size_t index = 0; index < recording.steps.size(); ++index) {
            const auto row = rowOf(name, index, recording.steps[index]);
            if (format == Format::csv) {
                table.csvRow(row);
            } else {
                // The separator goes before each object, which leaves no comma after the last one.
                if (format == Format::json) std::fputs(firstObject ? "\n" : ",\n", output.stream());
                table.jsonObject(row);
                if (format == Format::jsonl) std::fputc('\n', output.stream());
                firstObject = false;
            }
        }
    }
    // With no rows this closes the array on the same line, giving "[]".
    if (format == Format::json) std::fputs(firstObject ? "]\n" : "\n]\n", output.stream());
    // Reached only when nothing above threw, and after the closing bracket is written.
    output.commit();
    // Problems in the input change the exit status but do not hold back the rows.
    return problems ? inputProblemsStatus : 0;
}

}  // namespace analysis
