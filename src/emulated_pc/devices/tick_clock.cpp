// The BIOS timer tick.
#include "emulated_pc/devices/tick_clock.h"

#include <algorithm>
#include <stdexcept>

namespace pc {

namespace {

constexpr std::int64_t millionthsPerTick = 1000000;
// A tick lasts tickLengthTimesHertz / timerHertz microseconds.
constexpr std::int64_t tickLengthTimesHertz = timerCyclesPerTick * 1000000;

}  // namespace

TickClock::TickClock(bool isVirtualClock, std::int64_t stepMillionths)
    : virtual_(isVirtualClock),
      stepWhole_(stepMillionths / millionthsPerTick),
      stepMillionths_(stepMillionths % millionthsPerTick),
      start_(std::chrono::steady_clock::now()) {}

TickClock TickClock::real() { return TickClock(false, 0); }

TickClock TickClock::virtualTicks(std::int64_t stepMillionths) {
    if (stepMillionths <= 0) throw std::invalid_argument("the clock step must be more than 0");
    return TickClock(true, stepMillionths);
}

// Split into whole and millionth parts so that no product overflows before the
// count passes any tick number the machine runs to.
std::int64_t TickClock::valueOfRead(std::int64_t read) const {
    const std::int64_t previous = read - 1;
    return previous * stepWhole_ + previous * stepMillionths_ / millionthsPerTick;
}

std::int64_t TickClock::read() {
    if (!virtual_) return current();
    ++reads_;
    return valueOfRead(reads_);
}

std::int64_t TickClock::current() const {
    if (virtual_) return reads_ == 0 ? 0 : valueOfRead(reads_);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    return elapsed.count() * timerHertz / tickLengthTimesHertz;
}

// The first whole microsecond at which current() gives tick; split at multiples
// of timerHertz ticks so that no product overflows for any 32-bit count.
std::chrono::steady_clock::time_point TickClock::reachedAt(std::int64_t tick) const {
    const std::int64_t groups = tick / timerHertz;  // of 65,536 s each
    const std::int64_t rest = tick % timerHertz;
    const std::int64_t microseconds =
        groups * tickLengthTimesHertz + (rest * tickLengthTimesHertz + timerHertz - 1) / timerHertz;
    return start_ + std::chrono::microseconds(microseconds);
}

std::int64_t TickClock::readUntil(std::int64_t target) {
    const std::int64_t step = stepWhole_ * millionthsPerTick + stepMillionths_;
    const std::int64_t readsBefore = (target * millionthsPerTick + step - 1) / step;
    reads_ = std::max(reads_ + 1, readsBefore + 1);
    return valueOfRead(reads_);
}

}  // namespace pc
