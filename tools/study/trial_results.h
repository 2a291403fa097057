#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/sidecar.h"

namespace study {

// One run of one trial: its sidecar, and while the trial is under way (in the
// pending file) where the recording is written and whether the runner saw the
// viewer end.
struct TrialRecord : TrialSidecar {
    std::filesystem::path dataSetDirectory;
    bool viewerEnded = false;
};

// Files of a participant's folder, all written to a temporary name first and
// renamed into place, so that a failure leaves the last complete version.
//   NAME.pending  the trial under way (or cut off, when found at start)
//   NAME.TRJ      the recording, NAME.json its sidecar, NAME.png its screen
class ParticipantFolder {
public:
    // Creates the folder; throws StudyError when it cannot.
    ParticipantFolder(const std::filesystem::path& resultsFolder, const std::string& participant);

    const std::filesystem::path& path() const { return folder_; }

    void writePending(const TrialRecord& record) const;
    std::vector<TrialRecord> pendingTrials() const;
    std::vector<TrialRecord> sidecars() const;
    // Moves the recording out of the data set, counts and hashes it, writes
    // the sidecar and drops the pending file. Safe to repeat after a failure.
    TrialRecord finish(TrialRecord record) const;

private:
    std::filesystem::path folder_;
};

// The number after the highest recording name any participant has used.
int nextRecordingNumber(const std::filesystem::path& resultsFolder);
std::string recordingName(int number);

// results/trials.csv, one row per sidecar in order of start: rewritten whole,
// so a row cut off by a failure is written on the next try.
void writeTrialTable(const std::filesystem::path& resultsFolder);

// Throws StudyError when the folder's file system has less room than a
// trial's files need.
void requireRoom(const std::filesystem::path& folder);

// Throws StudyError when the file cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file);
std::string utcNow();

}  // namespace study
