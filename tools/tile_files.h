#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture_files.h"

namespace tool {

constexpr std::size_t tileHeaderSize = 10;
constexpr std::size_t paletteBlockSize = 768;
constexpr std::size_t maxTilePixels = 65535;
// The viewer keeps a side as a signed 16-bit value.
constexpr int maxTileSide = 32767;
// Entries below this one belong to the controlling program; the viewer never
// takes them from a tile.
constexpr int firstTileColour = 32;

using DacPalette = std::array<std::uint8_t, paletteBlockSize>;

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
};

TileContents readTile(std::FILE* file);

std::string sizeText(const TileContents& tile);

// What the viewer would meet in this tile on its own: empty or oversized
// tiles and blocks cut short. One line each, no problems when empty.
std::vector<std::string> tileProblems(const TileContents& tile);

// The palette the viewer shows a mosaic with, as 8-bit colours: entries 0..31
// and whatever the first tile's block leaves unsaid from the standard VGA
// palette, entries 32..255 from the first tile's block.
Palette8 viewerPalette(const TileContents& firstTile);

}  // namespace tool
