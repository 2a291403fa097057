// Writing and reading tile files, and what the viewer would make of one.
#include "common/tile_files.h"

#include <algorithm>

#include "base/little_endian.h"
#include "emulated_pc/devices/standard_vga_palette.h"
#include "emulated_pc/devices/vga_dac.h"

namespace tool {

// The sides are held unsigned but judged as signed 16-bit numbers, as the viewer reads them: 40000
// becomes -25536.
bool TileContents::sizeUsable() const {
    return tileSizeUsable(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)) != 0;
}

// Lays out the header, then the palette block if there is one, then the pixels. The flag byte is
// what tells a reader whether the block is there, so it must agree with what is inserted below.
// The sides and the number of pixels are taken as given: the caller must pass sides that fit 16
// bits.
std::vector<std::uint8_t> encodeTile(const TileImage& tile) {
    std::vector<std::uint8_t> bytes(tileHeaderBytes, 0);
    bytes[tileFlagOffset] = tile.palette != nullptr ? 1 : 0;
    storeWord(&bytes[tileWidthOffset], static_cast<std::int16_t>(tile.width));
    storeWord(&bytes[tileHeightOffset], static_cast<std::int16_t>(tile.height));
    bytes.reserve(tileHeaderBytes + paletteBlockBytes + tile.pixels.size());
    if (tile.palette != nullptr) {
        bytes.insert(bytes.end(), tile.palette->begin(), tile.palette->end());
    }
    bytes.insert(bytes.end(), tile.pixels.begin(), tile.pixels.end());
    return bytes;
}

// Reads forward from the current position without seeking. A short file is no error here: the byte
// counts record how much of each part arrived, and tileProblems turns them into messages.
TileContents readTile(std::FILE* file) {
    TileContents tile;
    // Zeroed so that the fields a short header lacks read as 0.
    std::uint8_t header[tileHeaderBytes] = {};
    tile.headerBytes = std::fread(header, 1, sizeof header, file);
    tile.paletteFlag = header[tileFlagOffset];
    tile.width = static_cast<std::uint16_t>(loadWord(header + tileWidthOffset));
    tile.height = static_cast<std::uint16_t>(loadWord(header + tileHeightOffset));
    tile.fileSize = tile.headerBytes;
    if (!tile.headerComplete()) {
        return tile;
    }
    const std::size_t count = tile.pixelCount();
    if (tile.sizeUsable()) {
        // Memory is set aside only for a usable size. Otherwise pixels stays empty, which sends
        // the reading below to the branch that counts the bytes without keeping them.
        tile.pixels.assign(count, 0);
    }
    if (tile.hasPaletteBlock()) {
        tile.paletteBytes = std::fread(tile.palette.data(), 1, tile.palette.size(), file);
        tile.fileSize += tile.paletteBytes;
        // A short read means the file has ended, so no pixels can follow.
        if (tile.paletteBytes < paletteBlockBytes) {
            return tile;
        }
    }
    if (!tile.pixels.empty()) {
        tile.pixelBytes = std::fread(tile.pixels.data(), 1, count, file);
    } else {
        std::uint8_t chunk[4096];
        for (std::size_t got; tile.pixelBytes < count && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            tile.pixelBytes += got;
        }
        tile.pixelBytes = std::min(tile.pixelBytes, count);
    }
    tile.fileSize += tile.pixelBytes;
    std::uint8_t rest[4096];
    for (std::size_t got; (got = std::fread(rest, 1, sizeof rest, file)) > 0;) {
        tile.fileSize += got;
    }
    return tile;
}

std::string sizeText(const TileContents& tile) {
    return std::to_string(tile.width) + "x" + std::to_string(tile.height);
}

// Expects a size already found unusable: the last message is what remains once an empty size and
// too long a side are ruled out, not a test of its own. A size of 0 by 50 gives "size 0x50 is
// empty".
std::string sizeProblem(long width, long height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width < 1 || height < 1) {
        return "size " + size + " is empty";
    }
    if (width > maxTileSide || height > maxTileSide) {
        return "size " + size + " has a side over " + std::to_string(maxTileSide) +
               ", which the viewer reads as negative";
    }
    return "size " + size + " has " + std::to_string(width * height) + " pixels, more than the " +
           std::to_string(maxTilePixels) + " a tile can hold";
}

std::vector<std::string> tileProblems(const TileContents& tile) {
    std::vector<std::string> problems;
    if (!tile.headerComplete()) {
        problems.push_back("header cut short: " + std::to_string(tile.headerBytes) + " of " +
                           std::to_string(tileHeaderBytes) + " bytes");
        // Without a whole header the size and the palette flag mean nothing, so no other problem
        // is looked for.
        return problems;
    }
    if (!tile.sizeUsable()) {
        problems.push_back(sizeProblem(tile.width, tile.height));
    }
    // A palette cut short also leaves every pixel missing, so only the first cause is reported.
    // With the palette whole or absent, 60 bytes read for 100 pixels give "pixel block cut short:
    // 60 of 100 bytes".
    if (tile.hasPaletteBlock() && tile.paletteBytes < paletteBlockBytes) {
        problems.push_back("palette block cut short: " + std::to_string(tile.paletteBytes) + " of " +
                           std::to_string(paletteBlockBytes) + " bytes (missing entries keep the adapter's colours)");
    } else if (tile.pixelBytes < tile.pixelCount()) {
        problems.push_back("pixel block cut short: " + std::to_string(tile.pixelBytes) + " of " +
                           std::to_string(tile.pixelCount()) +
                           " bytes (the viewer loads it silently, without the missing pixels)");
    }
    return problems;
}

Palette8 viewerPalette(const TileContents& firstTile) {
    DacPalette dac = pc::standardVgaPalette;
    const std::size_t from = reservedPaletteBytes;
    // With no more bytes than the reserved ones the copy would begin at or past its end. The
    // reserved entries at the start keep their standard colours whatever the file holds.
    if (firstTile.hasPaletteBlock() && firstTile.paletteBytes > from) {
        // Ends at the bytes actually read, so entries missing from a short block also stay
        // standard.
        std::copy(firstTile.palette.begin() + from, firstTile.palette.begin() + firstTile.paletteBytes,
                  dac.begin() + from);
    }
    Palette8 palette;
    // The mask keeps the low six bits of each colour component before it is widened to eight: 0xC1
    // counts as 0x01.
    std::transform(dac.begin(), dac.end(), palette.begin(),
                   [](std::uint8_t v) { return pc::dacToEightBits(static_cast<std::uint8_t>(v & 0x3F)); });
    return palette;
}

}  // namespace tool
