#include "study/trial_screens.h"

#include <cstdio>

#include "common/tool_error.h"
#include "emulated_pc/devices/standard_vga_palette.h"
#include "emulated_pc/devices/vga_dac.h"

namespace study {
namespace {

presentation::TrialMode screenMode(TrialMode mode) {
    return mode == TrialMode::replay ? presentation::TrialMode::replay : presentation::TrialMode::explore;
}

}  // namespace

std::vector<std::string> keyHelp(TrialMode mode) { return presentation::keyHelp(screenMode(mode)); }

presentation::ScreenImage controllingScreen(const Trial& trial, presentation::TrialPosition position) {
    const Viewport& v = trial.viewport;
    return presentation::controllingScreen({v.width, v.height, v.x, v.y}, screenMode(trial.mode), position);
}

presentation::ScreenImage instructionScreen(const Trial& trial, presentation::TrialPosition position) {
    return presentation::instructionScreen(trial.instructions, position);
}

const tool::Palette8& screenPalette() {
    // Built once, on the first call, from the VGA colours and the conversion to 8 bits; the
    // reference stays valid afterwards.
    static const tool::Palette8 palette = presentation::screenPalette(pc::standardVgaPalette, pc::dacToEightBits);
    return palette;
}

void writeScreenPng(const std::filesystem::path& file, const presentation::ScreenImage& image) {
    const std::filesystem::path temporary = file.parent_path() / ("." + file.filename().string() + ".tmp");
    tool::writeIndexedPng(temporary, presentation::ScreenImage::width, presentation::ScreenImage::height, image.pixels,
                          screenPalette());
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw tool::InputError(file.string() + ": cannot write");
    }
}

}  // namespace study
