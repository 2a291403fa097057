#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace study {

// A 320 x 200 picture of palette indices, row by row.
struct ScreenImage {
    static constexpr int width = 320;
    static constexpr int height = 200;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(width * height, 0);

    void fill(int x, int y, int w, int h, std::uint8_t colour);
    void outline(int x, int y, int w, int h, std::uint8_t colour);
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Capital letters, digits and common punctuation, 5 x 7 pixels in cells of
// 6 x 9; small letters are drawn as capitals, other characters as a box.
constexpr int glyphCellWidth = 6;
constexpr int glyphCellHeight = 9;

// Draws text from (x, y), the top-left of its first cell; cut at the screen edge.
void drawText(ScreenImage& picture, int x, int y, const std::string& text, std::uint8_t colour);

// Words broken into lines of at most columns characters; line ends in the
// text start a new line, and a word longer than a line is cut.
std::vector<std::string> wrapText(const std::string& text, std::size_t columns);

}  // namespace study
