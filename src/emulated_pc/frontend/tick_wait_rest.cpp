// Sleep for a program that waits for the next tick.
#include "emulated_pc/frontend/tick_wait_rest.h"

#include "emulated_pc/devices/tick_clock.h"

namespace pc {

namespace {

constexpr std::uint64_t readsOfAWait = 4;

}  // namespace

void TickWaitRest::start(const FrontEndContext& context) {
    realClock_ = context.restWhileWaiting && !context.clock.isVirtual() ? &context.clock : nullptr;
}

std::optional<std::chrono::steady_clock::time_point> TickWaitRest::wakeTime(std::int32_t tick,
                                                                            std::uint64_t readsOfThisTick) const {
    if (realClock_ == nullptr || readsOfThisTick < readsOfAWait) return std::nullopt;
    const auto wake = realClock_->reachedAt(std::int64_t{tick} + 1);
    if (wake <= std::chrono::steady_clock::now()) return std::nullopt;
    return wake;
}

}  // namespace pc
