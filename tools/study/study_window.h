#pragma once

#include <optional>
#include <string>

#include "presentation/study_screens.h"
#include "study_model/study_file.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace study_runner {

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
    // The trial's instruction screen, which the arrow keys, Page Up and Down,
    // Home, End and the mouse wheel scroll while waitForStart waits.
    void showInstructions(const study::Study& study, const study::Trial& trial, presentation::TrialPosition position);
    // Until a click or a key that starts the trial: any other than those that
    // scroll, but only Space or Enter when the instructions scroll; false
    // when a stop was requested instead.
    bool waitForStart();
    // Keeps the window answering while the viewer runs; its input is dropped.
    void pump();

private:
    void present();
    void release();
    // Handles window events; returns whether one of them starts the trial.
    bool handlePending();
    // Moves the instructions shown by lines (negative: up), within the text.
    void scrollInstructions(int lines);
    void draw(const presentation::ScreenImage& image);

    // The instructions on the screen, while they are.
    struct ShownInstructions {
        std::string text;
        presentation::TrialPosition position;
        presentation::InstructionLines lines;
        int firstLine = 0;
    };
    std::optional<ShownInstructions> instructions_;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

}  // namespace study_runner
