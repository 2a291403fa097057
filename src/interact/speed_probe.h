// The floating-point speed probe.
#pragma once

#include <cstdint>

// Times 1,310 conversions and multiplications against the timer tick:
// 1 when they took at most one tick, else 0.
std::int16_t probeFloatSpeed();
