// 16-bit words in the byte order of the viewer's files.
#pragma once

#include <cstdint>

// 16-bit values as the files store them: low byte first.
inline void storeWord(std::uint8_t* bytes, std::int16_t value) {
    const auto word = static_cast<std::uint16_t>(value);
    bytes[0] = static_cast<std::uint8_t>(word & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(word >> 8);
}

inline std::int16_t loadWord(const std::uint8_t* bytes) {
    return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
}
