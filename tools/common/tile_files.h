#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/tile_format.h"
#include "common/picture_files.h"

namespace tool {

using DacPalette = std::array<std::uint8_t, paletteBlockBytes>;

// A tile to write: the palette block goes only into the first tile of a set.
struct TileImage {
    int width = 0;
    int height = 0;
    const DacPalette* palette = nullptr;
    std::vector<std::uint8_t> pixels;
};

std::vector<std::uint8_t> encodeTile(const TileImage& tile);

// What a tile file holds, block by block, as far as the file goes.
struct TileContents {
    std::size_t fileSize = 0;
    std::size_t headerBytes = 0;
    std::uint8_t paletteFlag = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::size_t paletteBytes = 0;  // of the block, when the flag announces one
    DacPalette palette{};
    std::size_t pixelBytes = 0;        // of width x height
    std::vector<std::uint8_t> pixels;  // width x height, 0 where the file ends early; empty over the limit

    std::size_t pixelCount() const { return static_cast<std::size_t>(width) * height; }
    bool hasPaletteBlock() const { return paletteFlag != 0; }
    bool headerComplete() const { return headerBytes == tileHeaderBytes; }
    // Whether the viewer's buffers take the size, read as the viewer reads it.
    bool sizeUsable() const;
};

TileContents readTile(std::FILE* file);

std::string sizeText(const TileContents& tile);
// Why the viewer cannot hold a tile of this size, for a size it cannot hold.
std::string sizeProblem(long width, long height);

// What the viewer would meet in this tile on its own: a header cut short, a
// size it cannot hold and blocks cut short. One line each, none when empty.
std::vector<std::string> tileProblems(const TileContents& tile);

// The palette the viewer shows a mosaic with, as 8-bit colours: entries 0..31
// and whatever the first tile's block leaves unsaid from the standard VGA
// palette, entries 32..255 from the first tile's block.
Palette8 viewerPalette(const TileContents& firstTile);

}  // namespace tool
