// The viewer's command-line options and their decimal numbers.
#pragma once

#include <cstdint>

// Decimal text to integer: leading white space, an optional sign, digits;
// accumulated in 32 bits with wrap-around. Text without digits gives 0.
std::int32_t parseDecimal(const char* text);

// Applies the options argv[first..argc-1] to the viewer state.
void applyOptions(int argc, char** argv, int first);
