// The instruction screen as mosaic-study's window shows it, written as the
// runner writes its screens, for the browser tests to compare the page with:
//   instruction-screen OUT.png INDEX COUNT INSTRUCTIONS
#include <iostream>
#include <string>

#include "study/trial_screens.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: instruction-screen OUT.png INDEX COUNT INSTRUCTIONS\n";
        return 2;
    }
    const study::Study study;
    study::Trial trial;
    trial.instructions = argv[4];
    study::writeScreenPng(argv[1], study::instructionScreen(study, trial, {std::stoi(argv[2]), std::stoi(argv[3])}));
    return 0;
}
