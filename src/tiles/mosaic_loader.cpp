#include "tiles/mosaic_loader.h"

#include <cstdint>
#include <cstring>

#include "devices/vga.h"
#include "driver/diagnostics.h"
#include "driver/hand_off_files.h"
#include "driver/little_endian.h"
#include "driver/path_text.h"
#include "driver/viewer_state.h"
#include "platform/pc_services.h"

namespace {

constexpr int tilePathCapacity = 100;
constexpr long paletteBlockBytes = 768;
constexpr long reservedPaletteBytes = 96;  // entries 0..31 belong to the controlling program
constexpr long maxTilePixels = 65535;

std::uint8_t readByte(PcFile* file, std::uint8_t current) {
    std::uint8_t byte = current;
    pcFileRead(&byte, 1, 1, file);
    return byte;
}

// A byte that the file does not deliver keeps its previous value.
std::int16_t readWord(PcFile* file, std::int16_t current) {
    std::uint8_t bytes[2];
    storeWord(bytes, current);
    pcFileRead(bytes, 2, 1, file);
    return loadWord(bytes);
}

int hasTileExtension(const char* path) {
    const std::size_t length = std::strlen(path);
    return length >= 4 && std::strcmp(path + length - 4, ".dmp") == 0;
}

int buildTilePath(char* path, const char* name) {
    if (!joinText(path, tilePathCapacity, {viewer.dataDir, "\\", name})) {
        return 0;
    }
    if (hasTileExtension(path)) {
        return 1;
    }
    char withExtension[tilePathCapacity];
    if (!joinText(withExtension, tilePathCapacity, {path, ".dmp"})) {
        return 0;
    }
    std::memcpy(path, withExtension, tilePathCapacity);
    return 1;
}

PcFile* openTile(int k, const char* name) {
    char path[tilePathCapacity];
    const std::int16_t status = static_cast<std::int16_t>(100 + k);
    if (!buildTilePath(path, name)) {
        reportProblem("tile %d: the path of %s in %s is longer than %d characters", k, name, viewer.dataDir,
                      tilePathCapacity - 1);
        exitWithStatus(status);
    }
    PcFile* file = pcFileOpen(path, "rb");
    if (file == nullptr) {
        reportProblem("tile %d: cannot open %s", k, path);
        exitWithStatus(status);
    }
    return file;
}

long tilePixelCount() { return static_cast<long>(viewer.tileWidth) * viewer.tileHeight; }

void allocateTileBuffers(int k) {
    const long pixels = tilePixelCount();
    if (viewer.tileWidth < 1 || viewer.tileHeight < 1 || pixels > maxTilePixels) {
        reportProblem("tile %d: size %d x %d is outside 1 x 1 .. 65535 pixels", k, viewer.tileWidth, viewer.tileHeight);
        exitWithStatus(51);
    }
    for (std::uint8_t*& tile : viewer.tiles) {
        tile = static_cast<std::uint8_t*>(pcAllocate(static_cast<std::uint16_t>(pixels)));
        if (tile == nullptr) {
            reportProblem("cannot allocate a tile buffer of %ld bytes", pixels);
            exitWithStatus(51);
        }
        // A short pixel block leaves the rest of its tile black.
        std::memset(tile, 0, static_cast<std::size_t>(pixels));
    }
}

void loadFirstTilePalette(PcFile* file) {
    getPalette(viewer.palette);
    if (viewer.paletteFlag != 0) {
        pcFileSeekCurrent(file, reservedPaletteBytes);
        pcFileRead(viewer.palette + reservedPaletteBytes, 1, paletteBlockBytes - reservedPaletteBytes, file);
        setPalette(viewer.palette);
    }
}

}  // namespace

void readTileHeader(PcFile* file) {
    viewer.headerLeadByte = readByte(file, viewer.headerLeadByte);
    viewer.paletteFlag = readByte(file, viewer.paletteFlag);
    viewer.tileWidth = readWord(file, viewer.tileWidth);
    viewer.tileHeight = readWord(file, viewer.tileHeight);
    for (std::uint8_t& byte : viewer.headerTrailBytes) {
        byte = readByte(file, byte);
    }
}

int loadMosaic(char** argv) {
    std::int16_t firstWidth = 0;
    std::int16_t firstHeight = 0;
    for (int k = 1; k <= 4; ++k) {
        PcFile* file = openTile(k, argv[k]);
        readTileHeader(file);
        if (k == 1) {
            allocateTileBuffers(k);
            firstWidth = viewer.tileWidth;
            firstHeight = viewer.tileHeight;
            loadFirstTilePalette(file);
        } else {
            // Every buffer has the first tile's size; a tile of another size
            // would not fit in it.
            if (viewer.tileWidth != firstWidth || viewer.tileHeight != firstHeight) {
                reportProblem("tile %d: size %d x %d differs from the first tile's %d x %d", k, viewer.tileWidth,
                              viewer.tileHeight, firstWidth, firstHeight);
                exitWithStatus(static_cast<std::int16_t>(100 + k));
            }
            if (viewer.paletteFlag != 0) {
                pcFileSeekCurrent(file, paletteBlockBytes);
            }
        }
        pcFileRead(viewer.tiles[k - 1], 1, static_cast<std::size_t>(tilePixelCount()), file);
        pcFileClose(file);
    }
    return 1;
}
