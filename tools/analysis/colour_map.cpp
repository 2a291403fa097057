/*
 * Turns a fraction into a colour by finding the two neighbouring stops in a table and mixing them
 * channel by channel. The map is chosen beforehand from the option's text, where an unknown name
 * ends in an exception rather than a default.
 */
#include "analysis/colour_map.h"

#include <algorithm>
#include <cmath>

#include "common/picture_files.h"

namespace analysis {
namespace {

// The maps at 0, 0.1, ..., 1, as matplotlib defines them; values between
// are interpolated linearly, which keeps them within a shade of the originals.
constexpr int stops = 11;
constexpr std::array<Rgb, stops> viridisStops{{{68, 1, 84},
                                               {72, 36, 117},
                                               {65, 68, 135},
                                               {53, 95, 141},
                                               {42, 120, 142},
                                               {33, 145, 140},
                                               {34, 168, 132},
                                               {68, 191, 112},
                                               {122, 209, 81},
                                               {189, 223, 38},
                                               {253, 231, 37}}};
constexpr std::array<Rgb, stops> infernoStops{{{0, 0, 4},
                                               {22, 11, 57},
                                               {66, 10, 104},
                                               {106, 23, 110},
                                               {147, 38, 103},
                                               {188, 55, 84},
                                               {221, 81, 58},
                                               {243, 120, 25},
                                               {252, 165, 10},
                                               {246, 215, 70},
                                               {252, 255, 164}}};

}  // namespace

ColourMap colourMapNamed(const std::string& name) {
    // Names must match exactly, including case.
    if (name == "viridis") return ColourMap::viridis;
    if (name == "inferno") return ColourMap::inferno;
    throw tool::InputError("--colour-map " + name + ": expected viridis or inferno");
}

Rgb mapColour(ColourMap map, double t) {
    // Whatever is not viridis takes the inferno table, so a further map needs its own case here.
    const auto& table = map == ColourMap::viridis ? viridisStops : infernoStops;
    // NaN and both infinities become 0, the lowest colour; finite values are clamped. Converting
    // NaN to int below would be undefined.
    const double position = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0) * (stops - 1);
    // At t = 1 the position is 10, and low + 1 would lie past the table; with low held at 9, part
    // is 1 and gives the last stop exactly.
    const int low = std::min(static_cast<int>(position), stops - 2);
    const double part = position - low;
    Rgb colour;
    for (std::size_t c = 0; c < 3; ++c) {
        const double a = table[static_cast<std::size_t>(low)][c];
        const double b = table[static_cast<std::size_t>(low) + 1][c];
        // For viridis at 0.25, the position is 2.5, halfway between stops 2 and 3, which gives
        // (59, 82, 138).
        colour[c] = static_cast<std::uint8_t>(std::lround(a + (b - a) * part));
    }
    return colour;
}

}  // namespace analysis
