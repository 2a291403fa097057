// Choosing the front end in the browser build, which has no window: the
// page's program builds its browser front end itself, and a machine built
// from a plain configuration is headless.
#include "emulated_pc/frontend/front_end_choice.h"
#include "emulated_pc/frontend/headless_front_end.h"
#include "emulated_pc/harness/machine_config_checks.h"

namespace pc {

std::unique_ptr<FrontEnd> createFrontEnd(DisplayKind display) {
    checkDisplay(display, /*buildHasWindow=*/false, environmentVariable);
    return std::make_unique<HeadlessFrontEnd>();
}

}  // namespace pc
