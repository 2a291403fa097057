// The extended-precision evaluation and truncation that all of the viewer's
// real arithmetic follows.
#pragma once

#include <cstdint>

// Reals are evaluated with a 64-bit significand (long double on x86-64) and
// rounded to single precision only where a float is stored. A conversion to an
// integer truncates toward zero and keeps the low 16 bits.
using ExtendedReal = long double;

inline std::int16_t truncateToInt16(ExtendedReal value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(value)));
}
