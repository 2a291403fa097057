// The MOSAIC_ settings: one value a line, in the order below, read as the
// environment is read; what is accepted builds a machine or is refused with
// the variable's name.
#include <array>

#include "emulated_pc/machine.h"
#include "fuzz_support.h"
#include "platform/pc_services.h"

namespace {

constexpr std::array<const char*, 16> variables = {
    "MOSAIC_DISPLAY",   "MOSAIC_CLOCK",      "MOSAIC_CLOCK_STEP", "MOSAIC_SCRIPT",
    "MOSAIC_MAX_TICKS", "MOSAIC_TRACE",      "MOSAIC_SCREENSHOT", "MOSAIC_VIDEO_MODE",
    "MOSAIC_SCREEN",    "MOSAIC_MOUSE",      "MOSAIC_DRIVE",      "MOSAIC_QUIET",
    "MOSAIC_MEMORY",    "MOSAIC_IDLE_SLEEP", "MOSAIC_START_KEYS", "MOSAIC_STOP_TICKS"};

bool namesAVariable(const std::string& message) {
    for (const char* variable : variables) {
        if (message.rfind(variable, 0) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzing::asText(data, size);
    std::array<std::optional<std::string>, variables.size()> values;
    std::size_t start = 0;
    for (std::size_t i = 0; i < values.size() && start <= text.size(); ++i) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) values[i] = std::string(text.substr(start, end - start));
        start = end + 1;
    }
    const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            if (name == variables[i]) return values[i];
        }
        fuzzing::require(false, "only MOSAIC_ variables are looked up");
        return std::nullopt;
    };
    pc::MachineConfig config;
    try {
        config = pc::readMachineConfig(lookup, [] { return false; });
    } catch (const pc::ConfigurationError& error) {
        fuzzing::require(namesAVariable(error.what()), "a refusal names its variable");
        return 0;
    }
    // The checks made when the machine is built, without a window and with
    // no file of the host read or written.
    config.display = pc::DisplayKind::headless;
    config.scriptPath.clear();
    config.tracePath.clear();
    config.screenshotPath.clear();
    config.screenPath.clear();
    config.driveDirectory = fuzzing::scratchDirectory().string();
    config.startDirectory = config.driveDirectory;
    try {
        fuzzing::configureInProcess(config);
        pcReadTicks();
    } catch (const pc::ConfigurationError& error) {
        fuzzing::require(namesAVariable(error.what()), "a refusal names its variable");
    } catch (const fuzzing::ProgramEnded&) {
    }
    pc::finishMachine();
    return 0;
}
