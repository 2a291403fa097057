// Dwell events: the stretches of a recording in which the view stood still,
// the analogue of fixations for a view moved by hand.
#pragma once

#include <vector>

#include "analysis/recording.h"

namespace analysis {

// A dispersion rule (I-DT): a still view is a run of records whose window
// centres spread over at most dispersionPixels, measured as the width plus
// the height of the box around them in mosaic pixels, whose zoom levels
// differ by at most zoomLevels, and that lasted at least minimumSeconds.
// The defaults are exact stillness: one position and one zoom.
struct StillRule {
    double dispersionPixels = 0.0;
    int zoomLevels = 0;
    double minimumSeconds = 0.1;
};

struct DwellEvent {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    // The view shown at the event's start.
    int viewX = 0;
    int viewY = 0;
    int zoom = 0;
    // The window centre, weighted by the time each record was shown: the
    // start's centre when the view stood exactly still.
    double centreX = 0.0;
    double centreY = 0.0;

    double durationSeconds() const { return endSeconds - startSeconds; }
};

// From the first record on, the longest run that keeps to the rule, from its
// first record to the record that breaks it or to the end of the recording.
// A run that lasted long enough is an event and the next begins where it
// ended; otherwise the run's first record is dropped and the rest tried
// again. Time linear in the records.
std::vector<DwellEvent> dwellEvents(const Recording& recording, const StillRule& rule);

}  // namespace analysis
