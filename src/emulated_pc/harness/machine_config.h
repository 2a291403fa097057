// The machine's configuration, read from the MOSAIC_ environment variables.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulated_pc/devices/mouse_driver.h"

namespace pc {

enum class DisplayKind { headless, window };
enum class ClockKind { real, virtualTicks };

// What the emulated machine is built from. The defaults are those of an empty
// environment in a build without a window.
struct MachineConfig {
    DisplayKind display = DisplayKind::headless;
    ClockKind clock = ClockKind::virtualTicks;
    // Ticks added by each read of the virtual clock, in millionths of a tick.
    std::int64_t clockStepMillionths = 1000;
    std::string scriptPath;  // empty: no scripted input
    std::int64_t maxTicks = 200000;
    // When the tick count reaches it, a stop request as Ctrl+C makes: the
    // controlling program's time limit on the machine's own clock.
    std::optional<std::int64_t> stopTicks;
    std::string tracePath;       // empty: no trace
    std::string screenshotPath;  // empty: no screenshot at the end
    // Unset: 03h, or 13h when a start screen is given.
    std::optional<std::uint8_t> videoMode;
    std::string screenPath;  // empty: a blank screen at start
    MousePresence mouse = MousePresence::present;
    std::string driveDirectory;  // empty: the start directory
    std::string startDirectory;  // empty: the process's working directory
    bool quiet = false;
    std::int64_t memoryBytes = 589824;
    // Whether a program waiting for the next tick of the real clock sleeps.
    bool idleSleep = true;
    // In the keyboard buffer before the program starts: characters, and
    // extended keys as 0 and the scan code.
    std::vector<std::uint8_t> startKeys;
};

// A value the machine cannot be built from; the message names the variable.
class ConfigurationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value of a MOSAIC_ variable, or nothing when it is unset.
using VariableLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Reads and checks the form of every MOSAIC_ variable; an empty value counts as
// unset. Without MOSAIC_DISPLAY the display is a window when windowReachable
// says one can be opened, asked only then. Whether files exist and fit, and
// whether this build has the display, is checked when the machine is built
// (machine_config_checks.h).
MachineConfig readMachineConfig(const VariableLookup& lookup, const std::function<bool()>& windowReachable);
std::optional<std::string> environmentVariable(const std::string& name);

// The forms of the numeric values; nothing when the text does not have the form.
std::optional<std::int64_t> parseWholeNumber(const std::string& text, std::int64_t maximum);
// One or two hex digits.
std::optional<std::uint8_t> parseHexByte(const std::string& text);

}  // namespace pc
