/*
 * Handles --aois for the subcommands: registers the option, counts the areas file among the
 * inputs, reads it when given and draws the outlines of one data set's areas onto a canvas.
 */
#include "mosaic_tool/area_options.h"

#include <cstdio>

#include "analysis/aoi_outlines.h"
#include "mosaic_tool/recording_options.h"

namespace tool {

void addAreasOption(CLI::App* command, std::optional<std::filesystem::path>& aois, const std::string& purpose) {
    command->add_option("--aois", aois, "areas of interest (TOML) " + purpose);
}

std::vector<std::filesystem::path> inputsWithAreas(const std::vector<std::filesystem::path>& files,
                                                   const std::optional<std::filesystem::path>& aois) {
    std::vector<std::filesystem::path> inputs = recordingInputs(files);
    // runAoi checks its outputs against this list, so without this entry an output could name the
    // areas file unnoticed.
    if (aois) inputs.push_back(*aois);
    return inputs;
}

std::optional<analysis::AreaFile> readAreasIfGiven(const std::optional<std::filesystem::path>& aois,
                                                   std::uint64_t maxFileSize) {
    if (!aois) return std::nullopt;
    return analysis::readAreaFile(*aois, maxFileSize);
}

bool drawAreasOfDataSet(analysis::Canvas& canvas, const analysis::AreaFile& areaFile,
                        const std::optional<std::string>& dataSet, int mosaicWidth, int mosaicHeight, int scale) {
    std::string missing;
    const std::vector<analysis::Area>* areas = areaFile.areasFor(dataSet, missing);
    if (areas == nullptr) {
        std::fprintf(stderr, "mosaic-tool: %s; no areas drawn\n", missing.c_str());
        // True stands for a problem, not for success; the canvas is left as it was and the caller
        // can go on.
        return true;
    }
    analysis::drawAreaOutlines(canvas, *areas, mosaicWidth, mosaicHeight, scale);
    return false;
}

}  // namespace tool
