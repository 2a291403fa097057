// The live exploration loop: the mouse as a joystick, zoom buttons, re-centring
// and recording, one turn per timer tick.
#include "interact/exploration.h"

#include <cstdint>

#include "base/diagnostics.h"
#include "base/path_text.h"
#include "base/real_arithmetic.h"
#include "base/viewer_state.h"
#include "devices/mouse.h"
#include "devices/vga.h"
#include "interact/console_keys.h"
#include "interact/trajectory.h"
#include "platform/pc_services.h"
#include "render/compose.h"
#include "render/overview_map.h"

namespace {

constexpr std::uint16_t keySpace = 32;
constexpr std::uint16_t keyRecord = 'R';
constexpr std::uint16_t centreX = 160;
constexpr std::uint16_t centreY = 100;
// The pointer's distance from the centre sets the pan per turn: at 240 across, (240 - 160) / 40
// moves the view by 2, and at 150 by -0.25.
constexpr ExtendedReal panDivisor = 40.0L;

// Set when a recording starts; the elapsed time of each record is counted from it.
std::int32_t recordStart;
int recordWriteFailed;

// Without a file to write to, exploring goes on unrecorded and the palette
// keeps its colours; a later 'R' tries again.
void startRecording() {
    viewer.trajectoryFile = pcFileOpen(viewer.trajectoryPath, "wb");
    if (viewer.trajectoryFile == nullptr) {
        if (viewer.trajectoryPath[0] == '\0') {
            reportProblem("cannot record: the trajectory path does not fit in %zu characters",
                          sizeof viewer.trajectoryPath - 1);
        } else {
            reportProblem("cannot record: cannot create %s", viewer.trajectoryPath);
        }
        return;
    }
    swapPaletteEntries(18, 12);
    swapPaletteEntries(10, 19);
    recordStart = pcReadTicks();
}

void appendRecord() {
    TrajectoryRecord record;
    record.viewX = viewer.viewX;
    record.viewY = viewer.viewY;
    record.zoomLevel = viewer.zoomLevel;
    // Subtracting as unsigned stays defined when the tick count wraps. The low 16 bits are kept,
    // so elapsed times up to 32767 ticks are stored exactly.
    record.elapsedTicks =
        static_cast<std::int16_t>(static_cast<std::uint32_t>(pcReadTicks()) - static_cast<std::uint32_t>(recordStart));
    // The write stands first in the condition, so it is attempted for every record; the flag
    // silences only the repeated reports until runExploration clears it.
    if (!writeTrajectoryRecord(viewer.trajectoryFile, record) && !recordWriteFailed) {
        recordWriteFailed = 1;
        reportProblem("a record could not be written to %s; recording goes on", viewer.trajectoryPath);
    }
}

void applyZoomButtons(std::uint16_t buttons) {
    // With fastFloat set, button 1 takes precedence when both are held, even at the highest level.
    // With fastFloat at 0 it is ignored, and button 2 can still zoom out.
    if (viewer.fastFloat != 0 && (buttons & 1) != 0) {
        if (viewer.zoomLevel < maxZoomLevel) {
            viewer.zoomLevel = static_cast<std::int8_t>(viewer.zoomLevel + 1);
        }
    } else if ((buttons & 2) != 0 && viewer.zoomLevel > 0) {
        viewer.zoomLevel = static_cast<std::int8_t>(viewer.zoomLevel - 1);
    }
}

float panBy(float pan, std::uint16_t pointer, std::uint16_t centre) {
    if (pointer < centre) {
        return static_cast<float>(pan - static_cast<ExtendedReal>(centre - pointer) / panDivisor);
    }
    return static_cast<float>(pan + static_cast<ExtendedReal>(pointer - centre) / panDivisor);
}

float clampPan(float pan, std::int16_t bound) {
    if (pan > static_cast<float>(bound)) {
        return bound;
    }
    if (pan < 0) {
        return 0.0f;
    }
    return pan;
}

void waitForNextTick(std::int32_t turnStart) {
    // Adding as unsigned avoids signed overflow. A turn begun at tick 100 waits for 101; one that
    // has already overrun goes on after a single read.
    const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(turnStart) + 1u);
    while (pcReadTicks() < next) {
    }
}

}  // namespace

void runExploration() {
    std::uint16_t lastKey = 0;
    // As long as noZoomLevel equals no real level, the first turn counts as a zoom change and
    // draws even if nothing has moved.
    std::uint8_t lastDrawnZoom = noZoomLevel;
    // The exact pan position, of which the view origin is the truncation.
    float panX = 0.0f;
    float panY = 0.0f;
    recordWriteFailed = 0;
    for (;;) {
        const std::int32_t turnStart = pcReadTicks();
        std::uint16_t mouseX = 0;
        std::uint16_t mouseY = 0;
        std::uint16_t mouseButtons = 0;
        mouseRead(&mouseX, &mouseY, &mouseButtons);

        if (pcKeyWaiting()) {
            // Folding to upper case lets 'r' record too. An extended key arrives as its prefix 0
            // and matches none of the keys tested here.
            lastKey = static_cast<std::uint8_t>(upperCaseLetter(static_cast<char>(readConsoleKey())));
            if (lastKey == keySpace) {
                mouseSetPos(centreX, centreY);
            } else if (lastKey == keyRecord && viewer.trajectoryFile == nullptr) {
                startRecording();
            }
        }

        applyZoomButtons(mouseButtons);
        const auto zoomByte = static_cast<std::uint8_t>(viewer.zoomLevel);
        if (zoomByte != lastDrawnZoom) {
            updateZoomGeometry();
        }

        panX = panBy(panX, mouseX, centreX);
        panY = panBy(panY, mouseY, centreY);
        // The stored position itself is clamped, so pushing against an edge builds up no excess
        // that would have to be panned back first.
        panX = clampPan(panX, panBound(viewer.tileWidth, viewer.windowWidth));
        panY = clampPan(panY, panBound(viewer.tileHeight, viewer.windowHeight));

        // Whole positions are compared, so slow panning redraws only when a pixel is crossed: at
        // 0.25 a turn, every fourth turn.
        bool changed = truncateToInt16(panX) != viewer.viewX || truncateToInt16(panY) != viewer.viewY;
        if (zoomByte != lastDrawnZoom) {
            changed = true;
            lastDrawnZoom = zoomByte;
        }

        if (changed) {
            viewer.viewX = truncateToInt16(panX);
            viewer.viewY = truncateToInt16(panY);
            composeView();
            drawOverviewMap();
            if (viewer.trajectoryFile != nullptr) {
                appendRecord();
            }
        }

        waitForNextTick(turnStart);
        // Tested at the end of the turn, so the turn that reads Esc is still drawn and timed.
        if (lastKey == keyEscape) {
            break;
        }
    }
    // The closing record is written even if the view has not changed; its time makes a replay hold
    // the last view as long as it was shown. The file stays open here.
    if (viewer.trajectoryFile != nullptr) {
        appendRecord();
    }
}
