// The palette that the VGA BIOS loads into the DAC.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// The DAC contents that a mode-13h set loads: 256 entries of red, green, blue.
extern const std::array<std::uint8_t, 768> standardVgaPalette;

}  // namespace pc
