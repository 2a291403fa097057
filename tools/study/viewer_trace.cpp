// Reading the emulated PC's trace lines, "TICK EVENT".
#include "study/viewer_trace.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "interact/trajectory.h"
#include "platform/timer_tick.h"

namespace study_runner {

// The leading backslash makes the whole file name match: for A.DAT, a path ending in \BA.DAT does
// not count. The name is moved only into the second member, which is initialised after the first
// has copied it.
ViewerTrace::ViewerTrace(std::string recordingName)
    : createdEnding_("\\" + recordingName + "\" wb -> ok"),
      openedEnding_("\\" + std::move(recordingName) + "\" rb -> ok") {}

void ViewerTrace::take(const std::string& line) {
    const std::size_t space = line.find(' ');
    std::int64_t tick = 0;
    if (space == std::string::npos || std::from_chars(line.data(), line.data() + space, tick).ec != std::errc()) {
        return;
    }
    const std::string_view event = std::string_view(line).substr(space + 1);
    // The read that met the switch-off never returned its tick to the program.
    if (!event.starts_with("switch-off ")) lastTick_ = tick;
    if (event == "stop at MOSAIC_STOP_TICKS -> key 27" || event == "stop request -> key 27") {
        stopKeyGiven_ = true;
        stoppedAtTimeLimit_ = stoppedAtTimeLimit_ || event.starts_with("stop at ");
    } else if (event.starts_with("file open \"")) {
        if (!recordingStart_ && event.ends_with(createdEnding_)) recordingStart_ = tick;
        if (event.ends_with(openedEnding_)) replayOpened_ = true;
    } else if (replayOpened_ && !replayStart_ && event.starts_with("file read ") &&
               event.find(" 8x1 -> ") != std::string_view::npos) {
        replayStart_ = tick;
    }
}

std::optional<std::int64_t> ViewerTrace::replayTicks() const {
    if (!replayStart_ || !lastTick_) return std::nullopt;
    return *lastTick_ - *replayStart_;
}

double secondsOfTicks(std::int64_t ticks) {
    const double seconds = static_cast<double>(ticks) * pc::timerCyclesPerTick / pc::timerHertz;
    return std::round(seconds * 1000.0) / 1000.0;
}

// Counting stops at the first record that is too late, and an incomplete record at the end is not
// counted. With record times 0, 5 and 9, a replay of 5 ticks gives 2.
std::size_t shownRecords(std::span<const std::uint8_t> path, std::int64_t replayTicks) {
    std::size_t shown = 0;
    while ((shown + 1) * trajectoryRecordBytes <= path.size() &&
           decodeTrajectoryRecord(path.data() + shown * trajectoryRecordBytes).elapsedTicks <= replayTicks) {
        ++shown;
    }
    return shown;
}

}  // namespace study_runner
