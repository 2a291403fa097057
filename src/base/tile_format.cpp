// The rules of the tile file and the data-set directory.
#include "base/tile_format.h"

#include <cstring>

// Independent checks on values from a tile header or a directory search, with no shared state.
int tileSizeUsable(std::int16_t width, std::int16_t height) {
    // 255 x 257 gives 65,535 and passes; 256 x 256 is one pixel too many.
    return width >= 1 && height >= 1 && static_cast<long>(width) * height <= maxTilePixels;
}

int hasTileExtension(const char* name) {
    const std::size_t length = std::strlen(name);
    const std::size_t extensionLength = sizeof tileExtension - 1;
    // The length test keeps the pointer from starting before the name.
    return length >= extensionLength && std::strcmp(name + length - extensionLength, tileExtension) == 0;
}

int isDataSetCandidate(std::uint8_t attribute, const char* name) {
    return attribute == dataSetAttribute && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}
