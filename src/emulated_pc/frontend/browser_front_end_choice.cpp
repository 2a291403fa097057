// Choosing the front end in the browser build, which has no window: the
// page's program builds its browser front end itself, and a machine built
// from a plain configuration is headless.
#include "emulated_pc/frontend/front_end_choice.h"
#include "emulated_pc/frontend/headless_front_end.h"

namespace pc {

std::unique_ptr<FrontEnd> createFrontEnd(DisplayKind display) {
    if (display == DisplayKind::window) {
        throw ConfigurationError("MOSAIC_DISPLAY: the browser build has no window; the page's canvas is its screen");
    }
    return std::make_unique<HeadlessFrontEnd>();
}

}  // namespace pc
