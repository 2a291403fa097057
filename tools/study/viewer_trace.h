// What the runner learns from the emulated PC's trace of the viewer
// (MOSAIC_TRACE, read line by line as the viewer runs): when the recording
// began, how long a replay was shown, and whether the machine gave the
// viewer the Esc of a stop (its time limit, or a stop request). The times are in the machine's timer
// ticks, the time base of the recordings themselves, so that they hold on
// the virtual clock as on the real one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace study_runner {

class ViewerTrace {
public:
    // The trial's recording, by its 8.3 name: the file the viewer creates when
    // recording starts, or the path it replays.
    explicit ViewerTrace(std::string recordingName);

    void take(const std::string& line);

    // The tick at which the viewer created the recording: when R started it.
    std::optional<std::int64_t> recordingStartTick() const { return recordingStart_; }
    // From the replay's start (its first record read) to the program's end,
    // or to the last call traced when it did not end.
    std::optional<std::int64_t> replayTicks() const;
    // The machine reached MOSAIC_STOP_TICKS and gave the viewer Esc.
    bool stoppedAtTimeLimit() const { return stoppedAtTimeLimit_; }
    // The viewer was given the Esc of a stop: at its time limit, or at a
    // stop request (the window closed, Ctrl+C in it, a signal).
    bool stopKeyGiven() const { return stopKeyGiven_; }

private:
    std::string createdEnding_;
    std::string openedEnding_;
    std::optional<std::int64_t> recordingStart_;
    bool replayOpened_ = false;
    std::optional<std::int64_t> replayStart_;
    std::optional<std::int64_t> lastTick_;
    bool stoppedAtTimeLimit_ = false;
    bool stopKeyGiven_ = false;
};

double secondsOfTicks(std::int64_t ticks);

// How many records of a replayed path were shown in that many ticks: the
// viewer shows them in order, each at its time, so those before the first
// whose time is after the end.
std::size_t shownRecords(std::span<const std::uint8_t> path, std::int64_t replayTicks);

}  // namespace study_runner
