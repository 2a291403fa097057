// The summary figures of one recording.
#pragma once

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "analysis/recording.h"
#include "analysis/zoom_table.h"

namespace analysis {

// Only views shown for some time count, as in the heatmap and the areas of
// interest: a record at the same tick as the next, and the last record, are
// no part of the path, the coverage or the exploration measures.
struct Statistics {
    long records = 0;
    // To the last record, on the recording's clock.
    double recordedSeconds = 0.0;
    // Of the window centre from one view shown to the next, in mosaic pixels.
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
    // From one view shown to the next: changes of the zoom level, and
    // changes of its direction (in after out, or out after in).
    long zoomChanges = 0;
    long zoomReversals = 0;
    // Over the pans, the moves from one view shown to the next at one zoom
    // level: the distance of the window centre over the time between them,
    // in mosaic pixels a second; nan when the view never panned.
    double panSpeedMean = std::numeric_limits<double>::quiet_NaN();
    double panSpeedMedian = std::numeric_limits<double>::quiet_NaN();
    // Dwell events by export --events' default rule.
    long stillViews = 0;
};

Statistics statisticsOf(const Recording& recording);

// The figures as the columns of a table: their names, and their values in
// the same order; nan for a figure a recording does not have.
const std::vector<std::string>& measureNames();
std::vector<double> measureValues(const Statistics& figures);

}  // namespace analysis
