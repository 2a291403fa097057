// The length of the BIOS timer tick: a fact of the PC, the same on every
// machine the viewer runs on and for every tool that reads its tick counts.
#pragma once

#include <cstdint>

namespace pc {

// A tick is 65,536 cycles of the 1,193,182 Hz timer (about 54.9 ms).
constexpr std::int64_t timerHertz = 1193182;
constexpr std::int64_t timerCyclesPerTick = 65536;

}  // namespace pc
