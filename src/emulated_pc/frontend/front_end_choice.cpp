// Choosing and building the front end.
#include "emulated_pc/frontend/front_end_choice.h"

#include "emulated_pc/frontend/headless_front_end.h"
#include "emulated_pc/frontend/window_front_end.h"
#include "emulated_pc/harness/machine_config_checks.h"

namespace pc {

// Decides between a window and a headless run; the display is probed only when the environment
// names one.
bool windowFrontEndUsable(const VariableLookup& lookup) { return displayNamed(lookup) && windowDisplayReachable(); }

MachineConfig readMachineConfigFromEnvironment() {
    // Passed as a function, so the probe runs only if readMachineConfig calls it.
    return readMachineConfig(environmentVariable, [] { return windowFrontEndUsable(environmentVariable); });
}

std::unique_ptr<FrontEnd> createFrontEnd(DisplayKind display) {
    // Checked before anything is built, so a refused display leaves no front end behind.
    checkDisplay(display, /*buildHasWindow=*/true, environmentVariable);
    if (display == DisplayKind::headless) return std::make_unique<HeadlessFrontEnd>();
    return std::make_unique<WindowFrontEnd>();
}

}  // namespace pc
