// heatmap: seconds per mosaic pixel over many recordings, drawn over the
// mosaic, one picture per data set, with the raw grid for further work.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "analysis/canvas.h"
#include "analysis/heatmap.h"
#include "analysis/mosaic_pictures.h"
#include "analysis/parallel.h"
#include "common/picture_files.h"
#include "common/safe_file.h"
#include "common/text_formats.h"
#include "common/tool_error.h"
#include "mosaic_tool/area_options.h"
#include "mosaic_tool/data_set_outputs.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

using namespace analysis;

// Filled by CLI11 while parsing and read-only from then on, which lets all workers share it
// without a lock.
struct HeatmapOptions {
    RecordingInputs inputs;
    std::filesystem::path output;
    std::optional<std::filesystem::path> grid;  // .csv, or .png for 16 bits
    bool mean = false;
    std::string colourMap = "viridis";
    std::optional<std::filesystem::path> aois;
};

using MosaicSize = std::pair<int, int>;

// What one file leaves behind for the serial part of the run. Each file has its own slot, filled
// by the worker that loads it; for an unusable recording only the problems and the flag are set.
struct FileResult {
    std::vector<Problem> problems;
    bool usable = false;
    MosaicSize size;
    std::optional<std::filesystem::path> dataSet;
    std::optional<std::string> dataSetName;
};

// Cells are stored row by row from the top, and a CSV line is written each time width values have
// gathered. Six cells with width 3 give two lines. The cell count must be a multiple of width, or
// the last values would stay unwritten.
void writeGridCsv(const std::filesystem::path& file, const std::vector<double>& cells, int width) {
    SafeFile output(file);
    std::vector<std::string> row;
    for (const double seconds : cells) {
        row.push_back(formatReal(seconds));
        if (row.size() == static_cast<std::size_t>(width)) {
            output.write(csvRow(row));
            row.clear();
        }
    }
    output.commit();
}

// 65,535 stands for the largest value; the unit is printed.
void writeGridPng(const std::filesystem::path& file, const std::vector<double>& cells, int width, int height,
                  double maximum) {
    std::vector<std::uint16_t> levels(cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
        // Scales linearly and rounds to the nearest level: 0.5 s with a maximum of 2 s is 0.25 *
        // 65535 = 16383.75, stored as 16384. The caller prints the maximum, without which the
        // levels cannot be turned back into seconds.
        levels[k] = static_cast<std::uint16_t>(maximum > 0 ? std::lround(cells[k] / maximum * 65535.0) : 0);
    }
    tool::writePngFile(file, width, height, PNG_FORMAT_LINEAR_Y, levels.data());
}

// One worker's grids, by data set and mosaic size: no locks while adding.
using GridKey = std::pair<std::optional<std::string>, MosaicSize>;
using WorkerGrids = std::map<GridKey, HeatGrid>;

struct HeatmapFiles {
    std::filesystem::path picture;
    std::optional<std::filesystem::path> grid;
};

// The group's heatmap from the workers' grids, and its grid when asked for;
// recordings of another mosaic size than the group's first are left out.
// The summary goes to standard error when standard output holds a picture.
bool drawGroup(const HeatmapOptions& options, const DataSetGroup& group, const std::vector<FileResult>& results,
               const std::vector<std::filesystem::path>& files, const std::vector<WorkerGrids>& grids,
               const HeatmapFiles& written, ColourMap map, const std::optional<AreaFile>& areaFile) {
    bool problems = false;
    const std::size_t first = group.members.front();
    long contributing = 0;
    for (const std::size_t index : group.members) {
        const FileResult& result = results[index];
        if (result.size != results[first].size) {
            std::fprintf(stderr, "mosaic-tool: %s: its mosaic is %dx%d, that of %s %dx%d; left out of the heatmap\n",
                         files[index].c_str(), result.size.first, result.size.second, files[first].c_str(),
                         results[first].size.first, results[first].size.second);
            problems = true;
            continue;
        }
        ++contributing;
    }
    const MosaicSize size = results[first].size;
    HeatGrid total(size.first, size.second);
    for (const WorkerGrids& mine : grids) {
        if (const auto found = mine.find({group.dataSet, size}); found != mine.end()) total.merge(found->second);
    }
    const std::vector<double> cells = heatSeconds(total, options.mean ? static_cast<double>(contributing) : 1.0);
    const double maximum = std::max(*std::max_element(cells.begin(), cells.end()), 1e-9);

    std::optional<tool::MosaicPicture> mosaic;
    if (const auto& dataSet = results[first].dataSet) {
        mosaic = tool::loadMosaicPicture(*dataSet, {});
        if (mosaic->width != size.first || mosaic->height != size.second) mosaic.reset();
    }
    if (!mosaic) {
        std::fprintf(stderr, "mosaic-tool: no data set of this size is known (--data-set DIR); drawn on black\n");
    }
    Canvas picture = mosaicCanvas(mosaic, size.first, size.second, 1);
    drawHeat(picture, cells, size.first, size.second, maximum, map);
    if (areaFile) {
        problems = drawAreasOfDataSet(picture, *areaFile, group.dataSet, size.first, size.second, 1) || problems;
    }
    std::FILE* summary = written.picture == standardOutputName || written.grid == standardOutputName ? stderr : stdout;
    picture.writePng(written.picture);
    if (written.grid) {
        if (hasExtension(*written.grid, ".png")) {
            writeGridPng(*written.grid, cells, size.first, size.second, maximum);
            std::fprintf(summary, "%s: 16-bit grey, 65535 = %s s\n", written.grid->c_str(),
                         formatReal(maximum).c_str());
        } else {
            writeGridCsv(*written.grid, cells, size.first);
        }
    }
    std::fprintf(summary, "%s: %ld recordings, at most %s s on one mosaic pixel%s\n", written.picture.c_str(),
                 contributing, formatReal(maximum).c_str(), options.mean ? " (mean over the recordings)" : "");
    return problems;
}

// Each file read and its heat added to its worker's grid of its data set
// and size; the results by file.
std::vector<FileResult> addHeatOfFiles(const HeatmapOptions& options, const std::vector<std::filesystem::path>& files,
                                       std::vector<WorkerGrids>& grids) {
    std::vector<FileResult> results(files.size());
    forEachInParallel(
        files.size(),
        [&](std::size_t index, std::size_t worker) {
            Recording recording = loadRecording(files[index], options.inputs.geometry, options.inputs.maxFileSize);
            FileResult& result = results[index];
            result.problems = std::move(recording.problems);
            result.usable = recording.usable;
            if (!recording.usable) return;
            const Geometry& geometry = recording.geometry;
            result.size = {geometry.mosaicWidth(), geometry.mosaicHeight()};
            result.dataSet = recording.dataSet;
            result.dataSetName = dataSetNameOf(recording);
            const GridKey key{result.dataSetName, result.size};
            auto found = grids[worker].find(key);
            if (found == grids[worker].end()) {
                found = grids[worker].emplace(key, HeatGrid(result.size.first, result.size.second)).first;
            }
            addHeat(found->second, recording);
        },
        "heatmap");
    return results;
}

// The picture and grid file of each data set's group, none of them an input
// or named twice.
std::vector<HeatmapFiles> filesOfGroups(const HeatmapOptions& options, const std::vector<DataSetGroup>& groups,
                                        const std::vector<std::filesystem::path>& inputs) {
    std::vector<HeatmapFiles> written;
    std::vector<NamedOutput> outputs;
    for (const DataSetGroup& group : groups) {
        written.push_back({outputFor(options.output, group),
                           options.grid ? std::optional(outputFor(*options.grid, group)) : std::nullopt});
        refuseOutputOverInputs(written.back().picture, inputs);
        outputs.push_back({"-o", written.back().picture});
        if (written.back().grid) {
            refuseOutputOverInputs(*written.back().grid, inputs);
            outputs.push_back({"--grid", *written.back().grid});
        }
    }
    refuseOneOutputTwice(outputs);
    return written;
}

int runHeatmap(const HeatmapOptions& options) {
    const ColourMap map = colourMapNamed(options.colourMap);
    requireExtension(options.output, "the heatmap", {".png"});
    if (options.grid) requireExtension(*options.grid, "the grid", {".csv", ".png"});
    if (options.grid == options.output && options.output == standardOutputName) {
        throw InputError("the heatmap and its grid cannot both go to standard output");
    }
    bool problems = false;
    const Selection selection = selectInputs(options.inputs, problems);
    const std::vector<std::filesystem::path> files = selection.files();
    const std::vector<std::filesystem::path> inputs = inputsWithAreas(files, options.aois);
    refuseOutputOverInputs(options.output, inputs);
    if (options.grid) refuseOutputOverInputs(*options.grid, inputs);
    const std::optional<AreaFile> areaFile = readAreasIfGiven(options.aois, options.inputs.maxFileSize);
    std::vector<WorkerGrids> grids(workerCount(files.size()));
    const std::vector<FileResult> results = addHeatOfFiles(options, files, grids);

    std::vector<ReadRecording> read;
    for (std::size_t index = 0; index < files.size(); ++index) {
        problems = reportProblems(results[index].problems) || problems;
        read.push_back({files[index], results[index].usable, results[index].dataSetName});
    }
    if (std::none_of(read.begin(), read.end(), [](const ReadRecording& recording) { return recording.usable; })) {
        throw tool::InputError("no recording could be analysed; nothing written");
    }
    std::vector<std::filesystem::path> patterns{options.output};
    if (options.grid) patterns.push_back(*options.grid);
    const std::vector<DataSetGroup> groups = groupByDataSet(read, patterns, problems);
    const std::vector<HeatmapFiles> written = filesOfGroups(options, groups, inputs);
    for (std::size_t group = 0; group < groups.size(); ++group) {
        problems = drawGroup(options, groups[group], results, files, grids, written[group], map, areaFile) || problems;
    }
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

CommandRun addHeatmapCommand(CLI::App& program) {
    auto options = std::make_shared<HeatmapOptions>();
    CLI::App* command = program.add_subcommand(
        "heatmap",
        std::string("Seconds each mosaic pixel spent inside the window, summed over the files, over the mosaic: "
                    "one picture per data set. ") +
            geometryHelp);
    addRecordingInputs(command, options->inputs);
    command
        ->add_option("-o,--output", options->output,
                     "PNG picture to write; {data_set} in the name stands for the data set's name, one picture each")
        ->required();
    command->add_option("--grid", options->grid,
                        "the raw seconds per pixel: OUT.csv, or OUT.png in 16-bit grey ({data_set} as for -o)");
    command->add_flag("--mean", options->mean, "the mean over the files instead of the sum");
    command->add_option("--colour-map", options->colourMap, "viridis or inferno")
        ->check(CLI::IsMember({"viridis", "inferno"}))
        ->capture_default_str();
    addAreasOption(command, options->aois, "whose outlines to draw over the heatmap");
    return [options] { return runHeatmap(*options); };
}

}  // namespace tool
