// Reads the four tile files of the data set into the tile buffers and the
// first tile's palette into the palette copy and the adapter.
#include "tiles/mosaic_loader.h"

#include <cstdint>
#include <cstring>

#include "base/diagnostics.h"
#include "base/fatal_exit.h"
#include "base/little_endian.h"
#include "base/path_text.h"
#include "base/tile_format.h"
#include "base/viewer_state.h"
#include "devices/vga.h"
#include "platform/pc_services.h"

namespace {

constexpr int tilePathCapacity = 100;

// The palette flag as last read: like the size, a field that a short file does
// not deliver keeps the previous tile's value.
std::uint8_t paletteFlag;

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

int buildTilePath(char* path, const char* name) {
    if (!joinText(path, tilePathCapacity, {viewer.dataDir, "\\", name})) {
        return 0;
    }
    if (hasTileExtension(path)) {
        return 1;
    }
    char withExtension[tilePathCapacity];
    if (!joinText(withExtension, tilePathCapacity, {path, tileExtension})) {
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
    if (!tileSizeUsable(viewer.tileWidth, viewer.tileHeight)) {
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
    if (paletteFlag != 0) {
        pcFileSeekCurrent(file, static_cast<long>(reservedPaletteBytes));
        pcFileRead(viewer.palette + reservedPaletteBytes, 1, paletteBlockBytes - reservedPaletteBytes, file);
        setPalette(viewer.palette);
    }
}

}  // namespace

void readTileHeader(PcFile* file) {
    std::uint8_t unused = 0;
    pcFileRead(&unused, 1, 1, file);
    paletteFlag = readByte(file, paletteFlag);
    viewer.tileWidth = readWord(file, viewer.tileWidth);
    viewer.tileHeight = readWord(file, viewer.tileHeight);
    for (int k = 0; k < 4; ++k) {
        pcFileRead(&unused, 1, 1, file);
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
            if (paletteFlag != 0) {
                pcFileSeekCurrent(file, static_cast<long>(paletteBlockBytes));
            }
        }
        pcFileRead(viewer.tiles[k - 1], 1, static_cast<std::size_t>(tilePixelCount()), file);
        pcFileClose(file);
    }
    return 1;
}
