// path: the window centre's way over the whole mosaic, coloured by time, with
// zoom changes, start and end marked; one picture per data set.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/canvas.h"
#include "analysis/parallel.h"
#include "common/safe_file.h"
#include "mosaic_tool/area_options.h"
#include "mosaic_tool/data_set_outputs.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

using namespace analysis;

struct PathOptions {
    RecordingInputs inputs;
    std::filesystem::path output;
    int scale = 1;
    std::optional<std::filesystem::path> aois;
};

constexpr Rgb startColour{40, 220, 40};
constexpr Rgb endColour{240, 40, 40};
constexpr Rgb zoomMarkColour{255, 255, 255};

void drawSegment(Canvas& canvas, double x0, double y0, double x1, double y1, Rgb colour) {
    const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))));
    for (int k = 0; k <= steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        canvas.set(static_cast<int>(std::lround(x0 + (x1 - x0) * t)), static_cast<int>(std::lround(y0 + (y1 - y0) * t)),
                   colour);
    }
}

void drawSquare(Canvas& canvas, double x, double y, int half, Rgb colour, bool filled) {
    const int cx = static_cast<int>(std::lround(x));
    const int cy = static_cast<int>(std::lround(y));
    for (int dy = -half; dy <= half; ++dy) {
        for (int dx = -half; dx <= half; ++dx) {
            if (filled || std::abs(dx) == half || std::abs(dy) == half) canvas.set(cx + dx, cy + dy, colour);
        }
    }
}

void drawPath(Canvas& canvas, const Recording& recording, int scale, ColourMap map) {
    const auto& steps = recording.steps;
    if (steps.empty()) return;
    const double duration = std::max(recording.durationSeconds() - steps.front().seconds(), 1e-9);
    const auto at = [scale](double value) { return value * scale; };
    for (std::size_t k = 1; k < steps.size(); ++k) {
        const double t = (steps[k].seconds() - steps.front().seconds()) / duration;
        drawSegment(canvas, at(steps[k - 1].centreX()), at(steps[k - 1].centreY()), at(steps[k].centreX()),
                    at(steps[k].centreY()), mapColour(map, t));
    }
    for (std::size_t k = 1; k < steps.size(); ++k) {
        if (steps[k].zoom != steps[k - 1].zoom) {
            drawSquare(canvas, at(steps[k].centreX()), at(steps[k].centreY()), 2 + scale, zoomMarkColour, false);
        }
    }
    drawSquare(canvas, at(steps.front().centreX()), at(steps.front().centreY()), 3 + scale, startColour, true);
    drawSquare(canvas, at(steps.back().centreX()), at(steps.back().centreY()), 3 + scale, endColour, true);
}

// The paths of one data set's recordings over its mosaic; recordings of
// another mosaic size than the first are left out.
bool drawGroup(const PathOptions& options, const DataSetGroup& group, const std::vector<Recording>& loaded,
               const std::optional<AreaFile>& areaFile, const std::filesystem::path& output) {
    bool problems = false;
    std::vector<const Recording*> recordings;
    for (const std::size_t index : group.members) {
        const Recording& recording = loaded[index];
        if (!recordings.empty() && (recording.geometry.mosaicWidth() != recordings.front()->geometry.mosaicWidth() ||
                                    recording.geometry.mosaicHeight() != recordings.front()->geometry.mosaicHeight())) {
            std::fprintf(stderr, "mosaic-tool: %s: its mosaic differs in size from that of %s; left out\n",
                         recording.file.c_str(), recordings.front()->file.c_str());
            problems = true;
            continue;
        }
        recordings.push_back(&recording);
    }
    const Geometry& geometry = recordings.front()->geometry;
    const int width = geometry.mosaicWidth() * options.scale;
    const int height = geometry.mosaicHeight() * options.scale;
    constexpr int barPanel = 100;
    Canvas canvas(width + barPanel, std::max(height, 120), {24, 24, 24});
    if (recordings.front()->dataSet) {
        canvas.drawGreyMosaic(tool::loadMosaicPicture(*recordings.front()->dataSet, {}), 0, 0, options.scale);
    } else {
        std::fprintf(stderr, "mosaic-tool: no data set is known (--data-set DIR); drawn on black\n");
    }
    if (areaFile) {
        problems = drawAreasOfDataSet(canvas, *areaFile, group.dataSet, geometry.mosaicWidth(), geometry.mosaicHeight(),
                                      options.scale) ||
                   problems;
    }
    const ColourMap map = ColourMap::viridis;
    double longest = 0.0;
    for (const Recording* recording : recordings) {
        drawPath(canvas, *recording, options.scale, map);
        if (!recording->steps.empty()) {
            longest = std::max(longest, recording->durationSeconds() - recording->steps.front().seconds());
        }
    }
    drawColourBar(canvas, width + 8, 4, barPanel - 12, canvas.height() - 8, map, longest);
    canvas.writePng(output);
    return problems;
}

int runPath(const PathOptions& options) {
    if (options.scale < 1 || options.scale > 16) throw tool::InputError("--scale: expected 1 to 16");
    requireExtension(options.output, "the path", {".png"});
    bool problems = false;
    const Selection selection = selectInputs(options.inputs, problems);
    const std::vector<std::filesystem::path> files = selection.files();
    const std::vector<std::filesystem::path> inputs = inputsWithAreas(files, options.aois);
    refuseOutputOverInputs(options.output, inputs);
    const std::optional<AreaFile> areaFile = readAreasIfGiven(options.aois, options.inputs.maxFileSize);
    std::vector<Recording> loaded(files.size());
    forEachInParallel(
        files.size(),
        [&](std::size_t index, std::size_t) {
            loaded[index] = loadRecording(files[index], options.inputs.geometry, options.inputs.maxFileSize);
        },
        "path");
    std::vector<ReadRecording> read;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const Recording& recording = loaded[index];
        problems = reportProblems(recording.problems) || problems;
        read.push_back({files[index], recording.usable, recording.usable ? dataSetNameOf(recording) : std::nullopt});
    }
    if (std::none_of(read.begin(), read.end(), [](const ReadRecording& recording) { return recording.usable; })) {
        throw tool::InputError("no recording could be analysed; nothing written");
    }
    const std::vector<DataSetGroup> groups = groupByDataSet(read, {options.output}, problems);
    for (const DataSetGroup& group : groups) refuseOutputOverInputs(outputFor(options.output, group), inputs);
    for (const DataSetGroup& group : groups) {
        problems = drawGroup(options, group, loaded, areaFile, outputFor(options.output, group)) || problems;
    }
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

CommandRun addPathCommand(CLI::App& program) {
    auto options = std::make_shared<PathOptions>();
    CLI::App* command = program.add_subcommand(
        "path", std::string("The window centre's path over the mosaic, coloured by time, with zoom changes "
                            "(white squares), start (green) and end (red). ") +
                    geometryHelp);
    addRecordingInputs(command, options->inputs);
    command
        ->add_option("-o,--output", options->output,
                     "PNG picture to write; {data_set} in the name stands for the data set's name, one picture each")
        ->required();
    command->add_option("--scale", options->scale, "screen pixels per mosaic pixel, 1 to 16")->capture_default_str();
    addAreasOption(command, options->aois, "whose outlines to draw under the path");
    return [options] { return runPath(*options); };
}

}  // namespace tool
