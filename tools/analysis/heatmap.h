// Dwell-weighted coverage: every record's window covers its pixels for the
// record's dwell time, counted in whole ticks so that sums stay exact.
#pragma once

#include <cstdint>

#include "analysis/difference_grid.h"
#include "analysis/recording.h"

namespace analysis {

using HeatGrid = DifferenceGrid<std::int64_t>;

// Adds the recording's dwell ticks to the grid, which has the mosaic's size.
void addHeat(HeatGrid& grid, const Recording& recording);

}  // namespace analysis
