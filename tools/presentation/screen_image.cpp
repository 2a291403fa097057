/*
 * Draws into the picture's pixel vector: outline is four thin fills, fill goes pixel by pixel
 * through set, and set alone tests the bounds, so shapes may lie partly or wholly off the picture.
 */
#include "presentation/screen_image.h"

namespace presentation {

void ScreenImage::set(int x, int y, std::uint8_t colour) {
    if (x >= 0 && x < width && y >= 0 && y < height) {
        pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = colour;
    }
}

void ScreenImage::fill(int x, int y, int w, int h, std::uint8_t colour) {
    for (int row = y; row < y + h; ++row) {
        for (int column = x; column < x + w; ++column) {
            set(column, row, colour);
        }
    }
}

void ScreenImage::outline(int x, int y, int w, int h, std::uint8_t colour) {
    fill(x, y, w, 1, colour);
    fill(x, y + h - 1, w, 1, colour);
    fill(x, y, 1, h, colour);
    fill(x + w - 1, y, 1, h, colour);
}

}  // namespace presentation
