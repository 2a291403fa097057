// The front end without a screen.
#include "emulated_pc/frontend/headless_front_end.h"

#include <thread>

namespace pc {

void HeadlessFrontEnd::tickRead(std::int32_t tick, std::uint64_t readsOfThisTick) {
    if (const auto wake = rest_.wakeTime(tick, readsOfThisTick)) std::this_thread::sleep_until(*wake);
}

void HeadlessFrontEnd::waitForInput(std::chrono::milliseconds timeout) { std::this_thread::sleep_for(timeout); }

}  // namespace pc
