// The GIF's table of colours: every entry of a screen finds its colour, the
// table holds each colour once, and it stays as it is while the screens
// only move their colours between entries.
#include "video/gif_palette.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using video::GifPalette;

// A screen's colours: a ramp, with the study's background in three entries
// and a red and a green that the viewer's swap moves.
GifPalette::Table studyScreen() {
    GifPalette::Table screen;
    for (std::size_t entry = 0; entry < screen.size(); ++entry) {
        screen[entry] = 0xFF000000u | static_cast<std::uint32_t>(entry * 0x010101u);
    }
    screen[1] = screen[18] = screen[19] = 0xFF181C2Cu;
    screen[12] = 0xFFE82828u;
    screen[10] = 0xFF30CC58u;
    return screen;
}

void expectShows(GifPalette& palette, const GifPalette::Table& screen, const char* what) {
    const std::array<std::uint8_t, 256> indices = palette.indicesFor(screen);
    for (std::size_t entry = 0; entry < screen.size(); ++entry) {
        ASSERT_EQ(palette.colours()[indices[entry]], screen[entry]) << what << ", entry " << entry;
    }
    const std::set<std::uint32_t> distinct(palette.colours().begin(), palette.colours().end());
    EXPECT_EQ(distinct.size(), 256u) << what;
}

TEST(GifPalette, EntriesOfOneColourShareItsIndexAndTheTableHoldsEachColourOnce) {
    GifPalette palette;
    const GifPalette::Table screen = studyScreen();
    expectShows(palette, screen, "the first screen");
    const std::array<std::uint8_t, 256> indices = palette.indicesFor(screen);
    EXPECT_EQ(indices[1], indices[18]);
    EXPECT_EQ(indices[1], indices[19]);
}

TEST(GifPalette, SwappedEntriesKeepTheTableAndTheirColoursIndices) {
    GifPalette palette;
    GifPalette::Table screen = studyScreen();
    const std::array<std::uint8_t, 256> before = palette.indicesFor(screen);
    const GifPalette::Table table = palette.colours();
    std::swap(screen[18], screen[12]);
    std::swap(screen[10], screen[19]);
    expectShows(palette, screen, "after the swap");
    EXPECT_EQ(palette.colours(), table);
    const std::array<std::uint8_t, 256> after = palette.indicesFor(screen);
    EXPECT_EQ(after[18], before[12]);
    EXPECT_EQ(after[12], before[18]);
}

TEST(GifPalette, NewColoursTakeTheStandInsBeforeTheColoursOfEarlierScreens) {
    GifPalette palette;
    GifPalette::Table screen = studyScreen();
    palette.indicesFor(screen);
    const std::uint32_t old = screen[200];
    const std::uint8_t oldIndex = palette.indicesFor(screen)[200];
    screen[200] = 0xFF123456u;
    expectShows(palette, screen, "a new colour");
    EXPECT_EQ(palette.colours()[oldIndex], old) << "the colour an earlier screen showed is kept";

    // A screen of 256 colours the table has never held replaces them all.
    GifPalette::Table other;
    for (std::size_t entry = 0; entry < other.size(); ++entry) {
        other[entry] = 0xFF800000u | static_cast<std::uint32_t>(entry);
    }
    expectShows(palette, other, "all colours new");
    expectShows(palette, screen, "back to the first screen");
}

}  // namespace
