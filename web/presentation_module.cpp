// The study's presentation for the page, as a small module of its own
// (mosaic_presentation.js): the same screens and order of trials as the
// native runner's, drawn by the same code, behind plain C functions.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>

#include "emulated_pc/devices/standard_vga_palette.h"
#include "emulated_pc/devices/vga_dac.h"
#include "emulated_pc/harness/screenshot.h"
#include "presentation/study_screens.h"
#include "presentation/trial_order.h"

namespace {

const presentation::Palette& screenPalette() {
    static const presentation::Palette palette =
        presentation::screenPalette(pc::standardVgaPalette, pc::dacToEightBits);
    return palette;
}

}  // namespace

extern "C" {

// The controlling screen as the viewer takes it from the runner's screen
// file: 64,000 indices into pixels and the DAC's 768 6-bit values into dac.
// recordingStartsOff: "NOT RECORDING" until the participant presses R.
EMSCRIPTEN_KEEPALIVE void mosaic_controlling_screen(int width, int height, int x, int y, int replay, int index,
                                                    int count, int recordingStartsOff, std::uint8_t* pixels,
                                                    std::uint8_t* dac) {
    const presentation::ScreenImage screen = presentation::controllingScreen(
        {width, height, x, y}, replay ? presentation::TrialMode::replay : presentation::TrialMode::explore,
        {index, count}, recordingStartsOff != 0);
    const presentation::Palette& palette = screenPalette();
    const pc::ScreenPicture picture =
        pc::screenFromImage({presentation::ScreenImage::width, presentation::ScreenImage::height, screen.pixels,
                             std::vector<std::uint8_t>(palette.begin(), palette.end())});
    std::copy(picture.pixels.begin(), picture.pixels.end(), pixels);
    std::copy(picture.dac.begin(), picture.dac.end(), dac);
}

// The instruction screen as the runner's window shows it from line
// firstLine: 64,000 indices into pixels, the 8-bit colours of the 256
// entries into palette, and into lines the number of lines of text and how
// many are shown at once.
EMSCRIPTEN_KEEPALIVE void mosaic_instruction_screen(const char* instructions, int index, int count, int firstLine,
                                                    std::uint8_t* pixels, std::uint8_t* palette, int* lines) {
    const presentation::ScreenImage screen = presentation::instructionScreen(instructions, {index, count}, firstLine);
    const presentation::InstructionLines layout = presentation::instructionLines(instructions);
    std::copy(screen.pixels.begin(), screen.pixels.end(), pixels);
    std::copy(screenPalette().begin(), screenPalette().end(), palette);
    lines[0] = layout.count;
    lines[1] = layout.perPage;
}

// The trial numbers of a random order for count trials into order.
EMSCRIPTEN_KEEPALIVE void mosaic_trial_order(int count, std::uint64_t seed, int* order) {
    const std::vector<int> shuffled = presentation::shuffledOrder(static_cast<std::size_t>(count), seed);
    std::copy(shuffled.begin(), shuffled.end(), order);
}
}
