// The mode-13h screen as a palette PNG, and a palette PNG as a screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulated_pc/devices/vga_adapter.h"

namespace pc {

// A palette PNG as read: one byte per pixel whatever the file's bit depth,
// palette entries as 8-bit red, green, blue.
struct IndexedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;
};

// 320 x 200, 8-bit indexed, palette = the DAC. Throws std::runtime_error.
void writeScreenshot(const std::string& path, const ScreenPicture& picture);
// Palette PNGs of bit depth 1, 2, 4 or 8 and at most 320 x 200 pixels. Throws
// std::runtime_error for any other file, and for one whose chunks would need
// more memory than such a picture.
IndexedImage readIndexedPng(const std::string& path);
// The picture of a 320 x 200 image, its palette taken to 6 bits; DAC
// registers beyond the image's palette keep the standard colours. Throws
// std::invalid_argument for another size.
ScreenPicture screenFromImage(const IndexedImage& image);

}  // namespace pc
