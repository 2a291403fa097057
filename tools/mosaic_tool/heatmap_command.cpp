// heatmap: seconds per mosaic pixel over many recordings, drawn over the
// mosaic, with the raw grid for further work.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "analysis/canvas.h"
#include "analysis/heatmap.h"
#include "analysis/parallel.h"
#include "common/picture_files.h"
#include "common/safe_file.h"
#include "common/text_formats.h"
#include "mosaic_tool/area_options.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

using namespace analysis;

struct HeatmapOptions {
    std::vector<std::filesystem::path> files;
    GeometryOptions geometry;
    std::uint64_t maxFileSize = defaultMaxFileSize;
    std::filesystem::path output;
    std::optional<std::filesystem::path> grid;  // .csv, or .png for 16 bits
    bool mean = false;
    std::string colourMap = "viridis";
    std::optional<std::filesystem::path> aois;
};

using MosaicSize = std::pair<int, int>;

struct FileResult {
    std::vector<Problem> problems;
    bool usable = false;
    MosaicSize size;
    std::optional<std::filesystem::path> dataSet;
    std::optional<std::string> dataSetName;
};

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
        levels[k] = static_cast<std::uint16_t>(maximum > 0 ? std::lround(cells[k] / maximum * 65535.0) : 0);
    }
    tool::writePngFile(file, width, height, PNG_FORMAT_LINEAR_Y, levels.data());
}

Canvas drawHeatmap(const std::vector<double>& cells, int width, int height, double maximum, ColourMap map,
                   const std::optional<tool::MosaicPicture>& mosaic) {
    constexpr int barPanel = 100;
    Canvas canvas(width + barPanel, std::max(height, 120), {24, 24, 24});
    if (mosaic) canvas.drawGreyMosaic(*mosaic, 0, 0, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double seconds = cells[static_cast<std::size_t>(y) * width + x];
            if (seconds > 0) canvas.blend(x, y, mapColour(map, seconds / maximum), 0.75);
        }
    }
    drawColourBar(canvas, width + 8, 4, barPanel - 12, canvas.height() - 8, map, maximum);
    return canvas;
}

int runHeatmap(const HeatmapOptions& options) {
    const ColourMap map = colourMapNamed(options.colourMap);
    checkGeometryOptions(options.geometry);
    requireExtension(options.output, "the heatmap", {".png"});
    if (options.grid) requireExtension(*options.grid, "the grid", {".csv", ".png"});
    const std::vector<std::filesystem::path> inputs = recordingInputs(options.files);
    refuseOutputOverInputs(options.output, inputs);
    if (options.grid) refuseOutputOverInputs(*options.grid, inputs);
    const std::optional<AreaFile> areaFile = readAreasIfGiven(options.aois, options.maxFileSize);
    std::vector<FileResult> results(options.files.size());
    // One grid per worker and mosaic size: no locks while adding.
    std::vector<std::map<MosaicSize, HeatGrid>> grids(workerCount(options.files.size()));
    forEachInParallel(
        options.files.size(),
        [&](std::size_t index, std::size_t worker) {
            Recording recording = loadRecording(options.files[index], options.geometry, options.maxFileSize);
            FileResult& result = results[index];
            result.problems = std::move(recording.problems);
            result.usable = recording.usable;
            if (!recording.usable) return;
            const Geometry& geometry = recording.geometry;
            result.size = {geometry.mosaicWidth(), geometry.mosaicHeight()};
            result.dataSet = recording.dataSet;
            result.dataSetName = dataSetNameOf(recording);
            auto& mine = grids[worker];
            auto found = mine.find(result.size);
            if (found == mine.end())
                found = mine.emplace(result.size, HeatGrid(result.size.first, result.size.second)).first;
            addHeat(found->second, recording);
        },
        "heatmap");

    bool problems = false;
    std::optional<std::size_t> first;
    long contributing = 0;
    for (std::size_t index = 0; index < results.size(); ++index) {
        const FileResult& result = results[index];
        problems = reportProblems(result.problems) || problems;
        if (!result.usable) continue;
        if (!first) first = index;
        if (result.size != results[*first].size) {
            std::fprintf(stderr, "mosaic-tool: %s: its mosaic is %dx%d, that of %s %dx%d; left out of the heatmap\n",
                         options.files[index].c_str(), result.size.first, result.size.second,
                         options.files[*first].c_str(), results[*first].size.first, results[*first].size.second);
            problems = true;
            continue;
        }
        ++contributing;
    }
    if (!first) throw tool::InputError("no recording could be analysed; nothing written");
    const MosaicSize size = results[*first].size;
    HeatGrid total(size.first, size.second);
    for (auto& mine : grids) {
        if (const auto found = mine.find(size); found != mine.end()) total.merge(found->second);
    }
    const std::vector<std::int64_t> ticks = total.totals();
    const double divisor = options.mean ? static_cast<double>(contributing) : 1.0;
    std::vector<double> cells(ticks.size());
    for (std::size_t k = 0; k < ticks.size(); ++k) cells[k] = static_cast<double>(ticks[k]) * tickSeconds / divisor;
    const double maximum = std::max(*std::max_element(cells.begin(), cells.end()), 1e-9);

    std::optional<tool::MosaicPicture> mosaic;
    if (const auto& dataSet = results[*first].dataSet) {
        mosaic = tool::loadMosaicPicture(*dataSet, {});
        if (mosaic->width != size.first || mosaic->height != size.second) mosaic.reset();
    }
    if (!mosaic) {
        std::fprintf(stderr, "mosaic-tool: no data set of this size is known (--data-set DIR); drawn on black\n");
    }
    Canvas picture = drawHeatmap(cells, size.first, size.second, maximum, map, mosaic);
    if (areaFile) {
        problems =
            drawAreasOfDataSet(picture, *areaFile, results[*first].dataSetName, size.first, size.second, 1) || problems;
    }
    picture.writePng(options.output);
    if (options.grid) {
        if (hasExtension(*options.grid, ".png")) {
            writeGridPng(*options.grid, cells, size.first, size.second, maximum);
            std::printf("%s: 16-bit grey, 65535 = %s s\n", options.grid->c_str(), formatReal(maximum).c_str());
        } else {
            writeGridCsv(*options.grid, cells, size.first);
        }
    }
    std::printf("%s: %ld recordings, at most %s s on one mosaic pixel%s\n", options.output.c_str(), contributing,
                formatReal(maximum).c_str(), options.mean ? " (mean over the recordings)" : "");
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

SubcommandRun addHeatmapCommand(CLI::App& program) {
    auto options = std::make_shared<HeatmapOptions>();
    CLI::App* command = program.add_subcommand(
        "heatmap",
        std::string("Seconds each mosaic pixel spent inside the window, summed over the files, over the mosaic. ") +
            geometryHelp);
    addRecordingInputs(command, options->files, options->geometry, options->maxFileSize);
    command->add_option("-o,--output", options->output, "PNG picture to write")->required();
    command->add_option("--grid", options->grid, "the raw seconds per pixel: OUT.csv, or OUT.png in 16-bit grey");
    command->add_flag("--mean", options->mean, "the mean over the files instead of the sum");
    command->add_option("--colour-map", options->colourMap, "viridis or inferno")
        ->check(CLI::IsMember({"viridis", "inferno"}))
        ->capture_default_str();
    addAreasOption(command, options->aois, "whose outlines to draw over the heatmap");
    return [options] { return runHeatmap(*options); };
}

}  // namespace tool
