// path: the window centre's way over the whole mosaic, coloured by time, with
// zoom changes, start and end marked; one picture per data set.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/mosaic_pictures.h"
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
    // The option itself accepts any integer; runPath enforces 1 to 16 before the value sizes a
    // canvas.
    int scale = 1;
    std::optional<std::filesystem::path> aois;
};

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
    std::optional<tool::MosaicPicture> mosaic;
    if (recordings.front()->dataSet) {
        mosaic = tool::loadMosaicPicture(*recordings.front()->dataSet, {});
    } else {
        std::fprintf(stderr, "mosaic-tool: no data set is known (--data-set DIR); drawn on black\n");
    }
    Canvas canvas = mosaicCanvas(mosaic, geometry.mosaicWidth(), geometry.mosaicHeight(), options.scale);
    if (areaFile) {
        problems = drawAreasOfDataSet(canvas, *areaFile, group.dataSet, geometry.mosaicWidth(), geometry.mosaicHeight(),
                                      options.scale) ||
                   problems;
    }
    drawPaths(canvas, recordings, geometry.mosaicWidth(), options.scale);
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
