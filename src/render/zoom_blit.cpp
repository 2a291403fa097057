// Magnifying the view and copying viewport rows onto the screen.
#include "render/zoom_blit.h"

#include <algorithm>

#include "base/real_arithmetic.h"
#include "base/viewer_state.h"
#include "devices/vga.h"

void blitToScreen(const std::uint8_t* src, std::int16_t sx, std::int16_t sy, std::int16_t x, std::int16_t y,
                  std::uint16_t w, std::uint16_t h) {
    // A viewport placed partly off the screen keeps its on-screen part; rows
    // and columns past the edges would otherwise wrap onto other rows.
    const int firstColumn = std::max(0, -static_cast<int>(x));
    const int lastColumn = std::min(static_cast<int>(w), screenWidth - x);
    if (firstColumn >= lastColumn) {
        return;
    }
    const auto visibleWidth = static_cast<std::int16_t>(lastColumn - firstColumn);
    for (std::uint16_t i = 0; i < h; ++i) {
        const int row = y + i;
        if (row < 0 || row >= screenHeight) {
            continue;
        }
        const std::uint8_t* source = src + sx + firstColumn + (sy + i) * viewer.viewWidth;
        putRow(source, visibleWidth, static_cast<std::int16_t>(row), static_cast<std::int16_t>(x + firstColumn));
    }
}

void renderZoomed() {
    const float scale = viewer.zoomScale;
    const std::int16_t width = viewer.viewWidth;
    const std::int16_t height = viewer.viewHeight;
    for (std::int16_t i = 0; i < height; ++i) {
        const std::int16_t sourceRow = truncateToInt16(static_cast<ExtendedReal>(i) * scale);
        const std::uint8_t* source = viewer.viewBuffer + static_cast<std::uint16_t>(sourceRow * width);
        std::uint8_t* destination = viewer.zoomBuffer + static_cast<std::uint16_t>(i * width);
        for (std::int16_t j = 0; j < width; ++j) {
            destination[j] = source[truncateToInt16(static_cast<ExtendedReal>(j) * scale)];
        }
    }
    blitToScreen(viewer.zoomBuffer, 0, 0, viewer.screenX, viewer.screenY, static_cast<std::uint16_t>(viewer.viewWidth),
                 static_cast<std::uint16_t>(viewer.viewHeight));
}
