#pragma once

#include "presentation/screen_image.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace study {

// The runner's own window: it shows the instructions before each trial and
// stays open beneath the viewer's window, so that no empty desktop shows
// between trials. Closing it is a stop request.
class StudyWindow {
public:
    // Needs SDL started on a reachable display (pc::windowDisplayReachable).
    StudyWindow();
    ~StudyWindow();
    StudyWindow(const StudyWindow&) = delete;
    StudyWindow& operator=(const StudyWindow&) = delete;

    void show(const presentation::ScreenImage& image);
    // Until a click or a key; false when a stop was requested instead.
    bool waitForStart();
    // Keeps the window answering while the viewer runs; its input is dropped.
    void pump();

private:
    void present();
    void release();
    // Handles window events; returns whether the event was a key or click.
    bool handlePending();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

}  // namespace study
