// The tile file and the data-set directory as the viewer reads them. The
// tools that write and check data sets hold them to these same rules, so that
// what they accept is what the viewer can show.
#pragma once

#include <cstddef>
#include <cstdint>

// Tile file, little-endian: a 10-byte header, a palette block when the flag is
// set, then width x height pixel bytes row by row from the top.
constexpr std::size_t tileHeaderBytes = 10;
constexpr std::size_t tileFlagOffset = 1;
constexpr std::size_t tileWidthOffset = 2;
constexpr std::size_t tileHeightOffset = 4;
// 256 entries of red, green, blue, each 0..63.
constexpr std::size_t paletteBlockBytes = 768;
// Entries 0..31 are the controlling program's and never come from a tile.
constexpr int firstTileColour = 32;
constexpr std::size_t reservedPaletteBytes = 3 * firstTileColour;

// Every tile buffer is one block of at most 65,535 bytes, and a side is a
// signed 16-bit value.
constexpr long maxTilePixels = 65535;
constexpr int maxTileSide = 32767;

// The name a tile file must end in; other names get it appended.
constexpr char tileExtension[] = ".dmp";

// Directory searches: data-set candidates in the current directory, and the
// tile files that make a candidate a data set.
constexpr char dataSetSearchPattern[] = "*";
constexpr char tileSearchPattern[] = "*.dmp";
// A data set is a directory entry whose attribute byte is exactly this.
constexpr std::uint8_t dataSetAttribute = 0x10;

// 1 when the viewer's buffers can hold a tile of this size as the header gives it.
int tileSizeUsable(std::int16_t width, std::int16_t height);
// 1 when the name ends in exactly ".dmp", so that nothing is appended.
int hasTileExtension(const char* name);
// 1 when a directory-search entry can be a data set: attribute exactly 10h and
// a name other than "." and "..".
int isDataSetCandidate(std::uint8_t attribute, const char* name);
