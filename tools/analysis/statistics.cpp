/*
 * Reduces a loaded recording to its summary figures in one pass over the steps, weighting the
 * views by how long each was shown. Covered pixels are gathered in a grid during the pass and
 * counted after it, when the dwell sums are also divided by the total. measureNames and
 * measureValues then lay the figures out as table columns, which match only by their order.
 */
#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/difference_grid.h"

namespace analysis {
namespace {

// Length shared by two ranges whose upper ends are exclusive, or 0 when they do not meet. A window
// from 300 to 500 shares 20 with a tile from 0 to 320 and 180 with one from 320 to 640.
double overlap(int low, int high, int tileLow, int tileHigh) {
    return std::max(0, std::min(high, tileHigh) - std::max(low, tileLow));
}

}  // namespace

Statistics statisticsOf(const Recording& recording) {
    Statistics result;
    const Geometry& geometry = recording.geometry;
    const auto& steps = recording.steps;
    result.records = recording.records();
    result.durationSeconds = recording.durationSeconds();
    result.secondsBeforeFirstRecord = recording.secondsBeforeFirstRecord();
    // The code below needs at least one step, since it reads steps.back(); an empty recording
    // keeps the defaults for the rest.
    if (steps.empty()) return result;

    DifferenceGrid<std::int32_t> covered(geometry.mosaicWidth(), geometry.mosaicHeight());
    double totalDwell = 0.0;
    double weightedMagnification = 0.0;
    std::array<double, 4> tileSeconds{};
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        if (k > 0)
            result.pathLength +=
                std::hypot(step.centreX() - steps[k - 1].centreX(), step.centreY() - steps[k - 1].centreY());
        const int right = step.viewX + step.windowWidth;
        const int bottom = step.viewY + step.windowHeight;
        // Counts every step, even one with no dwell such as the last, and a starting view put
        // before the first record.
        covered.add(step.viewX, step.viewY, right, bottom, 1);
        // Indexed without a check: relies on zoom lying in 0 to zoomLevels - 1.
        result.secondsAtZoom[static_cast<std::size_t>(step.zoom)] += step.dwellSeconds;
        totalDwell += step.dwellSeconds;
        // 10 s at scale 1 and 5 s at scale 0.5 add up to 20, which over 15 s gives a mean of 1.33.
        weightedMagnification += step.dwellSeconds / step.zoomScale;
        const double area = static_cast<double>(step.windowWidth) * step.windowHeight;
        for (int tile = 0; tile < 4; ++tile) {
            // Tiles count row by row: tile 2 has column 0 and row 1, so it starts at the left
            // edge, one tile height down.
            const int left = (tile % 2) * geometry.tileWidth;
            const int top = (tile / 2) * geometry.tileHeight;
            const double part = overlap(step.viewX, right, left, left + geometry.tileWidth) *
                                overlap(step.viewY, bottom, top, top + geometry.tileHeight);
            tileSeconds[static_cast<std::size_t>(tile)] += area > 0 ? step.dwellSeconds * part / area : 0.0;
        }
    }
    // A single record has no dwell to weight by, so the magnification of the last view stands in
    // and nothing is divided by zero.
    result.meanMagnification = totalDwell > 0 ? weightedMagnification / totalDwell : 1.0 / steps.back().zoomScale;
    const auto cells = covered.totals();
    const auto inside = std::count_if(cells.begin(), cells.end(), [](std::int32_t count) { return count > 0; });
    result.coverage = cells.empty() ? 0.0 : static_cast<double>(inside) / static_cast<double>(cells.size());
    for (std::size_t tile = 0; tile < 4; ++tile) {
        result.tileShare[tile] = totalDwell > 0 ? tileSeconds[tile] / totalDwell : 0.0;
    }
    return result;
}

const std::vector<std::string>& measureNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all{"records", "duration_seconds", "path_length", "mean_magnification", "coverage"};
        for (int level = 0; level < zoomLevels; ++level) all.push_back("seconds_zoom_" + std::to_string(level));
        for (int tile = 1; tile <= 4; ++tile) all.push_back("share_tile_" + std::to_string(tile));
        all.emplace_back("seconds_before_first_record");
        return all;
    }();
    return names;
}

// A new figure must go in at the same place here and in measureNames, or the values end up under
// the wrong headings.
std::vector<double> measureValues(const Statistics& figures) {
    std::vector<double> values{static_cast<double>(figures.records), figures.durationSeconds, figures.pathLength,
                               figures.meanMagnification, figures.coverage};
    values.insert(values.end(), figures.secondsAtZoom.begin(), figures.secondsAtZoom.end());
    values.insert(values.end(), figures.tileShare.begin(), figures.tileShare.end());
    values.push_back(figures.secondsBeforeFirstRecord);
    return values;
}

}  // namespace analysis
