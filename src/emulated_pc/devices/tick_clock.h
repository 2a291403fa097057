// The BIOS timer tick, on the real clock or on a virtual one.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/timer_tick.h"

namespace pc {

// The BIOS timer tick count as the program sees it.
class TickClock {
public:
    // Whole ticks of 65,536 / 1,193,182 s since construction.
    static TickClock real();
    // The n-th read returns floor((n - 1) * step); step in millionths of a tick.
    static TickClock virtualTicks(std::int64_t stepMillionths);

    bool isVirtual() const { return virtual_; }
    // One read by the program.
    std::int64_t read();
    // The count now, without reading: for the virtual clock the value of the
    // last read, 0 before the first.
    std::int64_t current() const;
    // Real clock only: the moment the count reaches tick.
    std::chrono::steady_clock::time_point reachedAt(std::int64_t tick) const;
    // Virtual clock only: the value of the first read at or after the next one
    // that returns at least target, as if the program had read until then.
    std::int64_t readUntil(std::int64_t target);

private:
    TickClock(bool isVirtualClock, std::int64_t stepMillionths);
    std::int64_t valueOfRead(std::int64_t read) const;

    bool virtual_;
    std::int64_t stepWhole_;
    std::int64_t stepMillionths_;  // the part below one tick
    std::int64_t reads_ = 0;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace pc
