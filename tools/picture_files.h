#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace tool {

// A problem with a file the user named: the message is one line for stderr.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// 8-bit red, green, blue, row by row.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

using Palette8 = std::array<std::uint8_t, 768>;

// PNG or JPEG, told apart by their signatures; transparency is laid over
// black, the colour the viewer's screen starts with.
RgbImage readPicture(const std::filesystem::path& file);

// An 8-bit palette PNG whose pixel values are the given indices unchanged.
void writeIndexedPng(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& indices,
                     const Palette8& palette);

}  // namespace tool
