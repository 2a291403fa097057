// A front end that records the screen of every timer tick, for videos of a run.
#pragma once

#include <cstdint>
#include <functional>

#include "emulated_pc/devices/vga_adapter.h"
#include "emulated_pc/frontend/front_end.h"

namespace pc {

// Hands the screen of every timer tick to a consumer, as a video recorder
// would see it: when the program first reads tick t + 1, the screen is what
// tick t showed. At the switch-off the current tick's screen follows, so the
// last frame is the machine's last screen. No user input; scripted input and
// the virtual clock drive the run as headless.
class FrameCaptureFrontEnd final : public FrontEnd {
public:
    // tick counts from 0; every tick gets exactly one call, in order. A
    // machine that never entered mode 13h shows a black screen.
    using FrameConsumer = std::function<void(const ScreenPicture& screen, std::int64_t tick)>;

    explicit FrameCaptureFrontEnd(FrameConsumer consumer) : consumer_(std::move(consumer)) {}

    void start(const FrontEndContext& context) override;
    void pollInput() override {}
    void tickRead(std::int32_t tick, std::uint64_t readsOfThisTick) override;
    void waitForInput(std::chrono::milliseconds) override {}
    bool takesUserInput() const override { return false; }
    void videoModeChanged() override {}
    void paletteChanged() override {}
    void stop() override;

private:
    void emitUpTo(std::int64_t lastTick);

    FrameConsumer consumer_;
    const VgaAdapter* screen_ = nullptr;
    const TickClock* clock_ = nullptr;
    std::int64_t nextTick_ = 0;
    ScreenPicture picture_{};
};

}  // namespace pc
