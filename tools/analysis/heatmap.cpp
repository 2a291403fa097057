/*
 * Adds each step's window to the grid, weighted by its dwell ticks; steps without dwell are
 * skipped.
 */
#include "analysis/heatmap.h"

namespace analysis {

void addHeat(HeatGrid& grid, const Recording& recording) {
    for (const Step& step : recording.steps) {
        if (step.dwellTicks > 0) {
            grid.add(step.viewX, step.viewY, step.viewX + step.windowWidth, step.viewY + step.windowHeight,
                     step.dwellTicks);
        }
    }
}

}  // namespace analysis
