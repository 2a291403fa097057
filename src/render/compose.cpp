// Cutting the source window out of the 2 x 2 mosaic.
#include "render/compose.h"

#include <algorithm>
#include <cstring>

#include "base/viewer_state.h"

namespace {

struct Span {
    std::int16_t source;
    std::int16_t destination;
    std::int16_t length;
};

// The window's span [origin, origin + size) split at the tile boundary into
// the part in the first tile and the part in the second. The second part never
// reaches past the mosaic, so a window larger than the mosaic (a viewport wider
// than two tiles) shows the mosaic and leaves the rest of viewBuffer alone.
void splitSpan(std::int16_t origin, std::int16_t size, std::int16_t tileSize, Span* first, Span* second) {
    first->source = origin;
    first->destination = 0;
    first->length = static_cast<std::int16_t>(origin + size > tileSize ? tileSize - origin : size);
    if (origin > tileSize) {
        second->source = static_cast<std::int16_t>(origin - tileSize);
        second->destination = 0;
        second->length = size;
    } else {
        second->source = 0;
        second->destination = static_cast<std::int16_t>(tileSize - origin);
        second->length = static_cast<std::int16_t>(origin + size - tileSize);
    }
    second->length = std::min<std::int16_t>(second->length, static_cast<std::int16_t>(tileSize - second->source));
}

void copyPart(const std::uint8_t* tile, const Span& columns, const Span& rows) {
    if (columns.length > 0 && rows.length > 0) {
        copyBlock(tile, columns.source, rows.source, viewer.viewBuffer, columns.destination, rows.destination,
                  static_cast<std::uint16_t>(columns.length), static_cast<std::uint16_t>(rows.length));
    }
}

}  // namespace

void composeView() {
    if (viewer.viewX < 0 || viewer.viewY < 0) {
        return;
    }
    Span left;
    Span right;
    Span top;
    Span bottom;
    splitSpan(viewer.viewX, viewer.windowWidth, viewer.tileWidth, &left, &right);
    splitSpan(viewer.viewY, viewer.windowHeight, viewer.tileHeight, &top, &bottom);
    copyPart(viewer.tiles[0], left, top);
    copyPart(viewer.tiles[1], right, top);
    copyPart(viewer.tiles[3], right, bottom);
    copyPart(viewer.tiles[2], left, bottom);
}

void copyBlock(const std::uint8_t* src, std::int16_t sx, std::int16_t sy, std::uint8_t* dst, std::int16_t dx,
               std::int16_t dy, std::uint16_t w, std::uint16_t h) {
    for (std::uint16_t i = 0; i < h; ++i) {
        const std::uint8_t* from = src + static_cast<std::uint16_t>(sx + (sy + i) * viewer.tileWidth);
        std::uint8_t* to = dst + static_cast<std::uint16_t>(dx + (dy + i) * viewer.viewWidth);
        std::memcpy(to, from, w);
    }
}
