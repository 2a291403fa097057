// The controlling screen and the instruction screen of a study, and the
// palette entries they use.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "study/bitmap_font.h"
#include "common/picture_files.h"
#include "render/overview_map.h"
#include "render/overview_map.h"
#include "common/study_file.h"

namespace study {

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

// The keys of the live loop, one line each, for the screen and the terminal.
std::vector<std::string> keyHelp(TrialMode mode);

// What the viewer is started on: frame and viewport, the map area in its erase
// colour, the trial's place, the key help and the indicator.
ScreenImage controllingScreen(const Trial& trial, TrialPosition position);
// The runner's own screen before a trial: its place and the instructions.
ScreenImage instructionScreen(const Trial& trial, TrialPosition position);

// The screen's 256 colours as 8-bit values: ours in 0-31, the standard VGA
// colours above, which the first tile's palette replaces.
const tool::Palette8& screenPalette();

// Written to a temporary name beside the file and renamed into place.
void writeScreenPng(const std::filesystem::path& file, const ScreenImage& image);

}  // namespace study
