// The controlling screen and the instruction screen of a study, and the
// palette entries they use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "presentation/screen_image.h"
#include "render/overview_map.h"

namespace presentation {

// Palette entries of the controlling screen. Only 0-31 are ours: the first
// tile's palette takes 32-255. The viewer swaps 18 with 12 and 10 with 19
// when recording starts, and 19 with 10 before a replay; 15 and 20 are its
// overview map's outline and erase colours.
namespace colour {
constexpr std::uint8_t viewportBlack = 0;
constexpr std::uint8_t background = 1;
constexpr std::uint8_t text = 7;
constexpr std::uint8_t frame = 8;
constexpr std::uint8_t replayGreen = 10;
constexpr std::uint8_t recordingRed = 12;
// Red before and after the swap: the parts of "NOT RECORDING" that lie on the
// indicator's fill, which turns red with it. Its parts on the indicator's
// text are in 12's red, which the swap makes the background's colour.
constexpr std::uint8_t steadyRed = 13;
constexpr std::uint8_t heading = 14;
constexpr std::uint8_t mapOutline = mapDrawColour;
constexpr std::uint8_t recordingLabel = 18;  // the background's colour until 12's red is swapped in
constexpr std::uint8_t replayLabel = 19;     // the background's colour until 10's green is swapped in
constexpr std::uint8_t mapBackground = mapEraseColour;
}  // namespace colour

// Where the recording indicator's label lies on the controlling screen.
struct ScreenArea {
    int x, y, width, height;
};
constexpr ScreenArea indicatorArea = {236, 3, 78, 9};

struct TrialPosition {
    int index;  // 1-based place in this participant's order
    int count;
};

enum class TrialMode { explore, replay };

// The viewer's viewport on the screen, in screen pixels, as its options give it.
struct Viewport {
    int width;
    int height;
    int x;
    int y;
};

// 256 entries of 8-bit red, green and blue.
using Palette = std::array<std::uint8_t, 768>;

// The keys of the live loop, one line each, for the screen and the terminal.
std::vector<std::string> keyHelp(TrialMode mode);

// What the viewer is started on: frame and viewport, the map area in its erase
// colour, the trial's place, the key help and the indicator. With
// recordingStartsOff the indicator says "NOT RECORDING" until the swap at R
// turns it into "* RECORDING".
ScreenImage controllingScreen(const Viewport& viewport, TrialMode mode, TrialPosition position,
                              bool recordingStartsOff = false);

// How instructions fall into lines on their screen: all of them are shown
// when they fit, else a page at a time.
struct InstructionLines {
    int count;
    int perPage;
    bool scrolls() const { return count > perPage; }
    int lastFirstLine() const { return count - perPage; }
};
InstructionLines instructionLines(const std::string& instructions);
// The runner's own screen before a trial: its place and the instructions,
// word-wrapped, from line firstLine (0 the first; kept within the text), with
// signs when there is more above or below.
ScreenImage instructionScreen(const std::string& instructions, TrialPosition position, int firstLine = 0);

// What keeps instructions from being shown as written, all of it: on each
// line malformed UTF-8, else the characters the font lacks (named together,
// with what to write instead) and each word too long for a line; line is
// 1-based.
struct TextProblem {
    int line;
    std::string what;
};
std::vector<TextProblem> instructionProblems(const std::string& instructions);

// The screen's 256 colours: ours in 0-31 over the DAC's standard registers
// (6-bit values, shown as toEightBits shows them), which the first tile's
// palette replaces from 32 up.
Palette screenPalette(const std::array<std::uint8_t, 768>& standardDac, std::uint8_t (*toEightBits)(std::uint8_t));

}  // namespace presentation
