#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/tool_error.h"

namespace tool {

// 8-bit red, green, blue, row by row.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

using Palette8 = std::array<std::uint8_t, 768>;
using Rgb8 = std::array<std::uint8_t, 3>;

// Large enough for real photographs; the declared size is checked before any
// buffer is sized from it, since a header of a few bytes can claim gigabytes.
constexpr double defaultMaxMegapixels = 100;

struct PictureReading {
    double maxMegapixels = defaultMaxMegapixels;
    // What transparency is laid over: black, the colour the viewer's screen
    // starts with, unless chosen.
    Rgb8 background{0, 0, 0};
};

struct DecodedPicture {
    RgbImage image;
    bool transparencyFlattened = false;  // some pixel was not fully opaque
};

// PNG or JPEG, told apart by their signatures.
DecodedPicture readPicture(const std::filesystem::path& file, const PictureReading& reading = {});

// A PNG through libpng's simplified interface, written as a SafeFile: format
// is one of its PNG_FORMAT_ values, colourMap 256 RGB entries for a
// colour-mapped format.
void writePngFile(const std::filesystem::path& file, int width, int height, std::uint32_t format, const void* pixels,
                  const void* colourMap = nullptr);

// The same PNG in memory.
std::vector<std::uint8_t> encodePng(int width, int height, std::uint32_t format, const void* pixels);

// An 8-bit palette PNG whose pixel values are the given indices unchanged.
void writeIndexedPng(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& indices,
                     const Palette8& palette);

}  // namespace tool
