// Dwell events: the stretches of a recording in which the view stood still,
// the analogue of fixations for a view moved by hand.
#pragma once

#include <vector>

#include "analysis/recording.h"

namespace analysis {

struct DwellEvent {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    // The view as shown, and its window's centre.
    int viewX = 0;
    int viewY = 0;
    int zoom = 0;
    double centreX = 0.0;
    double centreY = 0.0;

    double durationSeconds() const { return endSeconds - startSeconds; }
};

// Each run of records showing the same position and zoom, from its first
// record to the next record that shows another view or to the end of the
// recording, kept when it lasted at least minimumSeconds.
std::vector<DwellEvent> dwellEvents(const Recording& recording, double minimumSeconds);

}  // namespace analysis
