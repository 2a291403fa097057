#include "emulated_pc/frontend/headless_front_end.h"

#include <thread>

namespace pc {

void HeadlessFrontEnd::start(const FrontEndContext& context) { realClock_ = context.realClock; }

void HeadlessFrontEnd::tickRead(std::int32_t, std::uint64_t readsOfThisTick) {
    // A program polling the real clock for the next tick would otherwise keep a
    // host core busy for the whole 55 ms; the virtual clock moves only on reads.
    constexpr std::uint64_t readsBeforeResting = 64;
    if (realClock_ && readsOfThisTick > readsBeforeResting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HeadlessFrontEnd::waitForInput(std::chrono::milliseconds timeout) { std::this_thread::sleep_for(timeout); }

}  // namespace pc
