// Console key bytes that both loops answer to.
#pragma once

#include <cstdint>

constexpr std::uint8_t keyEscape = 27;
