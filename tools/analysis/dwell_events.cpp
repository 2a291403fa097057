/*
 * Walks the steps once, cutting them into back-to-back runs of one view, so that each step belongs
 * to exactly one run.
 */
#include "analysis/dwell_events.h"

namespace analysis {
namespace {

bool sameView(const Step& a, const Step& b) { return a.viewX == b.viewX && a.viewY == b.viewY && a.zoom == b.zoom; }

}  // namespace

std::vector<DwellEvent> dwellEvents(const Recording& recording, double minimumSeconds) {
    std::vector<DwellEvent> events;
    const auto& steps = recording.steps;
    for (std::size_t first = 0; first < steps.size();) {
        std::size_t next = first + 1;
        while (next < steps.size() && sameView(steps[next], steps[first])) ++next;
        const Step& step = steps[first];
        // A run lasts until the next one starts: view A at 0 s and 2 s, then B at 5 s, gives A 0
        // to 5 s.
        const DwellEvent event{
            step.seconds(), next < steps.size() ? steps[next].seconds() : recording.durationSeconds(),
            step.viewX,     step.viewY,
            step.zoom,      step.centreX(),
            step.centreY()};
        if (event.durationSeconds() >= minimumSeconds) events.push_back(event);
        first = next;
    }
    return events;
}

}  // namespace analysis
