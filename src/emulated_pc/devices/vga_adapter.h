// The VGA adapter: video mode, screen memory and DAC.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "emulated_pc/devices/vga_dac.h"

namespace pc {

constexpr std::size_t screenPixels = 320 * 200;

// One mode-13h screen: the bytes at offsets 0 to 63,999 and the DAC (6-bit).
struct ScreenPicture {
    std::array<std::uint8_t, screenPixels> pixels{};
    DacRegisters dac{};
};

// The VGA adapter behind the video BIOS: mode, 64 KiB window at A000h and DAC.
class VgaAdapter {
public:
    static constexpr std::uint8_t graphicsMode = 0x13;

    // Throws std::invalid_argument for a mode the VGA BIOS does not have.
    explicit VgaAdapter(std::uint8_t initialMode);

    static bool biosHasMode(std::uint8_t mode);
    std::uint8_t mode() const { return mode_; }
    // As int 10h function 0: bit 7 keeps the screen memory; an unknown mode
    // leaves everything as it is. Returns whether the mode was set.
    bool setMode(std::uint8_t request);
    std::uint8_t* memory() { return memory_.data(); }
    const std::uint8_t* memory() const { return memory_.data(); }
    VgaDac& dac() { return dac_; }
    const VgaDac& dac() const { return dac_; }
    // Puts a picture on the screen as a controlling program left it.
    void show(const ScreenPicture& picture);
    // The picture a screenshot shows: the current one in mode 13h, otherwise
    // the one of the moment 13h was last left; nothing if 13h never was set.
    std::optional<ScreenPicture> screenshotPicture() const;

private:
    ScreenPicture currentPicture() const;

    std::uint8_t mode_;
    std::array<std::uint8_t, 65536> memory_{};
    VgaDac dac_;
    std::optional<ScreenPicture> lastGraphicsPicture_;
};

}  // namespace pc
