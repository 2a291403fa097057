// The VGA adapter.
#include "emulated_pc/devices/vga_adapter.h"

#include <algorithm>
#include <stdexcept>

#include "emulated_pc/devices/standard_vga_palette.h"

namespace pc {

// Keeps the video mode, the screen memory and the DAC, and remembers the last mode-13h picture.
// setMode saves that picture before it clears memory or loads the palette, and screenshotPicture
// falls back on it while another mode is set.
VgaAdapter::VgaAdapter(std::uint8_t initialMode) : mode_(initialMode) {
    if (!biosHasMode(initialMode)) throw std::invalid_argument("the VGA BIOS has no such mode");
}

bool VgaAdapter::biosHasMode(std::uint8_t mode) { return mode <= 0x07 || (mode >= 0x0D && mode <= 0x13); }

bool VgaAdapter::setMode(std::uint8_t request) {
    const std::uint8_t mode = request & 0x7F;
    if (!biosHasMode(mode)) return false;
    // Must come before the mode, memory and DAC change; setting 13h again from 13h saves nothing.
    if (mode_ == graphicsMode && mode != graphicsMode) lastGraphicsPicture_ = currentPicture();
    mode_ = mode;
    // Request 93h sets mode 13h and keeps memory; 13h clears all 64 KiB.
    if ((request & 0x80) == 0) memory_.fill(0);
    if (mode == graphicsMode) dac_.load(standardVgaPalette);
    return true;
}

void VgaAdapter::show(const ScreenPicture& picture) {
    // The mode and the 1,536 bytes past the picture stay as they are.
    std::copy(picture.pixels.begin(), picture.pixels.end(), memory_.begin());
    dac_.load(picture.dac);
}

ScreenPicture VgaAdapter::currentPicture() const {
    ScreenPicture picture;
    std::copy_n(memory_.begin(), screenPixels, picture.pixels.begin());
    picture.dac = dac_.registers();
    return picture;
}

std::optional<ScreenPicture> VgaAdapter::screenshotPicture() const {
    if (mode_ == graphicsMode) return currentPicture();
    return lastGraphicsPicture_;
}

}  // namespace pc
