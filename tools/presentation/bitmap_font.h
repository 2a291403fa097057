#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "presentation/screen_image.h"

namespace presentation {

// Capital letters, digits and common punctuation, 5 x 7 pixels in cells of
// 6 x 9; small letters are drawn as capitals, other characters as a box.
constexpr int glyphWidth = 5;
constexpr int glyphHeight = 7;
constexpr int glyphCellWidth = 6;
constexpr int glyphCellHeight = 9;

// Calls plot for each pixel of text set from (0, 0), the top-left of its
// first cell, in font pixels; any picture can draw it so, at any scale.
void forEachTextPixel(const std::string& text, const std::function<void(int x, int y)>& plot);
// From the left of the first glyph to the right of the last, in font pixels.
int textWidth(const std::string& text);

// Draws text from (x, y), the top-left of its first cell; cut at the screen edge.
void drawText(ScreenImage& picture, int x, int y, const std::string& text, std::uint8_t colour);

// Words broken into lines of at most columns characters; line ends in the
// text start a new line, and a word longer than a line is cut.
std::vector<std::string> wrapText(const std::string& text, std::size_t columns);

}  // namespace presentation
