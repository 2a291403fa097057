// The study's screens: what the viewer relies on finding where it starts,
// and the colours beneath them.
#include "presentation/study_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "presentation/bitmap_font.h"
#include "render/overview_map.h"

namespace {

using presentation::ScreenImage;
using presentation::TrialMode;
namespace colour = presentation::colour;

// Counts the pixels of one palette entry in a rectangle; each comparison adds 0 or 1. The tests
// compare the count with the rectangle's area to show that it is filled, or with 0 to show that
// the entry is absent.
int countOf(const ScreenImage& screen, int x, int y, int w, int h, std::uint8_t entry) {
    int count = 0;
    for (int row = y; row < y + h; ++row) {
        for (int column = x; column < x + w; ++column) count += screen.at(column, row) == entry;
    }
    return count;
}

TEST(StudyScreens, TheViewportIsBlackInsideItsFrame) {
    // The order is width, height, then left and top, as the rectangles below show.
    const presentation::Viewport viewport{120, 100, 30, 40};
    const ScreenImage screen = presentation::controllingScreen(viewport, TrialMode::explore, {2, 3});
    EXPECT_EQ(countOf(screen, 30, 40, 120, 100, colour::viewportBlack), 120 * 100);
    // The frame is one pixel thick and lies outside the viewport. The rectangle is one pixel
    // larger on each side, and of its 122 * 102 pixels the inner 12,000 are black, which leaves
    // 444 for the frame.
    EXPECT_EQ(countOf(screen, 29, 39, 122, 102, colour::frame), 2 * 122 + 2 * 100);
    // The same number over the whole screen: no pixel outside the viewport may use this entry, or
    // the viewport could not be found by its colour.
    EXPECT_EQ(countOf(screen, 0, 0, ScreenImage::width, ScreenImage::height, colour::viewportBlack), 120 * 100);
}

TEST(StudyScreens, TheMapAreaHoldsOnlyTheMapsEraseColour) {
    for (const TrialMode mode : {TrialMode::explore, TrialMode::replay}) {
        const ScreenImage screen = presentation::controllingScreen({200, 160, 8, 20}, mode, {1, 1});
        // The rightmost column belongs to the map, so its width is the difference plus 1. Another
        // 2 take in a border of one pixel on either side. The height is reckoned the same way.
        const int w = mapRightmostColumn - mapLeft + 3;
        const int h = mapBottomRow - mapTop + 3;
        EXPECT_EQ(countOf(screen, mapLeft - 1, mapTop - 1, w, h, mapEraseColour), w * h);
    }
}

// The two labels have different palette entries, and each screen must hold just its own mode's. A
// pixel of the other entry would become visible when that one is swapped.
TEST(StudyScreens, OnlyTheModesLabelWaitsForItsSwap) {
    const auto a = presentation::indicatorArea;
    const ScreenImage explore = presentation::controllingScreen({200, 160, 8, 20}, TrialMode::explore, {1, 1});
    const ScreenImage replay = presentation::controllingScreen({200, 160, 8, 20}, TrialMode::replay, {1, 1});
    // More than half the area must carry the entry, so the recording label is more than thin
    // lettering; for the replay label any pixel is enough.
    EXPECT_GT(countOf(explore, a.x, a.y, a.width, a.height, colour::recordingLabel), a.width * a.height / 2);
    EXPECT_EQ(countOf(explore, 0, 0, ScreenImage::width, ScreenImage::height, colour::replayLabel), 0);
    EXPECT_GT(countOf(replay, a.x, a.y, a.width, a.height, colour::replayLabel), 0);
    EXPECT_EQ(countOf(replay, 0, 0, ScreenImage::width, ScreenImage::height, colour::recordingLabel), 0);
}

// Line number of the instructions: "line N" filled with dashes to a whole
// line of 48 cells, so that the text's lines, joined into one paragraph,
// wrap back to the same lines.
std::string numberedLine(int number) {
    const std::string start = "line " + std::to_string(number) + " ";
    return start + std::string(48 - start.size(), '-');
}

std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += numberedLine(i) + "\n";
    return text;
}

// Whether the band of rows from top shows exactly text in that colour at x 16.
bool showsLine(const ScreenImage& screen, int top, const std::string& text, std::uint8_t entry) {
    // Starts from a copy of the screen, blanks the seven rows of the band and draws the text there
    // afresh. Everything else is copied, so a difference can lie only in the band: a missing
    // pixel, or one too many. The count in the result guards against text that draws nothing,
    // which would match an empty band.
    ScreenImage expected = screen;
    expected.fill(0, top, ScreenImage::width, 7, colour::background);
    presentation::drawText(expected, 16, top, text, entry);
    return countOf(screen, 0, top, ScreenImage::width, 7, entry) > 0 && expected.pixels == screen.pixels;
}

TEST(StudyScreens, FourteenLinesFitAndLongerTextScrollsByPages) {
    const presentation::InstructionLines fits = presentation::instructionLines(numberedLines(14));
    EXPECT_EQ(fits.count, 14);
    EXPECT_FALSE(fits.scrolls());
    const ScreenImage whole = presentation::instructionScreen(numberedLines(14), {1, 1});
    EXPECT_TRUE(showsLine(whole, 34 + 13 * 10, numberedLine(14), colour::text));
    EXPECT_TRUE(showsLine(whole, 180, "CLICK OR PRESS A KEY TO START", colour::mapOutline));

    const std::string text = numberedLines(20);
    const presentation::InstructionLines layout = presentation::instructionLines(text);
    EXPECT_EQ(layout.count, 20);
    EXPECT_EQ(layout.perPage, 13);
    EXPECT_EQ(layout.lastFirstLine(), 7);

    const ScreenImage first = presentation::instructionScreen(text, {1, 1});
    EXPECT_TRUE(showsLine(first, 34, numberedLine(1), colour::text));
    EXPECT_TRUE(showsLine(first, 34 + 12 * 10, numberedLine(13), colour::text));
    EXPECT_EQ(countOf(first, 0, 24, ScreenImage::width, 7, colour::heading), 0) << "nothing above";
    EXPECT_TRUE(showsLine(first, 166, "MORE BELOW: ↓ OR PGDN", colour::heading));
    EXPECT_TRUE(showsLine(first, 180, "SPACE, ENTER OR CLICK TO START", colour::mapOutline));

    const ScreenImage middle = presentation::instructionScreen(text, {1, 1}, 3);
    EXPECT_TRUE(showsLine(middle, 24, "MORE ABOVE: ↑ OR PGUP", colour::heading));
    EXPECT_TRUE(showsLine(middle, 34, numberedLine(4), colour::text));
    EXPECT_TRUE(showsLine(middle, 166, "MORE BELOW: ↓ OR PGDN", colour::heading));

    const ScreenImage last = presentation::instructionScreen(text, {1, 1}, 7);
    EXPECT_TRUE(showsLine(last, 24, "MORE ABOVE: ↑ OR PGUP", colour::heading));
    EXPECT_TRUE(showsLine(last, 34 + 12 * 10, numberedLine(20), colour::text));
    EXPECT_EQ(countOf(last, 0, 166, ScreenImage::width, 7, colour::heading), 0) << "nothing below";

    EXPECT_EQ(presentation::instructionScreen(text, {1, 1}, 99).pixels, last.pixels);
    EXPECT_EQ(presentation::instructionScreen(text, {1, 1}, -5).pixels, first.pixels);
}

TEST(StudyScreens, InstructionsAreWrappedToTheScreen) {
    // 48 cells a line: the words of two lines of 43 letters and a word of 47 with its ß.
    const std::string text = std::string(43, 'a') + " bbbb " + std::string(46, 'c') + "ß";
    const ScreenImage screen = presentation::instructionScreen(text, {1, 1});
    EXPECT_TRUE(showsLine(screen, 34, std::string(43, 'A') + " BBBB", colour::text));
    // The second line is at 34 + 10. Its ß is expected unchanged beside the capitals.
    EXPECT_TRUE(showsLine(screen, 44, std::string(46, 'C') + "ß", colour::text));
}

TEST(StudyScreens, InstructionsTheScreenCannotShowAreNamedWithTheirLine) {
    struct Case {
        std::string text;
        std::vector<presentation::TextProblem> problems;
    };
    const std::string longest(48, 'w');
    const std::string lacking =
        " (the font has A-Z, digits, accented letters, punctuation, typographic quotes and dashes, « » ‹ › … • × ° € "
        "¡ ¿)";
    const std::string tooLong = "the word \"wwwwwwwwwwwwwwwwwwww...\" is longer than a line (49 letters, at most 48)";
    const Case cases[] = {
        {"Steer with the mouse.\nZoom with the buttons.", {}},
        {"Das Bild wird vergrößert: ÄÖÜ äöü ß é è à ç ñ å ø æ.", {}},
        {"„Gut“, ‚so‘ – “quoted” ‘single’ — « guillemets » ‹ › … 5 € œuvre Œ • 2 × 3 20 °C ¡Sí! ¿Qué?", {}},
        {"no\u00A0break and narrow\u202F: spaces", {}},
        {"tabs\tand\r\nline ends\r\n", {}},
        {longest, {}},
        {"first\nprice: 5$", {{2, "the font has no letter U+0024 \"$\"" + lacking}}},
        {"a\n\nbroken \xC3(", {{3, "malformed UTF-8"}}},
        {"bell\x07", {{1, "the font has no letter U+0007" + lacking}}},
        {"ÿ", {{1, "the font has no letter U+00FF \"ÿ\"" + lacking}}},
        {"one\ntwo\nsmile \xF0\x9F\x98\x80", {{3, "the font has no letter U+1F600 \"\xF0\x9F\x98\x80\"" + lacking}}},
        {"x\n" + longest + "w", {{2, tooLong}}},
        {"soft\u00ADhyphen",
         {{1, "the font has no letter U+00AD \"\u00AD\" (an invisible sign a word processor puts in: remove it)"}}},
        // Everything at once: each line's letters together, each long word.
        {"$ and ~ and $ again\nfine\n" + longest + "w ok " + longest + "ww\n{\xC3",
         {{1, "the font has no letters U+0024 \"$\", U+007E \"~\"" + lacking},
          {3, tooLong},
          {3, "the word \"wwwwwwwwwwwwwwwwwwww...\" is longer than a line (50 letters, at most 48)"},
          {4, "malformed UTF-8"}}},
    };
    for (const Case& c : cases) {
        const std::vector<presentation::TextProblem> found = presentation::instructionProblems(c.text);
        ASSERT_EQ(found.size(), c.problems.size()) << c.text << ": " << (found.empty() ? "" : found.front().what);
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].line, c.problems[k].line) << c.text;
            EXPECT_EQ(found[k].what, c.problems[k].what) << c.text;
        }
    }
}

// The signs word processors put in, each as the instruction screen shows it
// where its text begins (16, 34): drawn by hand here, '#' a pixel.
TEST(StudyScreens, TypographicSignsAreDrawnWithGlyphsOfTheirOwn) {
    struct Sign {
        const char* text;
        std::vector<const char*> rows;
    };
    const Sign signs[] = {
        {"„", {".....", ".....", ".....", ".....", "##.##", ".#..#", "#..#."}},
        {"“", {".#..#", "#..#.", "##.##"}},
        {"”", {"##.##", ".#..#", "#..#."}},
        {"‚", {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
        {"‘", {"..#..", ".#...", ".##.."}},
        {"’", {".##..", "..#..", ".#..."}},
        {"–", {".....", ".....", ".....", "#####"}},
        {"—", {"......", "......", "......", "######"}},
        {"«", {".....", "..#.#", ".#.#.", "#.#..", ".#.#.", "..#.#"}},
        {"»", {".....", "#.#..", ".#.#.", "..#.#", ".#.#.", "#.#.."}},
        {"‹", {".....", "...#.", "..#..", ".#...", "..#..", "...#."}},
        {"›", {".....", ".#...", "..#..", "...#.", "..#..", ".#..."}},
        {"…", {".....", ".....", ".....", ".....", ".....", ".....", "#.#.#"}},
        {"€", {"..###", ".#...", "####.", ".#...", "####.", ".#...", "..###"}},
        {"œ", {".####", "#.#..", "#.#..", "#.##.", "#.#..", "#.#..", ".####"}},
        {"Œ", {".####", "#.#..", "#.#..", "#.##.", "#.#..", "#.#..", ".####"}},
        {"•", {".....", ".....", ".###.", ".###.", ".###."}},
        {"×", {".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
        {"°", {".##..", "#..#.", "#..#.", ".##.."}},
        {"¡", {"..#..", ".....", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {"¿", {"..#..", ".....", "..#..", ".#...", "#....", "#...#", ".###."}},
        {"\u00A0", {}},
        {"\u202F", {}},
    };
    const ScreenImage blank = presentation::instructionScreen("", {1, 1});
    for (const Sign& sign : signs) {
        ScreenImage expected = blank;
        for (std::size_t y = 0; y < sign.rows.size(); ++y) {
            for (int x = 0; sign.rows[y][x] != '\0'; ++x) {
                if (sign.rows[y][x] == '#') expected.set(16 + x, 34 + static_cast<int>(y), colour::text);
            }
        }
        EXPECT_TRUE(presentation::instructionScreen(sign.text, {1, 1}).pixels == expected.pixels) << sign.text;
        EXPECT_TRUE(presentation::instructionProblems(sign.text).empty()) << sign.text;
    }
}

// Two long dashes join; a text of the signs is laid out a cell each.
TEST(StudyScreens, LongDashesJoinAndSignsTakeACellEach) {
    const ScreenImage screen = presentation::instructionScreen("——", {1, 1});
    EXPECT_EQ(countOf(screen, 16, 37, 12, 1, colour::text), 12);
    const std::string text = "„Gut“ – «oui» … 5 €";
    EXPECT_EQ(presentation::cellCount(text), 19u);
    EXPECT_EQ(presentation::wrapText(text + " " + text + " " + text, 48).size(), 2u);
}

// The screen's colours under a palette, as RGB.
std::vector<std::uint8_t> coloursOf(const ScreenImage& screen, const presentation::Palette& palette) {
    // Turns palette entries into the colours seen, three bytes a pixel in row order. Two screens
    // can thus look the same although they use different entries, which is what the test of the
    // swap depends on.
    std::vector<std::uint8_t> rgb;
    for (const std::uint8_t entry : screen.pixels)
        rgb.insert(rgb.end(), palette.begin() + entry * 3, palette.begin() + entry * 3 + 3);
    return rgb;
}

// The palette after R, as the viewer swaps its entries when recording starts.
presentation::Palette swappedAtR(presentation::Palette palette) {
    // Exchanges two pairs of entries, three bytes each, while the pixels stay as they are. The
    // palette comes by value, so the caller keeps the one from before the swap.
    for (const auto& [a, b] : {std::pair{18, 12}, std::pair{10, 19}}) {
        std::swap_ranges(palette.begin() + a * 3, palette.begin() + a * 3 + 3, palette.begin() + b * 3);
    }
    return palette;
}

TEST(StudyScreens, NotRecordingShowsUntilTheSwapAtRAndThenTheRecordingIndicatorAlone) {
    std::array<std::uint8_t, 768> standard{};
    // The conversion leaves the values unchanged, since this test compares colours with one
    // another and not with fixed numbers.
    const presentation::Palette palette = presentation::screenPalette(standard, [](std::uint8_t v) { return v; });
    const presentation::Palette afterR = swappedAtR(palette);
    const auto a = presentation::indicatorArea;
    const ScreenImage recorded = presentation::controllingScreen({200, 160, 8, 20}, TrialMode::explore, {1, 2});
    // The last argument asks for a screen that begins without recording; the rest is as for the
    // screen above, so the two can be compared pixel by pixel.
    const ScreenImage offAtFirst = presentation::controllingScreen({200, 160, 8, 20}, TrialMode::explore, {1, 2}, true);

    // Before R: the words in red on the background, and nothing else changed.
    ScreenImage expected;
    expected.fill(0, 0, ScreenImage::width, ScreenImage::height, colour::background);
    presentation::drawText(expected, a.x + 1, a.y + 1, "NOT RECORDING", colour::recordingRed);
    const std::vector<std::uint8_t> before = coloursOf(offAtFirst, palette);
    // The recorded trial's screen under the unswapped palette is the measure for everything
    // outside the indicator area.
    const std::vector<std::uint8_t> plain = coloursOf(recorded, palette);
    const std::vector<std::uint8_t> words = coloursOf(expected, palette);
    int red = 0;
    for (int y = 0; y < ScreenImage::height; ++y) {
        for (int x = 0; x < ScreenImage::width; ++x) {
            // The place of the pixel's first byte in the colour lists, which hold three for each.
            const std::size_t at = (static_cast<std::size_t>(y) * ScreenImage::width + x) * 3;
            // The area's right and bottom edges are exclusive, as with any left plus width.
            const bool inArea = x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
            // Inside the area the pixel must match the drawn words, outside it the recorded
            // screen.
            const auto& want = inArea ? words : plain;
            // An assertion ends the test at the first wrong pixel, where a plain expectation could
            // report thousands.
            ASSERT_TRUE(std::equal(before.begin() + at, before.begin() + at + 3, want.begin() + at)) << x << ", " << y;
            red += inArea && expected.at(x, y) == colour::recordingRed;
        }
    }
    // Makes sure that the words were really drawn: had drawText put nothing in the area, an empty
    // indicator would have matched an empty expectation.
    EXPECT_GT(red, 100);
    EXPECT_EQ(countOf(recorded, 0, 0, ScreenImage::width, ScreenImage::height, colour::steadyRed), 0);

    // After R: the indicator exactly as on the screen of a trial recorded from the start.
    EXPECT_TRUE(coloursOf(offAtFirst, afterR) == coloursOf(recorded, afterR));
    // Without this, the check above would also hold if the swap changed nothing that can be seen.
    EXPECT_FALSE(coloursOf(recorded, afterR) == plain) << "the indicator shows after R";
    EXPECT_TRUE(coloursOf(recorded, palette) == plain);
}

TEST(StudyScreens, OurColoursLieOverTheStandardOnes) {
    std::array<std::uint8_t, 768> standard;
    // The remainder keeps the made-up values within six bits, 0 to 63, so that four times a value
    // is at most 252 and still fits a byte in the conversion below.
    for (std::size_t i = 0; i < standard.size(); ++i) standard[i] = static_cast<std::uint8_t>(i % 64);
    const presentation::Palette palette =
        presentation::screenPalette(standard, [](std::uint8_t value) { return static_cast<std::uint8_t>(value * 4); });
    // From entry 32, byte 96, the standard colours come through, each passed through the
    // conversion. The entries below it are left out here, since the screens' own colours lie among
    // them.
    for (std::size_t i = 32 * 3; i < palette.size(); ++i) EXPECT_EQ(palette[i], standard[i] * 4) << "byte " << i;
    const std::uint8_t background[3] = {palette[colour::background * 3], palette[colour::background * 3 + 1],
                                        palette[colour::background * 3 + 2]};
    // Both labels start in the colour of the background, which hides them although their pixels
    // are already in the picture. A swap of palette entries can then show them without any
    // drawing.
    for (const std::uint8_t label : {colour::recordingLabel, colour::replayLabel}) {
        EXPECT_TRUE(std::equal(background, background + 3, palette.begin() + label * 3)) << int{label};
    }
}

}  // namespace
