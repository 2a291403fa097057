#include "analysis/path_similarity.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace analysis {

std::vector<std::size_t> areaString(const Recording& recording, const std::vector<Area>& areas) {
    std::vector<std::size_t> visits;
    std::optional<std::size_t> current;
    for (const Step& step : recording.steps) {
        if (step.dwellTicks <= 0) continue;
        const Point centre{step.centreX(), step.centreY()};
        const auto holding =
            std::find_if(areas.begin(), areas.end(), [&](const Area& area) { return area.shape.contains(centre); });
        std::optional<std::size_t> now;
        if (holding != areas.end()) now = static_cast<std::size_t>(holding - areas.begin());
        if (now && now != current) visits.push_back(*now);
        current = now;
    }
    return visits;
}

std::size_t editDistance(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
    // One row of the table at a time: row[j] is the distance of a's first i
    // symbols to b's first j.
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

double normalisedEditDistance(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
    const std::size_t longer = std::max(a.size(), b.size());
    return longer == 0 ? 0.0 : static_cast<double>(editDistance(a, b)) / static_cast<double>(longer);
}

std::vector<Point> timeNormalisedCentres(const Recording& recording, int points) {
    std::vector<Point> centres;
    const auto& steps = recording.steps;
    if (steps.empty() || points < 1) return centres;
    const auto first = static_cast<double>(steps.front().ticks);
    const auto span = static_cast<double>(steps.back().ticks) - first;
    std::size_t shown = 0;
    for (int k = 0; k < points; ++k) {
        const double at = points == 1 ? first : first + span * k / (points - 1);
        while (shown + 1 < steps.size() && static_cast<double>(steps[shown + 1].ticks) <= at) ++shown;
        centres.push_back({steps[shown].centreX(), steps[shown].centreY()});
    }
    return centres;
}

double meanPointDistance(const std::vector<Point>& a, const std::vector<Point>& b) {
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) sum += std::hypot(a[k].x - b[k].x, a[k].y - b[k].y);
    return a.empty() ? 0.0 : sum / static_cast<double>(a.size());
}

}  // namespace analysis
