// How long and how a recording's view dwelt on each area of interest, and
// how the window centre went from one area to another.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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
    // How long the first visit lasted; nothing when there was none.
    std::optional<double> firstVisitSeconds;
    // The part of the area inside the mosaic, in square mosaic pixels.
    double pixels = 0.0;
    // centreSeconds over what a centre spread evenly over the mosaic for the
    // time the recording showed views would have spent in the area; nothing
    // when the area has no part in the mosaic or no view was shown.
    std::optional<double> uniformRatio;

    long revisits() const { return entries > 0 ? entries - 1 : 0; }
    std::optional<double> centreSecondsPerPixel() const {
        return pixels > 0 ? std::optional<double>(centreSeconds / pixels) : std::nullopt;
    }

    std::optional<double> meanVisitSeconds() const {
        return entries == 0 ? std::nullopt : std::optional<double>(centreSeconds / static_cast<double>(entries));
    }
};

// The figures of an area as the tables name them, and their values in that
// order, nan where there is none.
const std::vector<std::string>& areaFigureNames();
std::vector<double> areaFigureValues(const AreaFigures& area);

// A stretch in which the window centre stayed inside one area.
struct AreaVisit {
    std::size_t area = 0;  // its place in the areas given
    double entrySeconds = 0.0;
    double exitSeconds = 0.0;  // when the centre left, or the end of the recording
};

struct AreaMeasures {
    std::vector<AreaFigures> areas;  // in the order of the areas given
    // Every area's visits, in the order of their entries (those at one time
    // in the order of the areas).
    std::vector<AreaVisit> visits;
    // transitions[from][to], the last index being outside every area.
    std::vector<std::vector<long>> transitions;
};

// Only the time a view was shown counts: a record shown for no time (the
// last, or one at the same tick as the next) neither enters nor leaves.
AreaMeasures measureAreas(const Recording& recording, const std::vector<Area>& areas);

// The window of a step, [viewX, viewX + width) x [viewY, viewY + height).
Box windowOf(const Step& step);

}  // namespace analysis
