// The study screens' font: where its pixels fall, and how text is broken into lines.
#include "presentation/bitmap_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels pixelsOf(const std::string& text) {
    Pixels pixels;
    presentation::forEachTextPixel(text, [&pixels](int x, int y) { pixels.insert({x, y}); });
    return pixels;
}

TEST(BitmapFont, GlyphsSitInTheirCells) {
    EXPECT_EQ(pixelsOf("-"), (Pixels{{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}));
    EXPECT_EQ(pixelsOf(" -"), (Pixels{{6, 3}, {7, 3}, {8, 3}, {9, 3}, {10, 3}}));
    EXPECT_TRUE(pixelsOf("   ").empty());
    EXPECT_EQ(pixelsOf("recording 1"), pixelsOf("RECORDING 1"));
}

TEST(BitmapFont, AnUnknownCharacterIsABox) {
    Pixels box;
    for (int i = 0; i < 5; ++i) box.insert({{i, 0}, {i, 6}});
    for (int i = 0; i < 7; ++i) box.insert({{0, i}, {4, i}});
    EXPECT_EQ(pixelsOf("~"), box);
    EXPECT_EQ(pixelsOf("\xC3"), box);
}

TEST(BitmapFont, TextWidthRunsFromTheFirstGlyphToTheLast) {
    EXPECT_EQ(presentation::textWidth(""), 0);
    EXPECT_EQ(presentation::textWidth("A"), 5);
    EXPECT_EQ(presentation::textWidth("1.50 S"), 35);
}

TEST(BitmapFont, DrawingIsCutAtTheScreenEdge) {
    presentation::ScreenImage screen;
    const auto drawn = [&screen] { return std::count(screen.pixels.begin(), screen.pixels.end(), 9); };
    presentation::drawText(screen, 317, 197, "-", 9);  // the dash's row is below the screen
    EXPECT_EQ(drawn(), 0);
    presentation::drawText(screen, 317, 193, "-", 9);
    EXPECT_EQ(drawn(), 3);
    EXPECT_EQ(screen.at(319, 196), 9);
    presentation::drawText(screen, -3, -3, "-", 9);
    EXPECT_EQ(drawn(), 5);
    EXPECT_EQ(screen.at(0, 0), 9);
    EXPECT_EQ(screen.at(1, 0), 9);
}

struct WrapCase {
    const char* text;
    std::size_t columns;
    std::vector<std::string> lines;
};

TEST(BitmapFont, TextIsWrappedAtWordsAndLineEnds) {
    const WrapCase cases[] = {
        {"look at the rings", 8, {"look at", "the", "rings"}},
        {"look at the rings", 17, {"look at the rings"}},
        {"two  spaces\tand a tab", 40, {"two spaces and a tab"}},
        {"first\nsecond line", 40, {"first", "second line"}},
        {"a\n\nb\n\n", 40, {"a", "", "b"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"go abcdefghij now", 4, {"go", "abcd", "efgh", "ij", "now"}},
        {"", 10, {}},
    };
    for (const WrapCase& c : cases) {
        EXPECT_EQ(presentation::wrapText(c.text, c.columns), c.lines) << '"' << c.text << "\" in " << c.columns;
    }
}

}  // namespace
