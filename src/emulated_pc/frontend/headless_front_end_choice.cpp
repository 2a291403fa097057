// Choosing the front end in the host programs that never show a window (the
// tools, the benchmarks): every machine is headless, so SDL2 is not loaded.
// mosaic and mosaic-study link front_end_choice.cpp as objects instead, and
// then this file, which must define nothing else, is never linked.
#include "emulated_pc/frontend/front_end_choice.h"
#include "emulated_pc/frontend/headless_front_end.h"

namespace pc {

std::unique_ptr<FrontEnd> createFrontEnd(DisplayKind display) {
    if (display == DisplayKind::window) throw ConfigurationError("MOSAIC_DISPLAY: this program shows no window");
    return std::make_unique<HeadlessFrontEnd>();
}

}  // namespace pc
