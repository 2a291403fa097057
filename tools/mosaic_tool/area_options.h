// --aois for the subcommands that draw the mosaic: the areas file read before
// any work, and the outlines of one data set's areas drawn on the picture.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/aoi_file.h"
#include "analysis/canvas.h"

namespace tool {

void addAreasOption(CLI::App* command, std::optional<std::filesystem::path>& aois, const std::string& purpose);

// The recordings, the sidecars beside them and the areas file: what no
// output may be.
std::vector<std::filesystem::path> inputsWithAreas(const std::vector<std::filesystem::path>& files,
                                                   const std::optional<std::filesystem::path>& aois);

// The file when one is given; throws InputError for a bad one.
std::optional<analysis::AreaFile> readAreasIfGiven(const std::optional<std::filesystem::path>& aois,
                                                   std::uint64_t maxFileSize);

// Draws the areas of the data set over its mosaic at the canvas's top-left;
// reports on standard error, and returns true, when it has none there.
bool drawAreasOfDataSet(analysis::Canvas& canvas, const analysis::AreaFile& areaFile,
                        const std::optional<std::string>& dataSet, int mosaicWidth, int mosaicHeight, int scale);

}  // namespace tool
