// The VGA's DAC.
#include "emulated_pc/devices/vga_dac.h"

#include <algorithm>

#include "emulated_pc/devices/standard_vga_palette.h"

namespace pc {

namespace {

// Copies runs of colour registers between the DAC and a caller's table of three bytes per
// register, with read and write sharing one wrapping index.
std::size_t firstByteOfRegister(std::uint8_t firstRegister, std::uint16_t offset) {
    // Wraps before multiplying: register 250 at offset 10 is 260, hence register 4 and byte 12.
    return static_cast<std::uint8_t>(firstRegister + offset) * 3u;
}

}  // namespace

VgaDac::VgaDac() : registers_(standardVgaPalette) {}

void VgaDac::read(std::uint8_t firstRegister, std::uint16_t count, std::uint8_t* table) const {
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t entry = firstByteOfRegister(firstRegister, i);
        std::copy_n(registers_.begin() + static_cast<std::ptrdiff_t>(entry), 3, table + i * 3);
    }
}

// The table must hold count * 3 bytes; past 256 registers, later entries overwrite earlier ones.
void VgaDac::write(std::uint8_t firstRegister, std::uint16_t count, const std::uint8_t* table) {
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t entry = firstByteOfRegister(firstRegister, i);
        for (std::size_t c = 0; c < 3; ++c) registers_[entry + c] = table[i * 3 + c] & 0x3F;
    }
}

}  // namespace pc
