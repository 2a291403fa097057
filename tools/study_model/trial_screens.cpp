#include "study_model/trial_screens.h"

#include "emulated_pc/devices/standard_vga_palette.h"
#include "emulated_pc/devices/vga_dac.h"

namespace study {
namespace {

presentation::TrialMode screenMode(TrialMode mode) {
    return mode == TrialMode::replay ? presentation::TrialMode::replay : presentation::TrialMode::explore;
}

}  // namespace

std::vector<std::string> keyHelp(TrialMode mode) { return presentation::keyHelp(screenMode(mode)); }

presentation::ScreenImage controllingScreen(const Trial& trial, presentation::TrialPosition position,
                                            bool recordingStartsOff) {
    const Viewport& v = trial.viewport;
    return presentation::controllingScreen({v.width, v.height, v.x, v.y}, screenMode(trial.mode), position,
                                           recordingStartsOff);
}

presentation::ScreenImage instructionScreen(const Study& study, const Trial& trial,
                                            presentation::TrialPosition position) {
    return presentation::instructionScreen(instructionsFor(study, trial), position);
}

const tool::Palette8& screenPalette() {
    static const tool::Palette8 palette = presentation::screenPalette(pc::standardVgaPalette, pc::dacToEightBits);
    return palette;
}

void writeScreenPng(const std::filesystem::path& file, const presentation::ScreenImage& image) {
    tool::writeIndexedPng(file, presentation::ScreenImage::width, presentation::ScreenImage::height, image.pixels,
                          screenPalette());
}

}  // namespace study
