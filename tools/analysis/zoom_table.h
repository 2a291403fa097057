// The source window of each zoom level for one viewport, worked out by the
// viewer's own updateZoomGeometry.
#pragma once

#include <array>

namespace analysis {

constexpr int zoomLevels = 26;

struct ZoomWindow {
    float scale = 1.0f;
    int width = 0;
    int height = 0;
};

using ZoomTable = std::array<ZoomWindow, zoomLevels>;

// Levels 0..25 for a viewport; safe to call from several threads.
const ZoomTable& zoomTableFor(int viewWidth, int viewHeight);

}  // namespace analysis
