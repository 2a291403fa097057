// mosaic-tool show: a data set's mosaic, or one tile, as the viewer shows it.
#include <algorithm>
#include <iostream>

#include "commands.h"
#include "data_set_scan.h"
#include "file_handle.h"
#include "tile_files.h"

namespace tool {
namespace {

// A tile as the viewer loads it: an unusable size is fatal, blocks cut short
// are loaded as far as they go, with a warning.
TileContents loadTile(FilePtr file, const std::string& name) {
    if (!file) {
        throw InputError(name + ": the viewer would not find this tile");
    }
    const TileContents tile = readTile(file.get());
    if (!tile.headerComplete() || !tile.sizeUsable()) {
        throw InputError(name + ": " + tileProblems(tile).front());
    }
    for (const std::string& problem : tileProblems(tile)) {
        std::cerr << "mosaic-tool: warning: " << name << ": " << problem << '\n';
    }
    return tile;
}

}  // namespace

int runShow(const ShowOptions& options) {
    std::error_code error;
    if (!std::filesystem::is_directory(options.source, error)) {
        if (!options.tiles.empty()) {
            throw InputError("--tiles needs a data-set directory, and " + options.source.string() + " is none");
        }
        const TileContents tile = loadTile(FilePtr(std::fopen(options.source.c_str(), "rb")), options.source.string());
        writeIndexedPng(options.output, tile.width, tile.height, tile.pixels, viewerPalette(tile));
        return 0;
    }

    std::vector<TileContents> tiles;
    if (options.tiles.empty()) {
        const DataSet set = listTiles(options.source);
        if (set.tileNames.size() < 4) {
            throw InputError(options.source.string() + ": " + std::to_string(set.tileNames.size()) +
                             " tile files, a mosaic needs four (name them with --tiles)");
        }
        for (std::size_t k = 0; k < 4; ++k) {
            tiles.push_back(loadTile(FilePtr(std::fopen(set.tilePaths[k].c_str(), "rb")), set.tileNames[k]));
        }
    } else {
        for (const std::string& name : options.tiles) {
            tiles.push_back(loadTile(FilePtr(openTileAsViewer(options.source, name)), name));
        }
    }
    const int w = tiles[0].width;
    const int h = tiles[0].height;
    for (std::size_t k = 1; k < 4; ++k) {
        if (tiles[k].width != w || tiles[k].height != h) {
            throw InputError("tile " + std::to_string(k + 1) + " is " + sizeText(tiles[k]) + ", the first " +
                             sizeText(tiles[0]) + "; the viewer ends with status " + std::to_string(101 + k));
        }
    }
    std::vector<std::uint8_t> mosaic(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t left = (k % 2) * w;
        const std::size_t top = (k / 2) * h;
        for (int y = 0; y < h; ++y) {
            std::copy_n(tiles[k].pixels.begin() + static_cast<std::ptrdiff_t>(y) * w, w,
                        mosaic.begin() + static_cast<std::ptrdiff_t>((top + y) * 2 * w + left));
        }
    }
    writeIndexedPng(options.output, 2 * w, 2 * h, mosaic, viewerPalette(tiles[0]));
    return 0;
}

}  // namespace tool
