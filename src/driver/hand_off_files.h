// The two-byte files through which the controlling program hands the data-set
// number in ("arg") and takes the exit status back ("r").
#pragma once

#include <cstdint>

#include "base/fatal_exit.h"

// The data-set number that the controlling program left in "arg".
std::int16_t readDataSetIndex();
