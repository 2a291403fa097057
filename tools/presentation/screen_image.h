// The 320 x 200 picture that the study's screens are drawn in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace presentation {

// A 320 x 200 picture of palette indices, row by row. Drawing is cut at its edges.
struct ScreenImage {
    static constexpr int width = 320;
    static constexpr int height = 200;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(width * height, 0);

    void set(int x, int y, std::uint8_t colour);
    void fill(int x, int y, int w, int h, std::uint8_t colour);
    void outline(int x, int y, int w, int h, std::uint8_t colour);
    std::uint8_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
    }
};

}  // namespace presentation
