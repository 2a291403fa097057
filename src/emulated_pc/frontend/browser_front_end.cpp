// The front end in a web page.
#include "emulated_pc/frontend/browser_front_end.h"

#include <emscripten.h>

#include <algorithm>

#include "emulated_pc/devices/tick_clock.h"
#include "emulated_pc/devices/vga_dac.h"

namespace {

// The JavaScript inside EM_JS is no C++ to format.
// clang-format off
// The page's side: its object `mosaic` on the module holds the input queue
// and receives the screen. Each queued event is [kind, first, second].
EM_JS(int, pageTakeInput, (int* values), {
    const event = Module.mosaic.input.shift();
    if (event === undefined) return 0;
    HEAP32[values >> 2] = event[1] | 0;
    HEAP32[(values >> 2) + 1] = event[2] | 0;
    return event[0];
});

EM_JS(void, pageShowScreen, (const std::uint8_t* rgba, int length), {
    Module.mosaic.show(HEAPU8.subarray(rgba, rgba + length));
});

EM_JS(void, pageTakeFinalScreen, (const std::uint8_t* pixels, const std::uint8_t* dac), {
    Module.mosaic.finalScreen = pixels === 0 ? null : {
        pixels: HEAPU8.slice(pixels, pixels + 64000),
        dac: HEAPU8.slice(dac, dac + 768)
    };
});

EM_JS(void, pageNoteTickDelay, (double microseconds), { Module.mosaic.tickDelays.push(microseconds); });

EM_JS(int, pageStartScreen, (std::uint8_t* pixels, std::uint8_t* dac), {
    const screen = Module.mosaic.startScreen;
    if (!screen) return 0;
    HEAPU8.set(screen.pixels.subarray(0, 64000), pixels);
    HEAPU8.set(screen.dac.subarray(0, 768), dac);
    return 1;
});

// clang-format on

enum InputKind { noInput = 0, keyInput = 1, motionInput = 2, buttonsInput = 3, stopInput = 4 };

// A program that never waits for a tick still gives the page a turn this often.
constexpr auto frameInterval = std::chrono::milliseconds(16);

}  // namespace

namespace pc {

std::optional<ScreenPicture> startScreenFromPage() {
    ScreenPicture picture;
    if (pageStartScreen(picture.pixels.data(), picture.dac.data()) == 0) return std::nullopt;
    for (auto& value : picture.dac) value = static_cast<std::uint8_t>(value & 0x3F);
    return picture;
}

void BrowserFrontEnd::start(const FrontEndContext& context) {
    screen_ = &context.screen;
    inputs_ = &context.inputs;
    clock_ = context.clock.isVirtual() ? nullptr : &context.clock;
    rest_.start(context);
    lastYield_ = std::chrono::steady_clock::now();
    present();
}

void BrowserFrontEnd::pollInput() {
    int values[2] = {0, 0};
    for (int kind = pageTakeInput(values); kind != noInput; kind = pageTakeInput(values)) {
        if (!userInput_) continue;
        switch (kind) {
            case keyInput:
                inputs_->keyTyped(static_cast<std::uint8_t>(values[0]));
                break;
            case motionInput:
                inputs_->mouseMoved(values[0], values[1]);
                break;
            case buttonsInput:
                inputs_->buttonsChanged(static_cast<std::uint16_t>(values[0]));
                break;
            case stopInput:
                inputs_->stopRequested();
                break;
            default:
                break;
        }
    }
}

void BrowserFrontEnd::tickRead(std::int32_t tick, std::uint64_t readsOfThisTick) {
    noteTickDelay(tick, readsOfThisTick);
    if (const auto wake = rest_.wakeTime(tick, readsOfThisTick)) {
        // The program's turn is drawn; show it before the program waits.
        present();
        restedOnTick_ = tick;
        yieldFor(*wake - std::chrono::steady_clock::now());
    } else if (std::chrono::steady_clock::now() - lastYield_ >= frameInterval) {
        present();
        yieldFor(std::chrono::steady_clock::duration::zero());
    }
}

void BrowserFrontEnd::waitForInput(std::chrono::milliseconds timeout) {
    present();
    yieldFor(timeout);
}

void BrowserFrontEnd::stop() {
    if (stopped_ || screen_ == nullptr) return;
    stopped_ = true;
    present();
    const auto picture = screen_->screenshotPicture();
    pageTakeFinalScreen(picture ? picture->pixels.data() : nullptr, picture ? picture->dac.data() : nullptr);
}

// Whole milliseconds, rounded down: the browser's timers wake late rather
// than early, and the program spins what is left of the wait.
void BrowserFrontEnd::yieldFor(std::chrono::steady_clock::duration pause) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(pause).count();
    emscripten_sleep(static_cast<unsigned>(std::max<long long>(milliseconds, 0)));
    lastYield_ = std::chrono::steady_clock::now();
}

// How late the program sees a tick it slept for: the moment of its first
// read of the new count against the moment the count was reached.
void BrowserFrontEnd::noteTickDelay(std::int32_t tick, std::uint64_t readsOfThisTick) {
    if (clock_ == nullptr || readsOfThisTick != 1 || !restedOnTick_ || tick != *restedOnTick_ + 1) return;
    restedOnTick_.reset();
    const auto late = std::chrono::steady_clock::now() - clock_->reachedAt(tick);
    pageNoteTickDelay(static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(late).count()));
}

void BrowserFrontEnd::present() {
    const std::uint8_t* memory = screen_->memory();
    if (!repaint_ && std::equal(shown_.begin(), shown_.end(), memory)) return;
    repaint_ = false;
    std::copy_n(memory, shown_.size(), shown_.begin());
    const bool graphics = screen_->mode() == VgaAdapter::graphicsMode;
    const DacRegisters& dac = screen_->dac().registers();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const std::size_t entry = std::size_t{shown_[i]} * 3;
        std::uint8_t* pixel = rgba_.data() + i * 4;
        pixel[0] = graphics ? dacToEightBits(dac[entry]) : 0;
        pixel[1] = graphics ? dacToEightBits(dac[entry + 1]) : 0;
        pixel[2] = graphics ? dacToEightBits(dac[entry + 2]) : 0;
        pixel[3] = 0xFF;
    }
    pageShowScreen(rgba_.data(), static_cast<int>(rgba_.size()));
}

}  // namespace pc
