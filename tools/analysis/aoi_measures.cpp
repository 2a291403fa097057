#include "analysis/aoi_measures.h"

#include <algorithm>
#include <cmath>

namespace analysis {
namespace {

// The areas holding the centre, or only the outside state when none does.
std::vector<bool> stateAt(const std::vector<Area>& areas, Point centre) {
    std::vector<bool> inside(areas.size() + 1, false);
    bool any = false;
    for (std::size_t k = 0; k < areas.size(); ++k) {
        inside[k] = areas[k].shape.contains(centre);
        any = any || inside[k];
    }
    inside.back() = !any;
    return inside;
}

// From every state held before to every state held after, where the one was
// left or the other entered: from A into where A and B overlap is A to B.
void countTransitions(const std::vector<bool>& before, const std::vector<bool>& after,
                      std::vector<std::vector<long>>& transitions) {
    for (std::size_t from = 0; from < before.size(); ++from) {
        for (std::size_t to = 0; to < after.size(); ++to) {
            // Leaving counts too: with A at 0 and B at 1, from {A, B} to {A} adds one to [1][0],
            // as B is no longer held, and nothing to [0][1].
            if (from != to && before[from] && after[to] && (!after[from] || !before[to])) ++transitions[from][to];
        }
    }
}

// Closes the visits that end at this time: of the areas held before and not
// now, or of every area held at the end (now empty).
void closeVisits(const std::vector<bool>& before, const std::vector<bool>& now, double seconds,
                 std::vector<double>& entries, AreaMeasures& measures) {
    for (std::size_t k = 0; k < measures.areas.size(); ++k) {
        if (!before[k] || (!now.empty() && now[k])) continue;
        measures.visits.push_back({k, entries[k], seconds});
        AreaFigures& figures = measures.areas[k];
        if (!figures.firstVisitSeconds) figures.firstVisitSeconds = seconds - entries[k];
    }
}

// Each area's size in the mosaic, and its centre time against an even spread.
void compareWithUniform(const Recording& recording, const std::vector<Area>& areas, double shownSeconds,
                        AreaMeasures& measures) {
    const Geometry& geometry = recording.geometry;
    const Box mosaic{0.0, 0.0, static_cast<double>(geometry.mosaicWidth()),
                     static_cast<double>(geometry.mosaicHeight())};
    const double mosaicPixels = mosaic.right * mosaic.bottom;
    for (std::size_t k = 0; k < areas.size(); ++k) {
        AreaFigures& figures = measures.areas[k];
        figures.pixels = areas[k].shape.overlap(mosaic);
        const double expected = shownSeconds * figures.pixels / mosaicPixels;
        if (expected > 0) figures.uniformRatio = figures.centreSeconds / expected;
    }
}

}  // namespace

Box windowOf(const Step& step) {
    return {static_cast<double>(step.viewX), static_cast<double>(step.viewY),
            static_cast<double>(step.viewX + step.windowWidth), static_cast<double>(step.viewY + step.windowHeight)};
}

AreaMeasures measureAreas(const Recording& recording, const std::vector<Area>& areas) {
    AreaMeasures measures;
    measures.areas.resize(areas.size());
    measures.transitions.assign(areas.size() + 1, std::vector<long>(areas.size() + 1, 0));
    std::vector<double> shares(areas.size(), 0.0);
    std::optional<Box> sharesOf;
    std::optional<std::vector<bool>> previous;
    std::vector<double> entries(areas.size(), 0.0);
    double shownSeconds = 0.0;
    for (const Step& step : recording.steps) {
        if (step.dwellTicks <= 0) {
            // A time bin's view carried in for no time: where the centre
            // comes from when the next view begins at the bin's start.
            if (step.carriedIn) previous = stateAt(areas, {step.centreX(), step.centreY()});
            continue;
        }
        shownSeconds += step.dwellSeconds;
        const Box window = windowOf(step);
        if (sharesOf != window) {
            for (std::size_t k = 0; k < areas.size(); ++k) {
                shares[k] = areas[k].shape.overlap(window) / areas[k].shape.area();
            }
            sharesOf = window;
        }
        const std::vector<bool> state = stateAt(areas, {step.centreX(), step.centreY()});
        for (std::size_t k = 0; k < areas.size(); ++k) {
            AreaFigures& figures = measures.areas[k];
            figures.shareSeconds += shares[k] * step.dwellSeconds;
            if (!state[k]) continue;
            figures.centreSeconds += step.dwellSeconds;
            if (!previous || !(*previous)[k]) {
                ++figures.entries;
                entries[k] = step.seconds();
                if (!figures.firstEntrySeconds) figures.firstEntrySeconds = step.seconds();
            }
        }
        if (previous && *previous != state) {
            countTransitions(*previous, state, measures.transitions);
            closeVisits(*previous, state, step.seconds(), entries, measures);
        }
        previous = state;
    }
    if (previous) closeVisits(*previous, {}, recording.recordedSeconds(), entries, measures);
    std::sort(measures.visits.begin(), measures.visits.end(), [](const AreaVisit& a, const AreaVisit& b) {
        return a.entrySeconds != b.entrySeconds ? a.entrySeconds < b.entrySeconds : a.area < b.area;
    });
    compareWithUniform(recording, areas, shownSeconds, measures);
    return measures;
}

const std::vector<std::string>& areaFigureNames() {
    static const std::vector<std::string> names{"dwell_centre_seconds",
                                                "dwell_share_seconds",
                                                "first_entry_seconds",
                                                "entries",
                                                "mean_visit_seconds",
                                                "first_visit_seconds",
                                                "revisits",
                                                "area_pixels",
                                                "dwell_centre_seconds_per_pixel",
                                                "dwell_centre_uniform_ratio"};
    return names;
}

std::vector<double> areaFigureValues(const AreaFigures& area) {
    const double none = std::nan("");
    return {area.centreSeconds,
            area.shareSeconds,
            area.firstEntrySeconds.value_or(none),
            static_cast<double>(area.entries),
            area.meanVisitSeconds().value_or(none),
            area.firstVisitSeconds.value_or(none),
            static_cast<double>(area.revisits()),
            area.pixels,
            area.centreSecondsPerPixel().value_or(none),
            area.uniformRatio.value_or(none)};
}

}  // namespace analysis
