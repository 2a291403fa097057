// The global viewer state and the zoom geometry.
#include "base/viewer_state.h"

#include "base/real_arithmetic.h"

// Holds the shared state record and derives its zoom fields from the level and the viewport.
ViewerState viewer;

void updateZoomGeometry() {
    const float fifty = 50.0f;
    const ExtendedReal quotient = (static_cast<ExtendedReal>(fifty) - viewer.zoomLevel) / fifty;
    viewer.zoomScale = static_cast<float>(quotient);
    // At level 25 the scale is 0.5, so 256 x 160 gives 128 x 80.
    viewer.windowWidth = truncateToInt16(static_cast<ExtendedReal>(viewer.viewWidth) * viewer.zoomScale);
    viewer.windowHeight = truncateToInt16(static_cast<ExtendedReal>(viewer.viewHeight) * viewer.zoomScale);
}
