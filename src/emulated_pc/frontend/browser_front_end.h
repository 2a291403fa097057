// The front end in a web page: the screen on a canvas, keyboard and mouse
// from the page, the program's waits handed back to the browser.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "emulated_pc/devices/vga_adapter.h"
#include "emulated_pc/frontend/front_end.h"
#include "emulated_pc/frontend/tick_wait_rest.h"

namespace pc {

// The controlling program's screen as the page hands it over: 64,000 indices
// and 768 six-bit DAC values; nothing when the page gives none.
std::optional<ScreenPicture> startScreenFromPage();

// The screen in the page's canvas. The page queues the user's input (console
// bytes, pointer-lock motion in mickeys, buttons); the program takes it at
// its polls. Every wait for the next tick, and every frame of a program that
// does not wait, returns control to the browser, so the page stays live and
// a still view leaves the processor idle. Built for a scripted run it takes
// no user input, as the headless front end, so that a run gives the same
// bytes as there.
class BrowserFrontEnd final : public FrontEnd {
public:
    explicit BrowserFrontEnd(bool userInput) : userInput_(userInput) {}

    void start(const FrontEndContext& context) override;
    void pollInput() override;
    void tickRead(std::int32_t tick, std::uint64_t readsOfThisTick) override;
    void waitForInput(std::chrono::milliseconds timeout) override;
    bool takesUserInput() const override { return userInput_; }
    void videoModeChanged() override { repaint_ = true; }
    void paletteChanged() override { repaint_ = true; }
    // Shows the last screen and hands the page the final picture.
    void stop() override;

private:
    // Shows screen memory unless the canvas already shows the same.
    void present();
    void yieldFor(std::chrono::steady_clock::duration pause);
    void noteTickDelay(std::int32_t tick, std::uint64_t readsOfThisTick);

    bool userInput_;
    const VgaAdapter* screen_ = nullptr;
    MachineInputs* inputs_ = nullptr;
    const TickClock* clock_ = nullptr;
    TickWaitRest rest_;
    bool stopped_ = false;

    std::array<std::uint8_t, screenPixels> shown_{};
    std::array<std::uint8_t, screenPixels * 4> rgba_{};
    bool repaint_ = true;
    std::chrono::steady_clock::time_point lastYield_;
    std::optional<std::int32_t> restedOnTick_;
};

}  // namespace pc
