// The study screens' font: where its pixels fall, and how text is broken into lines.
#include "presentation/bitmap_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Collects the drawn pixels in a set, so the order of drawing and a pixel drawn twice make no
// difference when two texts are compared.
Pixels pixelsOf(const std::string& text) {
    Pixels pixels;
    presentation::forEachTextPixel(text, [&pixels](int x, int y) { pixels.insert({x, y}); });
    return pixels;
}

TEST(BitmapFont, GlyphsSitInTheirCells) {
    // A glyph is five pixels wide in a cell of six, and the dash lies in row 3 of its seven. A
    // leading space therefore moves the dash from columns 0-4 to 6-10.
    EXPECT_EQ(pixelsOf("-"), (Pixels{{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}));
    EXPECT_EQ(pixelsOf(" -"), (Pixels{{6, 3}, {7, 3}, {8, 3}, {9, 3}, {10, 3}}));
    EXPECT_TRUE(pixelsOf("   ").empty());
    // Small letters are drawn with the glyphs of their capitals.
    EXPECT_EQ(pixelsOf("recording 1"), pixelsOf("RECORDING 1"));
}

TEST(BitmapFont, AnUnknownCharacterIsABox) {
    Pixels box;
    // The outline of a 5 x 7 glyph: top and bottom rows here, left and right columns in the next
    // loop. Both add the corners, which the set keeps once.
    for (int i = 0; i < 5; ++i) box.insert({{i, 0}, {i, 6}});
    for (int i = 0; i < 7; ++i) box.insert({{0, i}, {4, i}});
    EXPECT_EQ(pixelsOf("~"), box);
    EXPECT_EQ(pixelsOf("\xC3"), box);
}

// A glyph drawn by hand, '#' a pixel, set from the cell at column cell.
Pixels glyphPicture(const std::vector<const char*>& rows, int cell = 0) {
    // A row's place in the list is its y and a character's place in the string its x, so each row
    // must be a string ended by its null. The cell shifts the glyph by six columns, the sixth
    // being the gap.
    Pixels pixels;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (int x = 0; rows[y][x] != '\0'; ++x) {
            if (rows[y][x] == '#') pixels.insert({cell * 6 + x, static_cast<int>(y)});
        }
    }
    return pixels;
}

// The first set comes by value, so it can be filled and returned without changing the caller's.
Pixels joined(Pixels a, const Pixels& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// The same box as in the test above, drawn as rows so that it can be set into any cell.
const std::vector<const char*> boxRows = {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"};

TEST(BitmapFont, Utf8LettersAreDrawnAsTheirHandMadeGlyphs) {
    struct Case {
        const char* text;
        Pixels expected;
    };
    // Shared by the small and the capital letter, which must look alike.
    const Pixels aUmlaut = glyphPicture({".#.#.", ".....", ".###.", "#...#", "#####", "#...#", "#...#"});
    // Malformed bytes do not all count alike. A sequence cut short gives one box for its bytes
    // together, while an overlong form or an encoded surrogate gives one for each byte: two for C0
    // AF, three for ED A0 80. A byte that cannot continue a sequence is then read as a character
    // of its own.
    const Case cases[] = {
        {"ä", aUmlaut},
        {"Ä", aUmlaut},
        {"ß", glyphPicture({".##..", "#..#.", "#..#.", "#.#..", "#..#.", "#...#", "#.##."})},
        {"Ø", glyphPicture({".####", "#..##", "#.#.#", "#.#.#", "#.#.#", "##..#", "####."})},
        {"ø", glyphPicture({".####", "#..##", "#.#.#", "#.#.#", "#.#.#", "##..#", "####."})},
        {"é", glyphPicture({"...#.", "..#..", "#####", "#....", "####.", "#....", "#####"})},
        {"\xC3", glyphPicture(boxRows)},                                        // a lead byte at the end
        {"\xFF", glyphPicture(boxRows)},                                        // never in UTF-8
        {"\xC3(", joined(glyphPicture(boxRows), pixelsOf(" ("))},               // the byte after it is a character
        {"\xE2\x86", glyphPicture(boxRows)},                                    // one box for a cut sequence
        {"\xC0\xAF", joined(glyphPicture(boxRows), glyphPicture(boxRows, 1))},  // an overlong slash
        {"\xED\xA0\x80", joined(joined(glyphPicture(boxRows), glyphPicture(boxRows, 1)), glyphPicture(boxRows, 2))},
        {"\xF0\x9F\x98\x80", glyphPicture(boxRows)},  // a letter the font lacks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pixelsOf(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(BitmapFont, EveryLetterTakesOneCell) {
    // Ten letters but twelve bytes in UTF-8, since ö and ß take two each. Cells are counted by
    // letter.
    EXPECT_EQ(presentation::cellCount("vergrößert"), 10u);
    // ß keeps its own glyph among capitals and is not spelled out as SS, which would also change
    // the number of cells.
    EXPECT_EQ(pixelsOf("vergrößert"), pixelsOf("VERGRÖßERT"));
    EXPECT_NE(pixelsOf("ß"), pixelsOf("SS"));
    EXPECT_NE(pixelsOf("Ø"), pixelsOf("0"));
    // Five cells of six less the gap after the last: 5 * 6 - 1 = 29.
    EXPECT_EQ(presentation::textWidth("Größe"), 29);
}

TEST(BitmapFont, EveryLatinLetterWithItsCapital) {
    for (const char* letters : {"äöüßéèàçñåøæ", "ÄÖÜÉÈÀÇÑÅØÆ"}) {
        // The text is decoded into characters first, because fontDraws takes a code point and not
        // a byte.
        for (const presentation::TextCharacter& letter : presentation::charactersOf(letters)) {
            EXPECT_TRUE(presentation::fontDraws(letter.code)) << std::hex << static_cast<unsigned>(letter.code);
        }
    }
    EXPECT_FALSE(presentation::fontDraws(U'ÿ'));
    EXPECT_FALSE(presentation::fontDraws(U'~'));
    // The code that stands for malformed input has no glyph either, so it is told apart from a
    // drawable letter.
    EXPECT_FALSE(presentation::fontDraws(presentation::malformedUtf8));
}

TEST(BitmapFont, TextWidthRunsFromTheFirstGlyphToTheLast) {
    // Empty text is a case of its own: cells times six less one would give -1.
    EXPECT_EQ(presentation::textWidth(""), 0);
    EXPECT_EQ(presentation::textWidth("A"), 5);
    // Six cells, the point and the space counted as full ones: 6 * 6 - 1 = 35.
    EXPECT_EQ(presentation::textWidth("1.50 S"), 35);
}

TEST(BitmapFont, DrawingIsCutAtTheScreenEdge) {
    presentation::ScreenImage screen;
    // Counts over the whole screen, which is not cleared between drawings, so the numbers below
    // add up.
    const auto drawn = [&screen] { return std::count(screen.pixels.begin(), screen.pixels.end(), 9); };
    presentation::drawText(screen, 317, 197, "-", 9);  // the dash's row is below the screen
    EXPECT_EQ(drawn(), 0);
    // The dash would cover columns 317 to 321, but the screen ends at 319, so three pixels remain.
    presentation::drawText(screen, 317, 193, "-", 9);
    EXPECT_EQ(drawn(), 3);
    EXPECT_EQ(screen.at(319, 196), 9);
    // Row -3 + 3 is 0 and the columns run from -3 to 1. Two pixels are on the screen, which brings
    // the count from three to five.
    presentation::drawText(screen, -3, -3, "-", 9);
    EXPECT_EQ(drawn(), 5);
    EXPECT_EQ(screen.at(0, 0), 9);
    EXPECT_EQ(screen.at(1, 0), 9);
}

// The width in columns counts letters, not bytes: "größer" fits into 6.
struct WrapCase {
    const char* text;
    std::size_t columns;
    std::vector<std::string> lines;
};

TEST(BitmapFont, TextIsWrappedAtWordsAndParagraphs) {
    const WrapCase cases[] = {
        {"look at the rings", 8, {"look at", "the", "rings"}},
        {"look at the rings", 17, {"look at the rings"}},
        {"two  spaces\tand a tab", 40, {"two spaces and a tab"}},
        {"first\nsecond line", 40, {"first second line"}},
        {"steer with\nthe mouse: the farther", 18, {"steer with the", "mouse: the farther"}},
        {"a\n\nb\n\n", 40, {"a", "", "b"}},
        {"one\r\ntwo\r\n\r\n \t\n\nthree\nfour", 40, {"one two", "", "three four"}},
        {"\n\n  lead\n", 40, {"lead"}},
        {"abcdefghij\nk", 4, {"abcd", "efgh", "ij k"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"go abcdefghij now", 4, {"go", "abcd", "efgh", "ij", "now"}},
        {"größer als", 6, {"größer", "als"}},
        {"ääääää", 4, {"ääää", "ää"}},
        {"no\u00A0break here", 8, {"no\u00A0break", "here"}},
        {"", 10, {}},
    };
    for (const WrapCase& c : cases) {
        EXPECT_EQ(presentation::wrapText(c.text, c.columns), c.lines) << '"' << c.text << "\" in " << c.columns;
    }
}

}  // namespace
