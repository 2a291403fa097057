#include "emulated_pc/frontend/front_end_choice.h"

#include <cstdlib>

#include "emulated_pc/frontend/headless_front_end.h"

namespace pc {

bool windowFrontEndBuiltIn() { return false; }

bool windowFrontEndUsable() {
    return windowFrontEndBuiltIn() && (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr);
}

std::unique_ptr<FrontEnd> createFrontEnd(DisplayKind display) {
    if (display == DisplayKind::window) throw ConfigurationError("MOSAIC_DISPLAY: this build has no window front end");
    return std::make_unique<HeadlessFrontEnd>();
}

}  // namespace pc
