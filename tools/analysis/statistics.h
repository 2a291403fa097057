// The summary figures of one recording.
#pragma once

#include <array>
#include <string>
#include <vector>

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
    // From the start of the recording to the first record, in no known view:
    // counted in the duration and in no other figure.
    double secondsBeforeFirstRecord = 0.0;
};

Statistics statisticsOf(const Recording& recording);

// The figures as the columns of a table: their names, and their values in
// the same order.
const std::vector<std::string>& measureNames();
std::vector<double> measureValues(const Statistics& figures);

}  // namespace analysis
