// The instruction screen as mosaic-study's window shows it, written as the
// runner writes its screens, for the browser tests to compare the page with:
// scrolled to line FIRST_LINE (default 0):
//   instruction-screen OUT.png INDEX COUNT INSTRUCTIONS [FIRST_LINE]
#include <iostream>
#include <string>

#include "presentation/study_screens.h"
#include "study_model/trial_screens.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: instruction-screen OUT.png INDEX COUNT INSTRUCTIONS [FIRST_LINE]\n";
        return 2;
    }
    const presentation::TrialPosition position{std::stoi(argv[2]), std::stoi(argv[3])};
    study::writeScreenPng(argv[1],
                          presentation::instructionScreen(argv[4], position, argc == 6 ? std::stoi(argv[5]) : 0));
    return 0;
}
