// Choosing and building the front end that the configuration asks for.
#pragma once

#include <memory>

#include "emulated_pc/frontend/front_end.h"
#include "emulated_pc/harness/machine_config.h"

namespace pc {

// Whether a window could be opened now: the environment names a display
// (DISPLAY or WAYLAND_DISPLAY) and SDL reaches it.
bool windowFrontEndUsable(const VariableLookup& lookup);
// The machine's configuration from the process's environment, a window being
// the default display where one can be opened.
MachineConfig readMachineConfigFromEnvironment();
// Throws ConfigurationError for a window without a reachable display.
std::unique_ptr<FrontEnd> createFrontEnd(DisplayKind display);

}  // namespace pc
