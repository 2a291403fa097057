// Choosing and building the front end.
#include "emulated_pc/frontend/front_end_choice.h"

#include "emulated_pc/frontend/headless_front_end.h"
#include "emulated_pc/frontend/window_front_end.h"

namespace pc {

namespace {

bool displayNamed(const VariableLookup& lookup) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const auto value = lookup(name);
        if (value && !value->empty()) return true;
    }
    return false;
}

}  // namespace

bool windowFrontEndUsable(const VariableLookup& lookup) { return displayNamed(lookup) && windowDisplayReachable(); }

MachineConfig readMachineConfigFromEnvironment() {
    return readMachineConfig(environmentVariable, [] { return windowFrontEndUsable(environmentVariable); });
}

std::unique_ptr<FrontEnd> createFrontEnd(DisplayKind display) {
    if (display == DisplayKind::headless) return std::make_unique<HeadlessFrontEnd>();
    if (!displayNamed(environmentVariable)) {
        throw ConfigurationError(
            "MOSAIC_DISPLAY: a window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    return std::make_unique<WindowFrontEnd>();
}

}  // namespace pc
