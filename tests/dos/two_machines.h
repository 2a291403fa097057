// One case run twice: on the host build (headless, virtual clock) and on the
// DOS build in DOSBox, with the input of both made from one description, and
// what a controlling program sees of each run collected for comparison.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_files.h"

namespace testing_support {

// One scripted input event, in the viewer's terms.
struct InputEvent {
    enum class Kind { pointer, buttons, key };
    int tick;
    Kind kind;
    int a;      // pointer column, button word or key byte
    int b = 0;  // pointer row
};

struct MachineCase {
    std::string name;
    // Fills the drive root; called once for each machine.
    std::function<void(const std::filesystem::path&)> fillDrive;
    std::vector<std::string> arguments;
    // Below the drive root, "" for the root itself, '/' between names.
    std::string currentDirectory;
    std::vector<InputEvent> input;
    // Free memory for the program, image included, in KiB; 0 for all there is.
    int memoryKiB = 0;
    bool mouseResetFails = false;
};

struct ScreenPicture {
    Bytes pixels;                           // 320 x 200
    std::vector<std::uint8_t> palette8bit;  // 256 x red, green, blue
};

struct ObservedRun {
    int exitCode = -1;
    std::string out;
    std::vector<std::string> diagnostics;
    // Every file of the drive after the run: path in upper case -> bytes.
    std::map<std::string, Bytes> files;
    std::optional<ScreenPicture> screen;
    double seconds = 0;
};

ObservedRun runOnHost(const MachineCase& machineCase);
ObservedRun runInDosBox(const MachineCase& machineCase);

// Empty when DOSBox and the DOS build are there, else why they are not.
std::string dosBoxMissing();

}  // namespace testing_support
