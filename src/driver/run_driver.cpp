// Start-up order, the choice of loop and shut-down of a viewer run.
#include "driver/run_driver.h"

#include <cstring>

#include "base/diagnostics.h"
#include "base/path_text.h"
#include "base/viewer_state.h"
#include "devices/mouse.h"
#include "devices/vga.h"
#include "driver/data_sets.h"
#include "driver/hand_off_files.h"
#include "driver/options.h"
#include "interact/exploration.h"
#include "interact/replay.h"
#include "interact/speed_probe.h"
#include "platform/pc_services.h"
#include "tiles/mosaic_loader.h"

namespace {

// Carries a run from its arguments to its exit. With too few arguments for the four tiles,
// runMosaic counts the data sets or reports the usage and returns a status; otherwise startViewer
// fills the global viewer that the loops and releaseBuffers go on to use. Whether
// viewer.trajectoryFile is open after start-up decides between replay and exploration. Fatal
// start-up failures and the normal end both leave through exitWithStatus, which does not return.
constexpr int tileArguments = 4;
constexpr long maxBufferBytes = 65535;

void setDefaults() {
    viewer.viewWidth = defaultViewWidth;
    viewer.viewHeight = defaultViewHeight;
    viewer.screenX = defaultScreenX;
    viewer.screenY = defaultScreenY;
    viewer.viewX = 0;
    viewer.viewY = 0;
    viewer.zoomLevel = 0;
    // Must be null before the options are applied, since a file here means replay.
    viewer.trajectoryFile = nullptr;
}

// A view buffer holds viewWidth x viewHeight bytes in one block of at most
// 65,535 bytes; a viewport without pixels or larger than that has no buffer.
std::uint8_t* allocateViewBuffer(const char* name, std::int16_t failureStatus) {
    const long bytes = static_cast<long>(viewer.viewWidth) * viewer.viewHeight;
    // The sides are tested separately because two negative ones give a positive product: -10 x -10
    // would pass as 100 bytes. 320 x 200 needs 64,000 bytes and fits, 320 x 205 needs 65,600 and
    // does not.
    if (viewer.viewWidth < 1 || viewer.viewHeight < 1 || bytes > maxBufferBytes) {
        reportProblem("viewport %d x %d: the %s would need %ld bytes (1 to 65535)", viewer.viewWidth, viewer.viewHeight,
                      name, bytes);
        exitWithStatus(failureStatus);
    }
    // The cast loses nothing, as bytes is between 1 and 65,535 here.
    auto* buffer = static_cast<std::uint8_t*>(pcAllocate(static_cast<std::uint16_t>(bytes)));
    if (buffer == nullptr) {
        reportProblem("cannot allocate the %s (%ld bytes)", name, bytes);
        exitWithStatus(failureStatus);
    }
    // Zoomed drawing may sample a row or column next to the composed window
    // before any composition has reached it; zero keeps what it shows defined.
    std::memset(buffer, 0, static_cast<std::size_t>(bytes));
    return buffer;
}

int isCountingRequest(const char* argument) { return argument[0] == '-' && (argument[1] == 'C' || argument[1] == 'c'); }

}  // namespace

int startViewer(int argc, char** argv) {
    setDefaults();
    const std::int16_t index = readDataSetIndex();
    switchVideoMode(enterGraphicsMode);
    if (!selectDataSet(index)) {
        return 0;
    }
    // The default path needs the dataDir just selected and has to be set before the options, which
    // may replace it.
    joinText(viewer.trajectoryPath, sizeof viewer.trajectoryPath, {viewer.dataDir, "\\test"});
    // Options begin at argv[5], after the program name and four tiles. They come before the
    // buffers are allocated because W and H determine the buffer size.
    applyOptions(argc, argv, 1 + tileArguments);
    loadMosaic(argv);

    viewer.viewBuffer = allocateViewBuffer("view buffer", 52);
    viewer.zoomBuffer = allocateViewBuffer("zoom buffer", 53);
    viewer.windowWidth = viewer.viewWidth;
    viewer.windowHeight = viewer.viewHeight;

    if (!mouseInit(keepPointerHidden)) {
        reportProblem("no mouse driver is installed, or its reset failed");
        exitWithStatus(5);
    }
    // The middle of a 320 x 200 screen; set after mouseInit, because a driver reset positions the
    // pointer itself.
    mouseSetPos(160, 100);
    viewer.fastFloat = probeFloatSpeed();
    return 1;
}

void releaseBuffers() {
    pcRelease(viewer.viewBuffer);
    pcRelease(viewer.zoomBuffer);
    for (std::uint8_t* tile : viewer.tiles) {
        pcRelease(tile);
    }
}

int runMosaic(int argc, char** argv) {
    // Options count towards the four as well, so -C is recognised only when fewer than four
    // arguments are given.
    if (argc - 1 < tileArguments) {
        if (argc > 1 && isCountingRequest(argv[1])) {
            return countDataSetDirs();
        }
        reportProblem("usage: mosaic TILE1 TILE2 TILE3 TILE4 [options], or mosaic -C to count the data sets");
        return -1;
    }
    if (!startViewer(argc, argv)) {
        return 0;
    }
    if (viewer.trajectoryFile != nullptr) {
        swapPaletteEntries(19, 10);
        runReplay();
    } else {
        runExploration();
    }
    // The file is tested again after either loop, so one that exploration left open is closed too.
    // A failed close is reported but the exit status stays 0.
    if (viewer.trajectoryFile != nullptr && pcFileClose(viewer.trajectoryFile) != 0) {
        reportProblem("the trajectory file %s could not be completed", viewer.trajectoryPath);
    }
    releaseBuffers();
    exitWithStatus(0);
}
