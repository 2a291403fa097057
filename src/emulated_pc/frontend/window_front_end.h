// The front end in an SDL window: the screen shown, keyboard and mouse taken.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "emulated_pc/devices/vga_adapter.h"
#include "emulated_pc/frontend/front_end.h"
#include "emulated_pc/frontend/tick_wait_rest.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;
union SDL_Event;
struct SDL_KeyboardEvent;
struct SDL_MouseButtonEvent;
struct SDL_WindowEvent;

namespace pc {

// Whether SDL can open a window on the display the environment names; if so,
// SDL stays started for the window.
bool windowDisplayReachable();

// The screen in an SDL window, keyboard and mouse from the user. The mouse is
// captured while the window has the focus; Ctrl+F10 releases it, a click
// captures it again.
class WindowFrontEnd final : public FrontEnd {
public:
    // Throws ConfigurationError when SDL cannot reach the display.
    WindowFrontEnd();
    ~WindowFrontEnd() override;
    WindowFrontEnd(const WindowFrontEnd&) = delete;
    WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

    void start(const FrontEndContext& context) override;
    void pollInput() override;
    void tickRead(std::int32_t tick, std::uint64_t readsOfThisTick) override;
    void waitForInput(std::chrono::milliseconds timeout) override;
    bool takesUserInput() const override { return true; }
    void videoModeChanged() override { repaint_ = true; }
    void paletteChanged() override;
    void stop() override;

private:
    void handle(const SDL_Event& event);
    void handleWindowEvent(const SDL_WindowEvent& event);
    void handleKey(const SDL_KeyboardEvent& event);
    void handleButton(const SDL_MouseButtonEvent& event);
    void typeText(const char* text);
    void type(std::uint8_t byte);
    void typeExtended(std::uint8_t scanCode);
    void updateCapture();
    void toggleFullScreen();
    // Shows screen memory unless the window already shows the same.
    void present();
    void presentWhenDue();
    void waitForEventsUntil(std::chrono::steady_clock::time_point wake);

    const VgaAdapter* screen_ = nullptr;
    MachineInputs* inputs_ = nullptr;
    TickWaitRest rest_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool videoStarted_ = false;

    std::array<std::uint32_t, 256> colours_{};
    std::array<std::uint8_t, screenPixels> shown_{};
    bool repaint_ = true;
    std::chrono::steady_clock::time_point lastPresent_;
    std::chrono::steady_clock::time_point lastInput_;

    bool focused_ = false;
    bool captureWanted_ = true;
    bool captured_ = false;
    std::uint16_t buttons_ = 0;
};

}  // namespace pc
