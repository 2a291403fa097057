// The one way a fatal failure leaves the viewer, declared here so that every
// subsystem can end the run where it meets the failure without reaching up
// into the run driver, which defines it beside the hand-off files.
#pragma once

#include <cstdint>

// Puts the video mode back, records the status in "r" and ends the process.
[[noreturn]] void exitWithStatus(std::int16_t status);
