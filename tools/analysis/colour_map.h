// Perceptually uniform colour maps (viridis, inferno) from 0 to 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace analysis {

using Rgb = std::array<std::uint8_t, 3>;

enum class ColourMap { viridis, inferno };

// Throws tool::InputError for another name.
ColourMap colourMapNamed(const std::string& name);
// t is held to 0..1.
Rgb mapColour(ColourMap map, double t);

}  // namespace analysis
