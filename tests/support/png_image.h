#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace testing_support {

// An indexed-colour picture with its 8-bit palette.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::array<std::uint8_t, 3>> palette;

    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

IndexedImage readIndexedPng(const std::filesystem::path& file);

// Any PNG as 8-bit RGB.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;  // three a pixel, row by row

    std::array<std::uint8_t, 3> at(int x, int y) const {
        const std::size_t k = (static_cast<std::size_t>(y) * width + x) * 3;
        return {bytes[k], bytes[k + 1], bytes[k + 2]};
    }
};
RgbImage readRgbPng(const std::filesystem::path& file);
void writeIndexedPng(const std::filesystem::path& file, const IndexedImage& image);

// A 6-bit DAC value as a screenshot writes it.
inline std::uint8_t dacToEightBit(std::uint8_t value) { return static_cast<std::uint8_t>((value << 2) | (value >> 4)); }

}  // namespace testing_support
