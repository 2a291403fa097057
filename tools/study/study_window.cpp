// The runner's SDL window with the 320 x 200 screens at a monitor's 4:3 shape.
#include "study/study_window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/child_process.h"
#include "study_model/study_file.h"
#include "study_model/trial_screens.h"

namespace study_runner {

using namespace study;
using namespace tool;
namespace {

// Three times 320 across but 3.6 times 200 down: the pixels are drawn taller than wide, which
// gives the 4:3 shape.
constexpr int windowWidth = 960;
constexpr int windowHeight = 720;
// Keys and clicks meant for the viewer's last moments do not start the next trial.
constexpr auto startGuard = std::chrono::milliseconds(500);
constexpr int wheelLines = 3;

// The lines a key moves the instructions by, or nothing for a key that does not scroll.
std::optional<int> scrollOfKey(SDL_Keycode key, const presentation::InstructionLines& lines) {
    switch (key) {
        case SDLK_UP:
            return -1;
        case SDLK_DOWN:
            return 1;
        case SDLK_PAGEUP:
            return -lines.perPage;
        case SDLK_PAGEDOWN:
            return lines.perPage;
        // Home and End move by the whole line count, which is at least as far as needed from any
        // position. They rely on scrollInstructions to stop at the first or last page.
        case SDLK_HOME:
            return -lines.count;
        case SDLK_END:
            return lines.count;
        default:
            return std::nullopt;
    }
}

bool isStartKey(SDL_Keycode key) { return key == SDLK_SPACE || key == SDLK_RETURN || key == SDLK_KP_ENTER; }

}  // namespace

// The window is shown only once its renderer is made: SDL may replace the
// window it first makes when it sets up drawing, and no one should see (or
// take the id of) a window that is about to go.
StudyWindow::StudyWindow() {
    window_ = SDL_CreateWindow("mosaic-study", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                               windowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    renderer_ = window_ ? SDL_CreateRenderer(window_, -1, 0) : nullptr;
    texture_ = renderer_ ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             presentation::ScreenImage::width, presentation::ScreenImage::height)
                         : nullptr;
    if (!texture_) {
        const std::string reason = SDL_GetError();
        release();
        throw StudyError("cannot open the study's window: " + reason);
    }
    SDL_RenderSetLogicalSize(renderer_, windowWidth, windowHeight);
    SDL_ShowWindow(window_);
}

StudyWindow::~StudyWindow() { release(); }

// Destroys in the reverse order of creation, since the texture belongs to the renderer and the
// renderer to the window. Clearing the pointers makes a second call harmless.
void StudyWindow::release() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

void StudyWindow::show(const presentation::ScreenImage& image) {
    // Without this, scroll keys would paint the old instructions over the new picture.
    instructions_.reset();
    draw(image);
}

void StudyWindow::showInstructions(const Study& study, const Trial& trial, presentation::TrialPosition position) {
    const std::string& text = instructionsFor(study, trial);
    // Keeps its own copy of the text, so later scrolling does not depend on the study or trial
    // still existing. The first line starts at 0.
    instructions_ = ShownInstructions{text, position, presentation::instructionLines(text)};
    draw(instructionScreen(study, trial, position));
}

void StudyWindow::scrollInstructions(int lines) {
    // Requires instructions to be on the screen; handlePending checks that before each call.
    ShownInstructions& shown = *instructions_;
    // With a last first line of 16, moving 14 down from 10 gives 24 and is held at 16. The inner
    // max keeps the upper bound from falling below 0, which std::clamp does not allow.
    const int first = std::clamp(shown.firstLine + lines, 0, std::max(0, shown.lines.lastFirstLine()));
    if (first != shown.firstLine) {
        shown.firstLine = first;
        draw(presentation::instructionScreen(shown.text, shown.position, first));
    }
}

// Turns palette indices into opaque 32-bit pixels: a colour of 8, 12, 28 becomes 0xFF080C1C.
void StudyWindow::draw(const presentation::ScreenImage& image) {
    const tool::Palette8& palette = screenPalette();
    std::vector<std::uint32_t> argb(image.pixels.size());
    for (std::size_t i = 0; i < argb.size(); ++i) {
        const std::size_t entry = image.pixels[i] * 3u;
        argb[i] = 0xFF000000u | (std::uint32_t{palette[entry]} << 16) | (std::uint32_t{palette[entry + 1]} << 8) |
                  palette[entry + 2];
    }
    // The last argument is the length of a row in bytes, four for each pixel.
    SDL_UpdateTexture(texture_, nullptr, argb.data(), presentation::ScreenImage::width * 4);
    present();
}

// Repaints from the texture, which still holds the last picture, so an uncovered or resized window
// needs no new conversion.
void StudyWindow::present() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

// Empties the whole event queue, so one call may both scroll and report a start. A close request
// is not returned but passed on through requestStop, whose count waitForStart watches.
bool StudyWindow::handlePending() {
    bool started = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            requestStop();
        } else if (event.type == SDL_WINDOWEVENT) {
            present();
        } else if (event.type == SDL_MOUSEWHEEL && instructions_) {
            // SDL counts a turn away from the user as positive, and a flipped wheel reports the
            // opposite sign. One notch away therefore moves the text by -3 lines, towards its
            // beginning.
            const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            scrollInstructions(-notches * wheelLines);
        } else if (event.type == SDL_KEYDOWN) {
            const SDL_Keycode key = event.key.keysym.sym;
            // While instructions are shown, a scroll key is taken here and does not start the
            // trial, even if the text fits on one page.
            const std::optional<int> lines = instructions_ ? scrollOfKey(key, instructions_->lines) : std::nullopt;
            if (lines) {
                scrollInstructions(*lines);
            } else {
                started = started || isStartKey(key) || !instructions_ || !instructions_->lines.scrolls();
            }
        } else if (event.type == SDL_MOUSEBUTTONDOWN) {
            started = true;
        }
    }
    return started;
}

bool StudyWindow::waitForStart() {
    SDL_RaiseWindow(window_);
    const auto shown = std::chrono::steady_clock::now();
    const int stopsBefore = stopRequests();
    setWaitingToStart(true);
    bool started = false;
    while (!started && stopRequests() == stopsBefore) {
        SDL_WaitEventTimeout(nullptr, 100);
        started = handlePending() && std::chrono::steady_clock::now() - shown > startGuard;
    }
    setWaitingToStart(false);
    return started;
}

// Ignores whether a start key or click came, while repainting and close requests still work.
void StudyWindow::pump() { handlePending(); }

}  // namespace study_runner
