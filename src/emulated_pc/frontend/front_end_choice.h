#pragma once

#include <memory>

#include "emulated_pc/frontend/front_end.h"
#include "emulated_pc/machine/machine_config.h"

namespace pc {

// Whether this build carries a window front end.
bool windowFrontEndBuiltIn();
// Whether a window could be opened now: built in and a display reachable.
bool windowFrontEndUsable();
// Throws ConfigurationError for a display this build cannot drive.
std::unique_ptr<FrontEnd> createFrontEnd(DisplayKind display);

}  // namespace pc
