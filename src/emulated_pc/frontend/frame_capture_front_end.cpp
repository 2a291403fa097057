// Frames of every timer tick handed to a consumer.
#include "emulated_pc/frontend/frame_capture_front_end.h"

#include "emulated_pc/devices/tick_clock.h"

namespace pc {

// Turns the program's tick reads into one consumer call per tick: tickRead delivers the ticks
// before the new one, stop the current one, and nextTick_ prevents repeats and gaps.
void FrameCaptureFrontEnd::start(const FrontEndContext& context) {
    screen_ = &context.screen;
    clock_ = &context.clock;
}

void FrameCaptureFrontEnd::tickRead(std::int32_t tick, std::uint64_t readsOfThisTick) {
    if (readsOfThisTick == 1) emitUpTo(std::int64_t{tick} - 1);
}

void FrameCaptureFrontEnd::stop() {
    if (clock_ != nullptr) emitUpTo(clock_->current());
}

void FrameCaptureFrontEnd::emitUpTo(std::int64_t lastTick) {
    if (nextTick_ > lastTick) return;
    if (const auto shown = screen_->screenshotPicture()) {
        picture_ = *shown;
    } else {
        picture_ = ScreenPicture{};
    }
    // When reads jump from 3 to 7, ticks 3 to 6 all get this one picture.
    for (; nextTick_ <= lastTick; ++nextTick_) consumer_(picture_, nextTick_);
}

}  // namespace pc
