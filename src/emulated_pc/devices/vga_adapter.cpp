#include "emulated_pc/devices/vga_adapter.h"

#include <algorithm>
#include <stdexcept>

#include "emulated_pc/devices/standard_vga_palette.h"

namespace pc {

VgaAdapter::VgaAdapter(std::uint8_t initialMode) : mode_(initialMode), dac_(standardVgaPalette) {
    if (!biosHasMode(initialMode)) throw std::invalid_argument("the VGA BIOS has no such mode");
}

bool VgaAdapter::biosHasMode(std::uint8_t mode) { return mode <= 0x07 || (mode >= 0x0D && mode <= 0x13); }

bool VgaAdapter::setMode(std::uint8_t request) {
    const std::uint8_t mode = request & 0x7F;
    if (!biosHasMode(mode)) return false;
    if (mode_ == graphicsMode && mode != graphicsMode) lastGraphicsPicture_ = currentPicture();
    mode_ = mode;
    if ((request & 0x80) == 0) memory_.fill(0);
    if (mode == graphicsMode) dac_ = standardVgaPalette;
    return true;
}

void VgaAdapter::readDac(std::uint8_t firstRegister, std::uint16_t count, std::uint8_t* table) const {
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t entry = static_cast<std::uint8_t>(firstRegister + i) * 3u;
        std::copy_n(dac_.begin() + static_cast<std::ptrdiff_t>(entry), 3, table + i * 3);
    }
}

void VgaAdapter::writeDac(std::uint8_t firstRegister, std::uint16_t count, const std::uint8_t* table) {
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t entry = static_cast<std::uint8_t>(firstRegister + i) * 3u;
        for (std::size_t c = 0; c < 3; ++c) dac_[entry + c] = table[i * 3 + c] & 0x3F;
    }
}

void VgaAdapter::show(const ScreenPicture& picture) {
    std::copy(picture.pixels.begin(), picture.pixels.end(), memory_.begin());
    dac_ = picture.dac;
}

ScreenPicture VgaAdapter::currentPicture() const {
    ScreenPicture picture;
    std::copy_n(memory_.begin(), screenPixels, picture.pixels.begin());
    picture.dac = dac_;
    return picture;
}

std::optional<ScreenPicture> VgaAdapter::screenshotPicture() const {
    if (mode_ == graphicsMode) return currentPicture();
    return lastGraphicsPicture_;
}

}  // namespace pc
