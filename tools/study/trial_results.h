#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
    // Whether any file of the folder has the recording number's name.
    bool holdsNumber(int number) const;
    std::vector<TrialRecord> sidecars() const;
    // Moves the recording out of the data set, counts and hashes it, writes
    // the sidecar and drops the pending file. Safe to repeat after a failure.
    TrialRecord finish(TrialRecord record) const;

private:
    std::filesystem::path folder_;
};

// A recording number of its own: the number after the last one claimed in
// the results folder by any study that keeps its results there (at first, the
// number after the highest recording name any participant has used), passing
// over those taken. Claimed under the results folder's lock, so that studies
// on other data folders never share a name.
int claimRecordingNumber(const std::filesystem::path& resultsFolder, const std::function<bool(int)>& taken);
std::string recordingName(int number);

// results/trials.csv, one row per sidecar in order of start, written under the
// results folder's lock. The trial's row is added to the table as the runner
// left it when the table is unchanged since and the row sorts last; else the
// table is rebuilt whole from the sidecars, so that no row is lost or doubled.
void addToTrialTable(const std::filesystem::path& resultsFolder, const TrialRecord& record);
// Rebuilt whole from the sidecars: always, or only when the table is missing
// or not as the runner left it.
void writeTrialTable(const std::filesystem::path& resultsFolder);
void checkTrialTable(const std::filesystem::path& resultsFolder);

// Throws StudyError when the folder's file system has less room than a
// trial's files need.
void requireRoom(const std::filesystem::path& folder);

// Throws StudyError when the file cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file);
std::string utcNow();

}  // namespace study
