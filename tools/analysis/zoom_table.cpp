#include "analysis/zoom_table.h"

#include <map>
#include <mutex>
#include <utility>

#include "base/viewer_state.h"

namespace analysis {

const ZoomTable& zoomTableFor(int viewWidth, int viewHeight) {
    // updateZoomGeometry works on the one global viewer state, so each
    // viewport's table is made once, under the lock, and kept.
    static std::mutex lock;
    static std::map<std::pair<int, int>, ZoomTable> tables;
    const std::lock_guard<std::mutex> held(lock);
    const auto key = std::make_pair(viewWidth, viewHeight);
    if (const auto found = tables.find(key); found != tables.end()) return found->second;
    ZoomTable table;
    viewer.viewWidth = static_cast<std::int16_t>(viewWidth);
    viewer.viewHeight = static_cast<std::int16_t>(viewHeight);
    for (int level = 0; level < zoomLevels; ++level) {
        viewer.zoomLevel = static_cast<std::int8_t>(level);
        updateZoomGeometry();
        table[static_cast<std::size_t>(level)] = {viewer.zoomScale, viewer.windowWidth, viewer.windowHeight};
    }
    return tables.emplace(key, table).first->second;
}

}  // namespace analysis
