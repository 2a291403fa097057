#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/picture_files.h"

namespace tool {

// A picture in at most the requested number of colours. The colours are
// 6-bit DAC values; indices start at 0.
struct QuantisedPicture {
    std::vector<std::uint8_t> indices;
    std::vector<std::array<std::uint8_t, 3>> colours;
};

QuantisedPicture quantise(const RgbImage& picture, int maxColours, bool dither);

}  // namespace tool
