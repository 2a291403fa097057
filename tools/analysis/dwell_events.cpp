#include "analysis/dwell_events.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace analysis {
namespace {

// The indices of a window that moves forward whose values only rise (or
// only fall) from the front: the front is the window's least (greatest).
class MonotonicQueue {
public:
    template <typename Before>
    void enter(std::size_t index, Before before) {
        while (indices_.size() > front_ && !before(indices_.back(), index)) indices_.pop_back();
        indices_.push_back(index);
    }
    void leaveBefore(std::size_t first) {
        while (front_ < indices_.size() && indices_[front_] < first) ++front_;
    }
    std::size_t front() const { return indices_[front_]; }

private:
    std::vector<std::size_t> indices_;
    std::size_t front_ = 0;
};

// The least and the greatest of a window of values that moves forward:
// indices enter at the back and leave at the front, each once.
class WindowRange {
public:
    explicit WindowRange(std::vector<double> values) : values_(std::move(values)) {}
    void enter(std::size_t index) {
        lows_.enter(index, [this](std::size_t a, std::size_t b) { return values_[a] < values_[b]; });
        highs_.enter(index, [this](std::size_t a, std::size_t b) { return values_[a] > values_[b]; });
    }
    void leaveBefore(std::size_t first) {
        lows_.leaveBefore(first);
        highs_.leaveBefore(first);
    }
    // The spread once index entered; the window must hold something.
    double spreadWith(std::size_t index) const {
        const double value = values_[index];
        return std::max(value, values_[highs_.front()]) - std::min(value, values_[lows_.front()]);
    }

private:
    std::vector<double> values_;
    MonotonicQueue lows_;
    MonotonicQueue highs_;
};

// The records first..end-1 as one event; its centre offsets from the first
// record's, so that a view that stood still keeps that centre exactly.
DwellEvent eventOf(const Recording& recording, std::size_t first, std::size_t end, double endSeconds) {
    const auto& steps = recording.steps;
    const Step& start = steps[first];
    double shiftX = 0.0;
    double shiftY = 0.0;
    std::int64_t ticks = 0;
    for (std::size_t k = first; k < end; ++k) {
        const auto weight = static_cast<double>(steps[k].dwellTicks);
        shiftX += weight * (steps[k].centreX() - start.centreX());
        shiftY += weight * (steps[k].centreY() - start.centreY());
        ticks += steps[k].dwellTicks;
    }
    const double shown = ticks > 0 ? static_cast<double>(ticks) : 1.0;
    return {start.seconds(),
            endSeconds,
            start.viewX,
            start.viewY,
            start.zoom,
            start.centreX() + shiftX / shown,
            start.centreY() + shiftY / shown};
}

template <typename Value>
std::vector<double> valuesOf(const std::vector<Step>& steps, Value value) {
    std::vector<double> values;
    values.reserve(steps.size());
    for (const Step& step : steps) values.push_back(value(step));
    return values;
}

// The spread of the window centres (width plus height of their box) and of
// the zoom levels over a window of records that moves forward.
class ViewSpreads {
public:
    explicit ViewSpreads(const std::vector<Step>& steps)
        : xs_(valuesOf(steps, [](const Step& step) { return step.centreX(); })),
          ys_(valuesOf(steps, [](const Step& step) { return step.centreY(); })),
          zooms_(valuesOf(steps, [](const Step& step) { return static_cast<double>(step.zoom); })) {}
    void enter(std::size_t index) {
        xs_.enter(index);
        ys_.enter(index);
        zooms_.enter(index);
    }
    void leaveBefore(std::size_t first) {
        xs_.leaveBefore(first);
        ys_.leaveBefore(first);
        zooms_.leaveBefore(first);
    }
    double dispersionWith(std::size_t index) const { return xs_.spreadWith(index) + ys_.spreadWith(index); }
    double zoomsWith(std::size_t index) const { return zooms_.spreadWith(index); }

private:
    WindowRange xs_;
    WindowRange ys_;
    WindowRange zooms_;
};

// The same centre at the same zoom: a spread of nothing.
bool sameView(const Step& a, const Step& b) {
    return a.centreX() == b.centreX() && a.centreY() == b.centreY() && a.zoom == b.zoom;
}

}  // namespace

std::vector<DwellEvent> dwellEvents(const Recording& recording, const StillRule& rule) {
    std::vector<DwellEvent> events;
    const auto& steps = recording.steps;
    // Exact stillness, the default, needs no window: a record fits when its
    // centre and zoom are the first's.
    const bool exact = rule.dispersionPixels == 0.0 && rule.zoomLevels == 0;
    std::optional<ViewSpreads> spreads;
    if (!exact) spreads.emplace(steps);
    const auto fits = [&](std::size_t first, std::size_t index) {
        if (index == first) return true;
        if (exact) return sameView(steps[first], steps[index]);
        return spreads->dispersionWith(index) <= rule.dispersionPixels && spreads->zoomsWith(index) <= rule.zoomLevels;
    };
    // A run that ends too soon leaves out its first record only: the rest
    // spreads no wider, so the next run reaches at least as far.
    std::size_t end = 0;
    for (std::size_t first = 0; first < steps.size();) {
        for (end = std::max(end, first); end < steps.size() && fits(first, end); ++end) {
            if (spreads) spreads->enter(end);
        }
        const double endSeconds = end < steps.size() ? steps[end].seconds() : recording.durationSeconds();
        if (endSeconds - steps[first].seconds() >= rule.minimumSeconds) {
            events.push_back(eventOf(recording, first, end, endSeconds));
            first = end;
        } else {
            ++first;
        }
        if (spreads) spreads->leaveBefore(first);
    }
    return events;
}

}  // namespace analysis
