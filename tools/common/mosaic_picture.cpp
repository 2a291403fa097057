/*
 * Joins four tiles of equal size into one picture, two across and two down. openMosaicTiles
 * chooses and opens the files, loadTileAsViewer reads and judges one, and loadMosaicPicture
 * compares the sizes before copying the pixels. A missing file is noticed only at loading, where
 * the empty handle becomes an InputError with the tile's name.
 */
#include "common/mosaic_picture.h"

#include <algorithm>
#include <iostream>

#include "common/data_set_scan.h"
#include "common/file_handle.h"

namespace tool {

TileContents loadTileAsViewer(const OpenedTile& opened) {
    if (!opened.file) {
        throw InputError(opened.name + ": the viewer would not find this tile");
    }
    TileContents tile = readTile(opened.file.get());
    // front() relies on tileProblems having an entry for a tile with a cut header or an unusable
    // size.
    if (!tile.headerComplete() || !tile.sizeUsable()) {
        throw InputError(opened.name + ": " + tileProblems(tile).front());
    }
    for (const std::string& problem : tileProblems(tile)) {
        std::cerr << "mosaic-tool: warning: " << opened.name << ": " << problem << '\n';
    }
    return tile;
}

std::vector<OpenedTile> openMosaicTiles(const std::filesystem::path& dataSet,
                                        const std::vector<std::string>& tileNames) {
    std::vector<OpenedTile> opened;
    if (tileNames.empty()) {
        const DataSet set = listTiles(dataSet);
        // Further files are no error; the first four in search order are taken.
        if (set.tileNames.size() < 4) {
            throw InputError(dataSet.string() + ": " + std::to_string(set.tileNames.size()) +
                             " tile files, a mosaic needs four (name them with --tiles)");
        }
        for (std::size_t k = 0; k < 4; ++k) {
            opened.push_back({set.tileNames[k], FilePtr(std::fopen(set.tilePaths[k].c_str(), "rb"))});
        }
    } else {
        for (const std::string& name : tileNames) {
            opened.push_back({name, FilePtr(openTileAsViewer(dataSet, name))});
        }
    }
    return opened;
}

MosaicPicture loadMosaicPicture(const std::filesystem::path& dataSet, const std::vector<std::string>& tileNames) {
    MosaicPicture picture;
    std::vector<TileContents> tiles;
    for (const OpenedTile& opened : openMosaicTiles(dataSet, tileNames)) tiles.push_back(loadTileAsViewer(opened));
    const int w = tiles[0].width;
    const int h = tiles[0].height;
    for (std::size_t k = 1; k < 4; ++k) {
        if (tiles[k].width != w || tiles[k].height != h) {
            // The text counts tiles from 1 and the status from k: for k = 2 it is tile 3 and
            // status 103.
            throw InputError("tile " + std::to_string(k + 1) + " is " + sizeText(tiles[k]) + ", the first " +
                             sizeText(tiles[0]) + "; the viewer ends with status " + std::to_string(101 + k));
        }
    }
    picture.width = 2 * w;
    picture.height = 2 * h;
    picture.indices.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t k = 0; k < 4; ++k) {
        // Tiles fill the upper row from left to right, then the lower one. For tiles of 10 by 5, k
        // = 3 gives left 10 and top 5; its row y = 2 starts at (5 + 2) * 20 + 10 = 150 of the 200
        // indices.
        const std::size_t left = (k % 2) * w;
        const std::size_t top = (k / 2) * h;
        for (int y = 0; y < h; ++y) {
            std::copy_n(tiles[k].pixels.begin() + static_cast<std::ptrdiff_t>(y) * w, w,
                        picture.indices.begin() + static_cast<std::ptrdiff_t>((top + y) * 2 * w + left));
        }
    }
    // The first tile's palette colours the whole mosaic; those of the other three are not used.
    picture.palette = viewerPalette(tiles[0]);
    return picture;
}

}  // namespace tool
