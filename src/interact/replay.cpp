// The replay loop: a trajectory file shown record by record at its recorded
// times.
#include "interact/replay.h"

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/viewer_state.h"
#include "interact/console_keys.h"
#include "interact/trajectory.h"
#include "platform/pc_services.h"
#include "render/compose.h"
#include "render/overview_map.h"

namespace {

constexpr int noKey = -1;

// A record from a file made with other tiles or another viewport, or a damaged
// one, is shown at the nearest view that lies inside the mosaic.
std::int16_t clampToRange(std::int16_t value, std::int16_t high) { return std::clamp<std::int16_t>(value, 0, high); }

}  // namespace

void runReplay() {
    std::int32_t latestTicks = pcReadTicks();
    const std::int32_t replayStart = pcReadTicks();
    std::uint8_t lastDrawnZoom = noZoomLevel;
    int lastKey = noKey;
    long recordNumber = 0;
    int clampReported = 0;
    for (;;) {
        // Esc takes effect one pass after it is read, so the record of its own pass is still
        // waited for and drawn.
        if (lastKey == keyEscape) {
            break;
        }
        if (pcKeyWaiting()) {
            lastKey = readConsoleKey();
        }
        TrajectoryRecord record;
        // The end of the file and an incomplete last record both end the replay here.
        if (!readTrajectoryRecord(viewer.trajectoryFile, &record)) {
            break;
        }
        ++recordNumber;
        const auto zoomLevel = static_cast<std::int8_t>(std::clamp<int>(record.zoomLevel, 0, maxZoomLevel));
        viewer.viewX = record.viewX;
        viewer.viewY = record.viewY;
        viewer.zoomLevel = zoomLevel;

        // Times count from the start of the replay, not from the previous record, so drawing
        // delays do not add up: start 1000 and elapsed 36 give 1036.
        const auto target = static_cast<std::int32_t>(static_cast<std::uint32_t>(replayStart) +
                                                      static_cast<std::uint32_t>(std::int32_t{record.elapsedTicks}));
        // latestTicks is kept between records. When it has already reached the target, the record
        // is shown without waiting, which lets a late replay catch up.
        while (target > latestTicks) {
            latestTicks = pcReadTicks();
        }

        const auto zoomByte = static_cast<std::uint8_t>(viewer.zoomLevel);
        if (zoomByte != lastDrawnZoom) {
            updateZoomGeometry();
            lastDrawnZoom = zoomByte;
        }
        // The limits are taken after the zoom geometry is updated, and std::clamp needs them to be
        // at least 0.
        viewer.viewX = clampToRange(viewer.viewX, panBound(viewer.tileWidth, viewer.windowWidth));
        viewer.viewY = clampToRange(viewer.viewY, panBound(viewer.tileHeight, viewer.windowHeight));
        // record still holds the values from the file, so any difference means that something was
        // clamped. Only the first such record is reported.
        if (!clampReported &&
            (viewer.viewX != record.viewX || viewer.viewY != record.viewY || viewer.zoomLevel != record.zoomLevel)) {
            clampReported = 1;
            reportProblem("record %ld (%d, %d, zoom %d) lies outside the mosaic or the zoom range; shown clamped",
                          recordNumber, record.viewX, record.viewY, record.zoomLevel);
        }

        composeView();
        drawOverviewMap();
    }
}
