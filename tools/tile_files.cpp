/*
 * Converts tiles to and from their file form, a header, an optional palette block and then the
 * pixels, and judges what was read. readTile does not reject a damaged file: it notes how many
 * bytes of each block were there. tileProblems turns those counts into messages, and viewerPalette
 * uses them to take only colours that were really read. Callers can therefore inspect a broken
 * tile as well as a whole one.
 */
#include "tile_files.h"

#include <algorithm>

#include "emulated_pc/machine/screenshot.h"
#include "emulated_pc/machine/standard_vga_palette.h"

namespace tool {

// The sides are stored low byte first: a width of 320 becomes 0x40, 0x01. They are written as
// given, so pixels must already hold width times height bytes.
std::vector<std::uint8_t> encodeTile(const TileImage& tile) {
    const std::array<std::uint8_t, tileHeaderSize> header = {0,
                                                             static_cast<std::uint8_t>(tile.palette != nullptr ? 1 : 0),
                                                             static_cast<std::uint8_t>(tile.width & 0xFF),
                                                             static_cast<std::uint8_t>(tile.width >> 8),
                                                             static_cast<std::uint8_t>(tile.height & 0xFF),
                                                             static_cast<std::uint8_t>(tile.height >> 8),
                                                             0,
                                                             0,
                                                             0,
                                                             0};
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.reserve(tileHeaderSize + paletteBlockSize + tile.pixels.size());
    if (tile.palette != nullptr) {
        bytes.insert(bytes.end(), tile.palette->begin(), tile.palette->end());
    }
    bytes.insert(bytes.end(), tile.pixels.begin(), tile.pixels.end());
    return bytes;
}

TileContents readTile(std::FILE* file) {
    TileContents tile;
    std::uint8_t header[tileHeaderSize] = {};
    tile.headerBytes = std::fread(header, 1, sizeof header, file);
    tile.paletteFlag = header[1];
    // Puts the low and high bytes together again: 0x40 and 0x01 give 320. Header bytes that the
    // file lacks count as 0.
    tile.width = static_cast<std::uint16_t>(header[2] | header[3] << 8);
    tile.height = static_cast<std::uint16_t>(header[4] | header[5] << 8);
    tile.fileSize = tile.headerBytes;
    if (tile.headerBytes < tileHeaderSize) {
        return tile;
    }
    const std::size_t count = tile.pixelCount();
    // Only a tile within the limit gets a buffer. A damaged header can claim 65535x65535, over
    // four billion pixels, so a larger block is counted but not kept.
    if (count <= maxTilePixels) {
        tile.pixels.assign(count, 0);
    }
    if (tile.hasPaletteBlock()) {
        tile.paletteBytes = std::fread(tile.palette.data(), 1, tile.palette.size(), file);
        tile.fileSize += tile.paletteBytes;
        // A short palette block means the file has ended, so the pixels stay 0 and pixelBytes
        // stays 0.
        if (tile.paletteBytes < paletteBlockSize) {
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

std::vector<std::string> tileProblems(const TileContents& tile) {
    std::vector<std::string> problems;
    // With a short header the sides and the flag may be missing, so no other check would mean
    // anything.
    if (tile.headerBytes < tileHeaderSize) {
        problems.push_back("header cut short: " + std::to_string(tile.headerBytes) + " of 10 bytes");
        return problems;
    }
    const std::string size = sizeText(tile);
    // At most one complaint about the size is made. The last case catches tiles whose sides are
    // fine on their own: 300x300 is 90000 pixels.
    if (tile.width == 0 || tile.height == 0) {
        problems.push_back("size " + size + " is empty");
    } else if (tile.width > maxTileSide || tile.height > maxTileSide) {
        problems.push_back("size " + size + " has a side over 32767, which the viewer reads as negative");
    } else if (tile.pixelCount() > maxTilePixels) {
        problems.push_back("size " + size + " has " + std::to_string(tile.pixelCount()) +
                           " pixels, more than the 65535 a tile can hold");
    }
    // A short palette hides the pixel message, since readTile read no pixels after it and their
    // absence is only a consequence.
    if (tile.hasPaletteBlock() && tile.paletteBytes < paletteBlockSize) {
        problems.push_back("palette block cut short: " + std::to_string(tile.paletteBytes) +
                           " of 768 bytes (missing entries keep the adapter's colours)");
    } else if (tile.pixelBytes < tile.pixelCount()) {
        problems.push_back("pixel block cut short: " + std::to_string(tile.pixelBytes) + " of " +
                           std::to_string(tile.pixelCount()) +
                           " bytes (the viewer loads it silently, without the missing pixels)");
    }
    return problems;
}

Palette8 viewerPalette(const TileContents& firstTile) {
    DacPalette dac = pc::standardVgaPalette;
    // Three bytes per entry, so copying starts at byte 96. A block of 100 bytes supplies entry 32
    // and the first component of entry 33; the rest stays standard.
    const std::size_t from = firstTileColour * 3;
    if (firstTile.hasPaletteBlock() && firstTile.paletteBytes > from) {
        std::copy(firstTile.palette.begin() + from, firstTile.palette.begin() + firstTile.paletteBytes,
                  dac.begin() + from);
    }
    Palette8 palette;
    // The mask keeps the six bits that the DAC uses, so a stray high bit in a tile's palette does
    // not reach the conversion.
    std::transform(dac.begin(), dac.end(), palette.begin(),
                   [](std::uint8_t v) { return pc::dacToEightBits(static_cast<std::uint8_t>(v & 0x3F)); });
    return palette;
}

}  // namespace tool
