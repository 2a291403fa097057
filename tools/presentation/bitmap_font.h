#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/screen_image.h"

namespace presentation {

// Capital letters with those of the Latin-1 supplement (accents, Æ, Ø, Ç,
// Ñ) and Œ, ß, digits, common punctuation, the quotes, dashes and signs word
// processors put in („ “ ” ‚ ‘ ’ « » ‹ › – — … • × ° € ¡ ¿) and the arrows
// ↑ and ↓, 5 x 7 pixels in cells of 6 x 9 (the long dash fills its cell's
// width). Text is UTF-8; small letters are drawn as capitals, other
// characters and malformed sequences as a box.
constexpr int glyphWidth = 5;
constexpr int glyphHeight = 7;
constexpr int glyphCellWidth = 6;
constexpr int glyphCellHeight = 9;

// A character of UTF-8 text and the bytes it takes; a malformed sequence is
// malformedUtf8, as long as the bytes of it that could start a character.
constexpr char32_t malformedUtf8 = 0x110000;
struct TextCharacter {
    char32_t code;
    std::size_t bytes;
};
TextCharacter characterAt(std::string_view text, std::size_t at);
std::vector<TextCharacter> charactersOf(std::string_view text);
// Whether the font has a glyph for the character, or draws it blank (the
// space and the no-break spaces, U+00A0 and U+202F).
bool fontDraws(char32_t character);
// The cells text takes: one per character or malformed sequence.
std::size_t cellCount(std::string_view text);

// Calls plot for each pixel of text set from (0, 0), the top-left of its
// first cell, in font pixels; any picture can draw it so, at any scale.
void forEachTextPixel(const std::string& text, const std::function<void(int x, int y)>& plot);
// From the left of the first glyph to the right of the last, in font pixels.
int textWidth(const std::string& text);

// Draws text from (x, y), the top-left of its first cell; cut at the screen edge.
void drawText(ScreenImage& picture, int x, int y, const std::string& text, std::uint8_t colour);

// The text's paragraphs, each one line of words with single spaces: a line
// end within a paragraph joins its lines, and a line of nothing but white
// space (or a run of them) parts two paragraphs.
std::vector<std::string> paragraphsOf(const std::string& text);

// The paragraphs broken into lines of at most columns cells at spaces, with
// an empty line between two paragraphs; a word longer than a line is cut
// between characters.
std::vector<std::string> wrapText(const std::string& text, std::size_t columns);

}  // namespace presentation
