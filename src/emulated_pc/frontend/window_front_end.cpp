// The front end in an SDL window.
#include "emulated_pc/frontend/window_front_end.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "emulated_pc/devices/vga_dac.h"
#include "emulated_pc/harness/machine_config.h"

namespace pc {

namespace {

constexpr int screenWidth = 320;
constexpr int screenHeight = 200;
// A monitor shows the 320 x 200 mode at 4:3, its pixels 1.2 times taller than wide.
constexpr int shapeWidth = 4;
constexpr int shapeHeight = 3;
constexpr int defaultWidth = 960;
constexpr int defaultHeight = 720;
constexpr auto frameInterval = std::chrono::milliseconds(16);
// A program waiting for the next tick reads the clock in a loop, and each read
// asks for input: the X connection is asked at most this often, which no
// person's input can tell from asking every time.
constexpr auto inputInterval = std::chrono::milliseconds(1);
constexpr std::uint32_t black = 0xFF000000;

const char* const capturedTitle = "mosaic \u2014 Ctrl+F10 releases the mouse";
const char* const releasedTitle = "mosaic \u2014 click to capture the mouse";

bool startVideo() {
    // SDL's own Ctrl+C and SIGTERM handlers would end the run as a window
    // close does; the machine's handlers put Esc into the keyboard buffer.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only the display the environment names, never a console's frame buffer;
    // SDL_VIDEODRIVER, when set, still decides.
    const char* x11Display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. The hint has to be in place before SDL_Init, which picks
    // the video driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11Display != nullptr && *x11Display != '\0' ? "x11" : "wayland");
    return SDL_Init(SDL_INIT_VIDEO) == 0;
}

// The largest 4:3 rectangle centred in the window; the rest stays black.
SDL_Rect monitorShape(int width, int height) {
    SDL_Rect shape{0, 0, width, height};
    // Compares the two ratios by cross-multiplying, which avoids rounding. For 1920 x 1080, 5760 >
    // 4320 means too wide: the width becomes 1440, with bars of 240 left and right. For 800 x 800,
    // 2400 is not above 3200: the height becomes 600, with bars of 100 above and below.
    if (width * shapeHeight > height * shapeWidth) {
        shape.w = height * shapeWidth / shapeHeight;
    } else {
        shape.h = width * shapeHeight / shapeWidth;
    }
    shape.x = (width - shape.w) / 2;
    shape.y = (height - shape.h) / 2;
    return shape;
}

struct KeyCode {
    SDL_Scancode key;
    std::uint8_t code;
};

// Keys that type one control byte. typeText() drops bytes below 0x20, so these keys reach the
// program through this table alone and are not typed twice.
constexpr KeyCode consoleKeys[] = {
    {SDL_SCANCODE_RETURN, 13},   {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9},
};

// The PC scan codes that DOS delivers after a 0; F11 is taken for full screen.
constexpr KeyCode extendedKeys[] = {
    {SDL_SCANCODE_F1, 0x3B},       {SDL_SCANCODE_F2, 0x3C},     {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},       {SDL_SCANCODE_F5, 0x3F},     {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},       {SDL_SCANCODE_F8, 0x42},     {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},      {SDL_SCANCODE_F12, 0x86},    {SDL_SCANCODE_HOME, 0x47},
    {SDL_SCANCODE_UP, 0x48},       {SDL_SCANCODE_PAGEUP, 0x49}, {SDL_SCANCODE_LEFT, 0x4B},
    {SDL_SCANCODE_RIGHT, 0x4D},    {SDL_SCANCODE_END, 0x4F},    {SDL_SCANCODE_DOWN, 0x50},
    {SDL_SCANCODE_PAGEDOWN, 0x51}, {SDL_SCANCODE_INSERT, 0x52}, {SDL_SCANCODE_DELETE, 0x53},
};

// The keypad while Num Lock is off; with it on, its keys type digits.
constexpr KeyCode keypadCursorKeys[] = {
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48},      {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_1, 0x4F},      {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
};

// A linear search; the array's size is deduced, so tables of different lengths share this code.
// The result is empty when the key is not in the table, which lets handleKey() try the next one.
template <std::size_t size>
std::optional<std::uint8_t> codeOf(SDL_Scancode key, const KeyCode (&table)[size]) {
    const auto found =
        std::find_if(std::begin(table), std::end(table), [key](const KeyCode& k) { return k.key == key; });
    if (found == std::end(table)) return std::nullopt;
    return found->code;
}

}  // namespace

// A display that answers stays connected for the window that follows: an X
// server whose last client leaves resets and refuses connections meanwhile.
bool windowDisplayReachable() {
    // SDL stays initialised on success and the constructor initialises it again. One SDL_Quit is
    // enough for both, as it shuts down all subsystems whatever their count.
    if (startVideo()) return true;
    SDL_Quit();
    return false;
}

WindowFrontEnd::WindowFrontEnd() {
    if (!startVideo()) {
        // The text is copied before SDL_Quit, because SDL_GetError returns a pointer into SDL's
        // own storage. The destructor does not run when a constructor throws, so SDL has to be
        // shut down here.
        const std::string problem = SDL_GetError();
        SDL_Quit();
        throw ConfigurationError("MOSAIC_DISPLAY: no display for a window: " + problem);
    }
    videoStarted_ = true;
}

WindowFrontEnd::~WindowFrontEnd() { stop(); }

// Keeps pointers to the context's screen and inputs, so both must outlive the use of this front
// end. When opening the window fails, the exception leaves whatever was created in the members,
// and stop() releases it, at the latest from the destructor.
void WindowFrontEnd::start(const FrontEndContext& context) {
    screen_ = &context.screen;
    inputs_ = &context.inputs;
    rest_.start(context);
    // SDL reads this hint when a texture is created, so it must be set before the texture below.
    // Nearest sampling keeps the enlarged pixels sharp.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window_ = SDL_CreateWindow(releasedTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, defaultWidth,
                               defaultHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    // Each step runs only if the one before it succeeded, so the single test of texture_ below
    // covers window, renderer and texture.
    if (renderer_ != nullptr) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screenWidth,
                                     screenHeight);
    }
    if (texture_ == nullptr)
        throw ConfigurationError(std::string("MOSAIC_DISPLAY: cannot open a window: ") + SDL_GetError());
    // The smallest window is 320 x 240: one host pixel per column, with the height that 4:3 asks
    // for.
    SDL_SetWindowMinimumSize(window_, screenWidth, screenWidth * shapeHeight / shapeWidth);
    SDL_StartTextInput();
    // Fills the colour table from the DAC before the first drawing; without it the colours would
    // still be zero.
    paletteChanged();
    present();
}

void WindowFrontEnd::pollInput() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastInput_ >= inputInterval) {
        lastInput_ = now;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) handle(event);
    }
    presentWhenDue();
}

void WindowFrontEnd::tickRead(std::int32_t tick, std::uint64_t readsOfThisTick) {
    if (const auto wake = rest_.wakeTime(tick, readsOfThisTick)) {
        // The program's turn is drawn; show it before the program sleeps.
        present();
        waitForEventsUntil(*wake);
    }
}

// Sleeps on the X connection, handling what arrives, until the time. SDL
// waits in whole milliseconds: the wait is rounded up, so that it ends at the
// time or after it, never before it with a spin to follow.
void WindowFrontEnd::waitForEventsUntil(std::chrono::steady_clock::time_point wake) {
    for (auto now = std::chrono::steady_clock::now(); now < wake; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(left.count())) != 0) handle(event);
    }
}

// Blocks until one event arrives or the timeout ends. The event that ended the wait has already
// left the queue, so it is handled here; pollInput() then takes the rest and draws if a frame is
// due.
void WindowFrontEnd::waitForInput(std::chrono::milliseconds timeout) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(timeout.count())) != 0) handle(event);
    pollInput();
}

// Each colour takes three neighbouring DAC registers, red, green and blue: colour 5 uses registers
// 15, 16 and 17. They are packed as ARGB to match the texture's format.
void WindowFrontEnd::paletteChanged() {
    const DacRegisters& dac = screen_->dac().registers();
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        colours_[i] = black | std::uint32_t{dacToEightBits(dac[i * 3])} << 16 |
                      std::uint32_t{dacToEightBits(dac[i * 3 + 1])} << 8 | dacToEightBits(dac[i * 3 + 2]);
    }
    // A palette change leaves screen memory as it was, so present() would see no difference
    // without this flag.
    repaint_ = true;
}

// May be called more than once: the pointers and the flag are cleared, so the destructor's call
// after an explicit stop() does nothing. The texture goes before its renderer, the renderer before
// its window, and SDL itself last.
void WindowFrontEnd::stop() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (videoStarted_) SDL_Quit();
    videoStarted_ = false;
}

void WindowFrontEnd::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            inputs_->stopRequested();
            break;
        case SDL_WINDOWEVENT:
            handleWindowEvent(event.window);
            break;
        case SDL_KEYDOWN:
            handleKey(event.key);
            break;
        case SDL_TEXTINPUT:
            typeText(event.text.text);
            break;
        case SDL_MOUSEMOTION:
            // One host pixel of motion is one mickey.
            if (captured_) inputs_->mouseMoved(event.motion.xrel, event.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            handleButton(event.button);
            break;
        default:
            break;
    }
}

void WindowFrontEnd::handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // captureWanted_ is left alone here, so a mouse captured before the focus was lost is
            // captured again when it returns.
            focused_ = event.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            updateCapture();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // The window's contents or size changed while screen memory may not have, so the next
            // present() must draw anyway.
            repaint_ = true;
            break;
        default:
            break;
    }
}

// The order of the tests matters: Alt+Enter must be caught before Enter types 13, Ctrl+F10 before
// F10 types its scan code, and Ctrl+C before the other Ctrl letters. Printable keys fall through
// all of them and arrive as SDL_TEXTINPUT instead. Scan codes name a key's position, while symbol
// follows the keyboard layout, so the Ctrl letters are the ones the user's layout shows.
void WindowFrontEnd::handleKey(const SDL_KeyboardEvent& event) {
    const SDL_Scancode key = event.keysym.scancode;
    const SDL_Keycode symbol = event.keysym.sym;
    const bool control = (event.keysym.mod & KMOD_CTRL) != 0;
    const bool alt = (event.keysym.mod & KMOD_ALT) != 0;
    if (key == SDL_SCANCODE_F11 || (alt && (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER))) {
        // Auto-repeat is ignored, or a held key would flip the window back and forth.
        if (event.repeat == 0) toggleFullScreen();
    } else if (control && key == SDL_SCANCODE_F10) {
        captureWanted_ = false;
        updateCapture();
    } else if (control && symbol == SDLK_c) {
        // As Ctrl+C in the terminal: the program gets Esc, then is switched off.
        if (event.repeat == 0) inputs_->stopRequested();
    } else if (control && symbol >= SDLK_a && symbol <= SDLK_z) {
        // Letters map to 1 through 26: Ctrl+A types 1 and Ctrl+Z types 26. Ctrl+C, which would be
        // 3, has been taken above.
        type(static_cast<std::uint8_t>(symbol - SDLK_a + 1));
    } else if (const auto byte = codeOf(key, consoleKeys)) {
        type(*byte);
    } else if (const auto scanCode = codeOf(key, extendedKeys)) {
        typeExtended(*scanCode);
    } else if ((event.keysym.mod & KMOD_NUM) == 0) {
        if (const auto keypadCode = codeOf(key, keypadCursorKeys)) typeExtended(*keypadCode);
    }
}

// The console has no code page here: characters beyond ASCII are dropped.
void WindowFrontEnd::typeText(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        // The cast matters where char is signed, as UTF-8 bytes from 0x80 up would otherwise be
        // negative. A two-byte character such as 0xC3 0xA9 is dropped whole, since both bytes lie
        // outside the range.
        const auto byte = static_cast<std::uint8_t>(*c);
        if (byte >= 0x20 && byte < 0x7F) type(byte);
    }
}

void WindowFrontEnd::type(std::uint8_t byte) { inputs_->keyTyped(byte); }

// The two bytes must follow each other directly: the 0 marks the next byte as a scan code. The up
// arrow types 0, then 0x48, which alone would read as the letter H.
void WindowFrontEnd::typeExtended(std::uint8_t scanCode) {
    type(0);
    type(scanCode);
}

void WindowFrontEnd::handleButton(const SDL_MouseButtonEvent& event) {
    // Bit 0 is the left button and bit 1 the right; other buttons give 0 and are ignored, even for
    // capturing.
    const std::uint16_t bit = event.button == SDL_BUTTON_LEFT ? 1 : event.button == SDL_BUTTON_RIGHT ? 2 : 0;
    if (bit == 0) return;
    if (!captured_) {
        // The click that captures the mouse is not the program's.
        if (event.type == SDL_MOUSEBUTTONDOWN) {
            captureWanted_ = true;
            updateCapture();
        }
        return;
    }
    // Keeps the state of both buttons in one mask: left pressed gives 1, right pressed as well
    // gives 3, left released leaves 2.
    const auto buttons =
        static_cast<std::uint16_t>(event.type == SDL_MOUSEBUTTONDOWN ? buttons_ | bit : buttons_ & ~bit);
    // The release of the click that captured the mouse ends here: its press was never recorded, so
    // clearing its bit changes nothing and the program hears of neither.
    if (buttons == buttons_) return;
    buttons_ = buttons;
    inputs_->buttonsChanged(buttons_);
}

// Brings the real capture into line with the wish and the focus, and must be called after either
// changes. captureWanted_ starts out true, so the first focus captures the mouse without a click.
void WindowFrontEnd::updateCapture() {
    const bool capture = captureWanted_ && focused_;
    if (capture == captured_) return;
    captured_ = capture;
    SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowTitle(window_, capture ? capturedTitle : releasedTitle);
    // A button held when the mouse goes is let go, as no release will come.
    if (!capture && buttons_ != 0) {
        buttons_ = 0;
        inputs_->buttonsChanged(0);
    }
}

void WindowFrontEnd::toggleFullScreen() {
    const bool fullScreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, fullScreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    repaint_ = true;
}

void WindowFrontEnd::presentWhenDue() {
    if (std::chrono::steady_clock::now() - lastPresent_ >= frameInterval) present();
}

void WindowFrontEnd::present() {
    // Set even when nothing needs drawing, so that the comparison of screen memory is also held to
    // the frame interval.
    lastPresent_ = std::chrono::steady_clock::now();
    const std::uint8_t* memory = screen_->memory();
    if (!repaint_ && std::equal(shown_.begin(), shown_.end(), memory)) return;
    void* pixels = nullptr;
    int pitch = 0;
    // On failure repaint_ and shown_ are still untouched, so the next call tries again.
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    repaint_ = false;
    // The picture is drawn from this copy, so shown_ holds exactly the bytes that the window was
    // given.
    std::copy_n(memory, shown_.size(), shown_.begin());
    // In any other mode the picture is plain black; screen memory is not interpreted as text.
    const bool graphics = screen_->mode() == VgaAdapter::graphicsMode;
    for (int y = 0; y < screenHeight; ++y) {
        // The pitch is in bytes and may exceed the 1280 that 320 pixels take, so rows are found by
        // byte offset.
        auto* row = static_cast<std::uint32_t*>(static_cast<void*>(static_cast<std::uint8_t*>(pixels) + y * pitch));
        const std::uint8_t* source = shown_.data() + y * screenWidth;
        for (int x = 0; x < screenWidth; ++x) row[x] = graphics ? colours_[source[x]] : black;
    }
    SDL_UnlockTexture(texture_);
    int width = 0;
    int height = 0;
    // Asks for the renderer's size in real pixels, which on a high-DPI display can be larger than
    // the window's size.
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect shape = monitorShape(width, height);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // Clears the whole output, which paints the bars beside the 4:3 picture.
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &shape);
    SDL_RenderPresent(renderer_);
}

}  // namespace pc
