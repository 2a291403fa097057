// How long and how a recording's view dwelt on each area of interest, and
// how the window centre went from one area to another.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "analysis/aoi_file.h"
#include "analysis/recording.h"

namespace analysis {

// Each area on its own: time in an overlap of two areas counts for both.
struct AreaFigures {
    // While the window's centre was inside the area.
    double centreSeconds = 0.0;
    // Seconds times the share of the area inside the window.
    double shareSeconds = 0.0;
    // Since the recording started, when the centre first entered; nothing
    // when it never did.
    std::optional<double> firstEntrySeconds;
    long entries = 0;

    std::optional<double> meanVisitSeconds() const {
        return entries == 0 ? std::nullopt : std::optional<double>(centreSeconds / static_cast<double>(entries));
    }
};

struct AreaMeasures {
    std::vector<AreaFigures> areas;  // in the order of the areas given
    // transitions[from][to], the last index being outside every area.
    std::vector<std::vector<long>> transitions;
};

// Only the time a view was shown counts: a record shown for no time (the
// last, or one at the same tick as the next) neither enters nor leaves.
AreaMeasures measureAreas(const Recording& recording, const std::vector<Area>& areas);

// The window of a step, [viewX, viewX + width) x [viewY, viewY + height).
Box windowOf(const Step& step);

}  // namespace analysis
