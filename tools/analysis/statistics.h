// The summary figures of one recording.
#pragma once

#include <array>

#include "analysis/recording.h"
#include "analysis/zoom_table.h"

namespace analysis {

struct Statistics {
    long records = 0;
    double durationSeconds = 0.0;
    // Of the window centre, in mosaic pixels.
    double pathLength = 0.0;
    std::array<double, zoomLevels> secondsAtZoom{};
    // Dwell-weighted mean of 1 / zoomScale.
    double meanMagnification = 1.0;
    // Share of the mosaic's pixels that some record's window covered.
    double coverage = 0.0;
    // Share of the dwell time spent on each tile (1 top-left, 2 top-right,
    // 3 bottom-left, 4 bottom-right), each record's window weighted by the
    // part of its area on that tile.
    std::array<double, 4> tileShare{};
};

Statistics statisticsOf(const Recording& recording);

}  // namespace analysis
