#include "analysis/time_bins.h"

#include <cmath>
#include <limits>

#include "common/tool_error.h"

namespace analysis {
namespace {

// Most bins one recording is cut into: a ten-minute recording in bins of
// one tick.
constexpr std::int64_t mostBins = 20000;
constexpr int mostParts = 1000;

std::vector<std::int64_t> edgesOf(std::int64_t endTicks, const BinRule& rule) {
    std::vector<std::int64_t> edges{0};
    if (rule.parts > 0) {
        for (int k = 1; k <= rule.parts; ++k) {
            edges.push_back(std::llround(static_cast<double>(endTicks) * k / rule.parts));
        }
        return edges;
    }
    const double binTicks = rule.seconds / tickSeconds;
    for (std::int64_t k = 1; edges.back() < endTicks; ++k) {
        if (k > mostBins) throw tool::InputError("--bins: over " + std::to_string(mostBins) + " bins in a recording");
        edges.push_back(std::min(endTicks, static_cast<std::int64_t>(std::llround(static_cast<double>(k) * binTicks))));
    }
    if (edges.size() == 1) edges.push_back(0);
    return edges;
}

// The step shown at time `at` of the bin, for no time or until the next.
Step shiftedStep(const Step& step, std::int64_t fromTicks, std::int64_t toTicks, std::int64_t binStart) {
    Step shifted = step;
    shifted.ticks = fromTicks - binStart;
    shifted.dwellTicks = toTicks - fromTicks;
    shifted.dwellSeconds = static_cast<double>(shifted.dwellTicks) * tickSeconds;
    return shifted;
}

Recording partOf(const Recording& recording, std::int64_t start, std::int64_t end, bool last) {
    Recording part;
    part.file = recording.file;
    part.geometry = recording.geometry;
    part.sidecar = recording.sidecar;
    part.dataSet = recording.dataSet;
    part.usable = recording.usable;
    for (const Step& step : recording.steps) {
        const std::int64_t until = step.ticks + step.dwellTicks;
        if (step.ticks > end || (step.ticks == end && !last)) break;
        if (until < start || (until == start && step.ticks == until)) continue;
        const bool carried = step.ticks < start;
        Step shown = shiftedStep(step, std::max(step.ticks, start), std::min(until, end), start);
        shown.carriedIn = carried;
        shown.recorded = step.recorded && !carried;
        part.steps.push_back(shown);
    }
    if (!part.steps.empty() && part.steps.back().ticks < end - start) {
        Step closing = shiftedStep(part.steps.back(), end, end, start);
        closing.recorded = false;
        part.steps.push_back(closing);
    }
    return part;
}

}  // namespace

BinRule parseBinRule(const std::string& text) {
    const bool fixed = !text.empty() && (text.back() == 's' || text.back() == 'S');
    const std::string number = fixed ? text.substr(0, text.size() - 1) : text;
    std::size_t used = 0;
    double value = std::numeric_limits<double>::quiet_NaN();
    try {
        value = std::stod(number, &used);
    } catch (const std::logic_error&) {
        used = 0;
    }
    const std::string expected = "--bins " + text + ": expected SECONDSs (10s, 2.5s) or a number of equal parts (10)";
    if (used == 0 || used != number.size() || !std::isfinite(value)) throw tool::InputError(expected);
    if (fixed) {
        if (value < tickSeconds) throw tool::InputError("--bins " + text + ": shorter than one tick (0.0549 s)");
        return {.seconds = value};
    }
    if (value != std::floor(value) || value < 1 || value > mostParts) {
        throw tool::InputError(expected + ", the parts a whole number from 1 to " + std::to_string(mostParts));
    }
    return {.parts = static_cast<int>(value)};
}

const std::vector<std::string>& binColumns() {
    static const std::vector<std::string> names{"bin", "bin_start_seconds", "bin_end_seconds"};
    return names;
}

std::vector<TimeBin> timeBins(const Recording& recording, const BinRule& rule) {
    std::vector<TimeBin> bins;
    if (recording.steps.empty()) return bins;
    const std::vector<std::int64_t> edges = edgesOf(recording.steps.back().ticks, rule);
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const bool last = k + 2 == edges.size();
        bins.push_back({edges[k], edges[k + 1], partOf(recording, edges[k], edges[k + 1], last)});
    }
    return bins;
}

}  // namespace analysis
