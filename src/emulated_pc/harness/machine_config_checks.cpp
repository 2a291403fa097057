// Checking the MOSAIC_ settings against the machine's parts and the host's
// files, so that a value that cannot work, or a picture or a trace that would
// be lost at the end, stops the run before the program starts.
#include "emulated_pc/harness/machine_config_checks.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "emulated_pc/harness/screenshot.h"

namespace pc {

// Turns the settings of a MachineConfig into checked values and built parts such as the clock, the
// drive and the script player. The functions share no state and do not call for an order among
// themselves. Those that build parts catch the part's own exception and throw it again as a
// ConfigurationError with the variable's name in front. Number ranges are tested here as well as
// in parsing, so a configuration filled in by other means meets the same limits.
bool displayNamed(const VariableLookup& lookup) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const auto value = lookup(name);
        if (value && !value->empty()) return true;
    }
    return false;
}

// A headless display passes without a look at the environment. The build is tested first, so a
// build without a window gives that reason even when no display is named.
void checkDisplay(DisplayKind display, bool buildHasWindow, const VariableLookup& lookup) {
    if (display != DisplayKind::window) return;
    if (!buildHasWindow) {
        throw ConfigurationError("MOSAIC_DISPLAY: the browser build has no window; the page's canvas is its screen");
    }
    if (!displayNamed(lookup)) {
        throw ConfigurationError(
            "MOSAIC_DISPLAY: a window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
}

std::int64_t checkedMaxTicks(const MachineConfig& config) {
    if (config.maxTicks < 0 || config.maxTicks > 0x7fffffff) {
        throw ConfigurationError("MOSAIC_MAX_TICKS: " + std::to_string(config.maxTicks) + " is out of range");
    }
    return config.maxTicks;
}

// The step is looked at for the virtual clock alone; with the real clock a step of 0 goes
// unremarked.
TickClock checkedClock(const MachineConfig& config) {
    if (config.clock == ClockKind::real) return TickClock::real();
    // A step of 0 would mean that reading the virtual clock never moves it on. The upper bound is
    // the one readMachineConfig() parses with.
    if (config.clockStepMillionths <= 0 || config.clockStepMillionths > std::int64_t{0x7fffffff} * 1000000) {
        throw ConfigurationError("MOSAIC_CLOCK_STEP: the virtual clock needs a step of more than 0 ticks");
    }
    return TickClock::virtualTicks(config.clockStepMillionths);
}

DosDrive checkedDrive(const MachineConfig& config) {
    std::error_code error;
    // The error_code form does not throw; if the working directory cannot be found, start is an
    // empty string.
    const std::string start =
        config.startDirectory.empty() ? std::filesystem::current_path(error).string() : config.startDirectory;
    try {
        // Without a configured drive directory, the drive's directory and the start directory are
        // the same.
        return DosDrive(config.driveDirectory.empty() ? start : config.driveDirectory, start);
    } catch (const std::invalid_argument& problem) {
        throw ConfigurationError(std::string("MOSAIC_DRIVE: ") + problem.what());
    }
}

std::uint8_t checkedVideoMode(const MachineConfig& config) {
    // The default depends on the start picture, so a picture alone is enough to select the
    // graphics mode and passes the test further down.
    const std::uint8_t mode = config.videoMode.value_or(config.screenPath.empty() ? 0x03 : VgaAdapter::graphicsMode);
    if (!VgaAdapter::biosHasMode(mode)) {
        throw ConfigurationError("MOSAIC_VIDEO_MODE: the VGA BIOS has no mode " + hexDigits(mode, 2));
    }
    // Reached with a picture only when a mode was set explicitly: 03 together with a picture is
    // refused here, though the BIOS has that mode.
    if (!config.screenPath.empty() && mode != VgaAdapter::graphicsMode) {
        throw ConfigurationError("MOSAIC_SCREEN: a start picture needs MOSAIC_VIDEO_MODE 13, not " +
                                 hexDigits(mode, 2));
    }
    return mode;
}

std::size_t checkedMemoryBytes(const MachineConfig& config) {
    if (config.memoryBytes < 0 || config.memoryBytes > 655360) {
        throw ConfigurationError("MOSAIC_MEMORY: " + std::to_string(config.memoryBytes) + " is out of range");
    }
    // Negative values were refused above; converted to this unsigned type they would become huge
    // sizes.
    return static_cast<std::size_t>(config.memoryBytes);
}

ScriptPlayer checkedScript(const MachineConfig& config) {
    // No script is a valid setting and gives a default player rather than an error.
    if (config.scriptPath.empty()) return ScriptPlayer();
    try {
        return ScriptPlayer(loadScript(config.scriptPath));
    } catch (const std::runtime_error& problem) {
        throw ConfigurationError(std::string("MOSAIC_SCRIPT: ") + problem.what());
    }
}

std::string checkedScreenshotPath(const MachineConfig& config) {
    // An empty path must return early, as whyFileCannotBeWritten() would report it as naming no
    // file.
    if (config.screenshotPath.empty()) return {};
    if (const auto problem = whyFileCannotBeWritten(config.screenshotPath)) {
        throw ConfigurationError("MOSAIC_SCREENSHOT: " + *problem);
    }
    return config.screenshotPath;
}

std::optional<ScreenPicture> checkedStartScreen(const MachineConfig& config) {
    if (config.screenPath.empty()) return std::nullopt;
    try {
        // Reading the PNG and converting it are both inside the try, so a failure of either is
        // reported under MOSAIC_SCREEN.
        return screenFromImage(readIndexedPng(config.screenPath));
    } catch (const std::exception& problem) {
        throw ConfigurationError(std::string("MOSAIC_SCREEN: ") + problem.what());
    }
}

// The trace belongs to the caller and is opened in place; without a path it is left as it came.
void openCheckedTrace(Trace& trace, const MachineConfig& config) {
    if (config.tracePath.empty()) return;
    try {
        trace.open(config.tracePath);
    } catch (const std::runtime_error& problem) {
        throw ConfigurationError(std::string("MOSAIC_TRACE: ") + problem.what());
    }
}

std::optional<std::string> whyFileCannotBeWritten(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string quoted = "\"" + path + "\"";
    const fs::path file(path);
    // A path ending in a slash, such as "out/", has no file name, and neither has an empty one.
    if (!file.has_filename()) return quoted + " names no file";
    std::error_code error;
    // With the error_code form a missing file is no exception: the status then says not found. A
    // status that cannot be determined also counts as not existing, and the directory tests below
    // decide.
    const fs::file_status status = fs::status(file, error);
    if (fs::exists(status)) {
        if (fs::is_directory(status)) return quoted + " is a directory";
        if (::access(path.c_str(), W_OK) != 0) return quoted + " cannot be written";
        return std::nullopt;
    }
    // A bare name such as "shot.png" has no parent path, so the working directory is tested
    // instead.
    const fs::path directory = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(directory, error)) return quoted + " cannot be created: no directory " + directory.string();
    // Creating a file takes both write and search permission on its directory.
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        return quoted + " cannot be created: the directory may not be written";
    }
    return std::nullopt;
}

}  // namespace pc
