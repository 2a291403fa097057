// The VGA's DAC: the 256 colour registers that the screen's bytes select.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// A 6-bit DAC value as the 8-bit colour a screen shows for it, the top bits
// repeated into the bottom ones.
constexpr std::uint8_t dacToEightBits(std::uint8_t value) {
    return static_cast<std::uint8_t>((value << 2) | (value >> 4));
}

// Red, green and blue of registers 0 to 255, 6 bits each.
using DacRegisters = std::array<std::uint8_t, 768>;

class VgaDac {
public:
    // Loaded with the standard VGA palette, as at power-on.
    VgaDac();

    // Register numbers wrap from 255 to 0 as the DAC's index does; a write
    // keeps the low 6 bits of each value.
    void read(std::uint8_t firstRegister, std::uint16_t count, std::uint8_t* table) const;
    void write(std::uint8_t firstRegister, std::uint16_t count, const std::uint8_t* table);
    const DacRegisters& registers() const { return registers_; }
    void load(const DacRegisters& registers) { registers_ = registers; }

private:
    DacRegisters registers_;
};

}  // namespace pc
