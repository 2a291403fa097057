// The study's screens: what the viewer relies on finding where it starts,
// and the colours beneath them.
#include "presentation/study_screens.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "render/overview_map.h"

namespace {

using presentation::ScreenImage;
using presentation::TrialMode;
namespace colour = presentation::colour;

int countOf(const ScreenImage& screen, int x, int y, int w, int h, std::uint8_t entry) {
    int count = 0;
    for (int row = y; row < y + h; ++row) {
        for (int column = x; column < x + w; ++column) count += screen.at(column, row) == entry;
    }
    return count;
}

TEST(StudyScreens, TheViewportIsBlackInsideItsFrame) {
    const presentation::Viewport viewport{120, 100, 30, 40};
    const ScreenImage screen = presentation::controllingScreen(viewport, TrialMode::explore, {2, 3});
    EXPECT_EQ(countOf(screen, 30, 40, 120, 100, colour::viewportBlack), 120 * 100);
    EXPECT_EQ(countOf(screen, 29, 39, 122, 102, colour::frame), 2 * 122 + 2 * 100);
    EXPECT_EQ(countOf(screen, 0, 0, ScreenImage::width, ScreenImage::height, colour::viewportBlack), 120 * 100);
}

TEST(StudyScreens, TheMapAreaHoldsOnlyTheMapsEraseColour) {
    for (const TrialMode mode : {TrialMode::explore, TrialMode::replay}) {
        const ScreenImage screen = presentation::controllingScreen({200, 160, 8, 20}, mode, {1, 1});
        const int w = mapRightmostColumn - mapLeft + 3;
        const int h = mapBottomRow - mapTop + 3;
        EXPECT_EQ(countOf(screen, mapLeft - 1, mapTop - 1, w, h, mapEraseColour), w * h);
    }
}

TEST(StudyScreens, OnlyTheModesLabelWaitsForItsSwap) {
    const auto a = presentation::indicatorArea;
    const ScreenImage explore = presentation::controllingScreen({200, 160, 8, 20}, TrialMode::explore, {1, 1});
    const ScreenImage replay = presentation::controllingScreen({200, 160, 8, 20}, TrialMode::replay, {1, 1});
    EXPECT_GT(countOf(explore, a.x, a.y, a.width, a.height, colour::recordingLabel), a.width * a.height / 2);
    EXPECT_EQ(countOf(explore, 0, 0, ScreenImage::width, ScreenImage::height, colour::replayLabel), 0);
    EXPECT_GT(countOf(replay, a.x, a.y, a.width, a.height, colour::replayLabel), 0);
    EXPECT_EQ(countOf(replay, 0, 0, ScreenImage::width, ScreenImage::height, colour::recordingLabel), 0);
}

TEST(StudyScreens, InstructionsAreCutAfterFourteenLines) {
    std::string fourteen;
    for (int i = 0; i < 14; ++i) fourteen += "line\n";
    const ScreenImage full = presentation::instructionScreen(fourteen, {1, 1});
    EXPECT_EQ(presentation::instructionScreen(fourteen + "one more", {1, 1}).pixels, full.pixels);
    EXPECT_NE(presentation::instructionScreen(fourteen, {2, 1}).pixels, full.pixels);
}

TEST(StudyScreens, OurColoursLieOverTheStandardOnes) {
    std::array<std::uint8_t, 768> standard;
    for (std::size_t i = 0; i < standard.size(); ++i) standard[i] = static_cast<std::uint8_t>(i % 64);
    const presentation::Palette palette =
        presentation::screenPalette(standard, [](std::uint8_t value) { return static_cast<std::uint8_t>(value * 4); });
    for (std::size_t i = 32 * 3; i < palette.size(); ++i) EXPECT_EQ(palette[i], standard[i] * 4) << "byte " << i;
    const std::uint8_t background[3] = {palette[colour::background * 3], palette[colour::background * 3 + 1],
                                        palette[colour::background * 3 + 2]};
    for (const std::uint8_t label : {colour::recordingLabel, colour::replayLabel}) {
        EXPECT_TRUE(std::equal(background, background + 3, palette.begin() + label * 3)) << int{label};
    }
}

}  // namespace
