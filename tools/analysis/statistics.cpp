#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/difference_grid.h"
#include "analysis/dwell_events.h"

namespace analysis {
namespace {

// Length shared by two ranges whose upper ends are exclusive, or 0 when they do not meet. A window
// from 300 to 500 shares 20 with a tile from 0 to 320 and 180 with one from 320 to 640.
double overlap(int low, int high, int tileLow, int tileHigh) {
    return std::max(0, std::min(high, tileHigh) - std::max(low, tileLow));
}

double median(std::vector<double> values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle)) + upper) / 2;
}

// The path, zoom changes and reversals, and the speeds of the pans, over
// the views the window moved through one after the other.
void addExplorationMeasures(const std::vector<const Step*>& moved, Statistics& result) {
    int lastDirection = 0;
    std::vector<double> panSpeeds;
    for (std::size_t k = 1; k < moved.size(); ++k) {
        const Step& from = *moved[k - 1];
        const Step& to = *moved[k];
        result.pathLength += std::hypot(to.centreX() - from.centreX(), to.centreY() - from.centreY());
        if (to.zoom != from.zoom) {
            const int direction = to.zoom > from.zoom ? 1 : -1;
            ++result.zoomChanges;
            if (lastDirection != 0 && direction != lastDirection) ++result.zoomReversals;
            lastDirection = direction;
        } else if ((to.viewX != from.viewX || to.viewY != from.viewY) && !from.carriedIn) {
            const double distance = std::hypot(to.centreX() - from.centreX(), to.centreY() - from.centreY());
            panSpeeds.push_back(distance / (to.seconds() - from.seconds()));
        }
    }
    if (panSpeeds.empty()) return;
    double sum = 0.0;
    for (const double speed : panSpeeds) sum += speed;
    result.panSpeedMean = sum / static_cast<double>(panSpeeds.size());
    result.panSpeedMedian = median(std::move(panSpeeds));
}

}  // namespace

Statistics statisticsOf(const Recording& recording) {
    Statistics result;
    const Geometry& geometry = recording.geometry;
    const auto& steps = recording.steps;
    result.records = recording.records();
    result.recordedSeconds = recording.recordedSeconds();
    result.secondsBeforeFirstRecord = recording.secondsBeforeFirstRecord();
    if (steps.empty()) return result;

    // The views shown for some time, and those the window moved through:
    // the same but for a time bin's view carried in for no time.
    std::vector<const Step*> shown;
    std::vector<const Step*> moved;
    for (const Step& step : steps) {
        if (step.dwellTicks > 0) shown.push_back(&step);
        if (step.dwellTicks > 0 || step.carriedIn) moved.push_back(&step);
    }
    DifferenceGrid<std::int32_t> covered(geometry.mosaicWidth(), geometry.mosaicHeight());
    double totalDwell = 0.0;
    double weightedMagnification = 0.0;
    std::array<double, 4> tileSeconds{};
    for (const Step* shownStep : shown) {
        const Step& step = *shownStep;
        const int right = step.viewX + step.windowWidth;
        const int bottom = step.viewY + step.windowHeight;
        covered.add(step.viewX, step.viewY, right, bottom, 1);
        result.secondsAtZoom[static_cast<std::size_t>(step.zoom)] += step.dwellSeconds;
        totalDwell += step.dwellSeconds;
        weightedMagnification += step.dwellSeconds / step.zoomScale;
        const double area = static_cast<double>(step.windowWidth) * step.windowHeight;
        for (int tile = 0; tile < 4; ++tile) {
            const int left = (tile % 2) * geometry.tileWidth;
            const int top = (tile / 2) * geometry.tileHeight;
            const double part = overlap(step.viewX, right, left, left + geometry.tileWidth) *
                                overlap(step.viewY, bottom, top, top + geometry.tileHeight);
            tileSeconds[static_cast<std::size_t>(tile)] += area > 0 ? step.dwellSeconds * part / area : 0.0;
        }
    }
    result.meanMagnification = totalDwell > 0 ? weightedMagnification / totalDwell : 1.0 / steps.back().zoomScale;
    const auto cells = covered.totals();
    const auto inside = std::count_if(cells.begin(), cells.end(), [](std::int32_t count) { return count > 0; });
    result.coverage = cells.empty() ? 0.0 : static_cast<double>(inside) / static_cast<double>(cells.size());
    for (std::size_t tile = 0; tile < 4; ++tile) {
        result.tileShare[tile] = totalDwell > 0 ? tileSeconds[tile] / totalDwell : 0.0;
    }
    addExplorationMeasures(moved, result);
    result.stillViews = static_cast<long>(dwellEvents(recording, {}).size());
    return result;
}

const std::vector<std::string>& measureNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all{"records", "recorded_seconds", "path_length", "mean_magnification", "coverage"};
        for (int level = 0; level < zoomLevels; ++level) all.push_back("seconds_zoom_" + std::to_string(level));
        for (int tile = 1; tile <= 4; ++tile) all.push_back("share_tile_" + std::to_string(tile));
        all.insert(all.end(), {"seconds_before_first_record", "zoom_changes", "zoom_reversals", "pan_speed_mean",
                               "pan_speed_median", "still_views"});
        return all;
    }();
    return names;
}

std::vector<double> measureValues(const Statistics& figures) {
    std::vector<double> values{static_cast<double>(figures.records), figures.recordedSeconds, figures.pathLength,
                               figures.meanMagnification, figures.coverage};
    values.insert(values.end(), figures.secondsAtZoom.begin(), figures.secondsAtZoom.end());
    values.insert(values.end(), figures.tileShare.begin(), figures.tileShare.end());
    values.insert(values.end(), {figures.secondsBeforeFirstRecord, static_cast<double>(figures.zoomChanges),
                                 static_cast<double>(figures.zoomReversals), figures.panSpeedMean,
                                 figures.panSpeedMedian, static_cast<double>(figures.stillViews)});
    return values;
}

}  // namespace analysis
