// The whole mosaic of a data set as the viewer's palette shows it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_handle.h"
#include "common/tile_files.h"

namespace tool {

struct MosaicPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
    Palette8 palette{};
};

struct OpenedTile {
    std::string name;
    FilePtr file;  // null when the viewer would not find the tile
};

// The four tiles of a data set as the viewer opens them: tileNames as given
// on its command line, or when empty the first four *.dmp files in DOS order.
// Throws InputError when there are fewer than four.
std::vector<OpenedTile> openMosaicTiles(const std::filesystem::path& dataSet,
                                        const std::vector<std::string>& tileNames);

// tileNames as given to the viewer, or empty for the first four *.dmp files
// in DOS order. Throws InputError for tiles the viewer could not use.
MosaicPicture loadMosaicPicture(const std::filesystem::path& dataSet, const std::vector<std::string>& tileNames);

// A tile as the viewer loads it: an unusable size is fatal, blocks cut short
// are loaded as far as they go, with a warning on standard error.
TileContents loadTileAsViewer(const OpenedTile& opened);

}  // namespace tool
