#pragma once

#include <cstdint>

// The data-set number that the controlling program left in "arg".
std::int16_t readDataSetIndex();

// Puts the video mode back, records the status in "r" and ends the process.
[[noreturn]] void exitWithStatus(std::int16_t status);
