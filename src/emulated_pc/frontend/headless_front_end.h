// The front end without a screen, for scripted runs and tests.
#pragma once

#include "emulated_pc/frontend/front_end.h"
#include "emulated_pc/frontend/tick_wait_rest.h"

namespace pc {

// No screen and no user input; the scripted input is the only input.
class HeadlessFrontEnd final : public FrontEnd {
public:
    void start(const FrontEndContext& context) override { rest_.start(context); }
    void pollInput() override {}
    void tickRead(std::int32_t tick, std::uint64_t readsOfThisTick) override;
    void waitForInput(std::chrono::milliseconds timeout) override;
    bool takesUserInput() const override { return false; }
    void videoModeChanged() override {}
    void paletteChanged() override {}
    void stop() override {}

private:
    TickWaitRest rest_;
};

}  // namespace pc
