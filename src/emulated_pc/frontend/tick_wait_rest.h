// Lets a program that waits for the next tick sleep instead of spinning.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "emulated_pc/frontend/front_end.h"

namespace pc {

// A program waiting for the next tick reads the clock in a loop. Once it has
// read one value several times in a row it is put to sleep until the moment
// the real clock moves on, taken from the clock itself (so that lateness in
// waking never adds up from tick to tick), and its next read sees the new
// tick without a host core spinning meanwhile. Two reads around a timed
// batch are never enough.
class TickWaitRest {
public:
    void start(const FrontEndContext& context);
    // When to wake the program after this read; nothing when it should go on
    // reading: not yet waiting, the virtual clock, resting turned off, or the
    // tick is too close.
    std::optional<std::chrono::steady_clock::time_point> wakeTime(std::int32_t tick,
                                                                  std::uint64_t readsOfThisTick) const;

private:
    const TickClock* realClock_ = nullptr;
};

}  // namespace pc
