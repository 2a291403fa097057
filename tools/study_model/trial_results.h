#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "study_model/results_tree.h"

namespace study {

// One run of one trial: its sidecar, and while the trial is under way (in the
// pending file) where the recording is written, whether the runner saw the
// viewer end, and whether the viewer said it could not keep the recording.
struct TrialRecord : TrialSidecar {
    std::filesystem::path dataSetDirectory;
    bool viewerEnded = false;
    bool recordingFailed = false;
};

// The key of a pending trial that names what the runner would never have
// written: a data-set directory that is not the trial's own data set in the
// study's data folder, or a recording of another name than the pending
// file's. Nothing when the record can be trusted.
std::optional<std::string> untrustedKey(const TrialRecord& record, const std::filesystem::path& pendingFile,
                                        const Study& study);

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
    // The pending trials, each with the file it was read from.
    std::vector<std::pair<std::filesystem::path, TrialRecord>> pendingTrials() const;
    // A pending file that is not to be trusted, renamed NAME.pending.refused
    // so that it is never read again; its name after.
    std::filesystem::path setAside(const std::filesystem::path& pendingFile) const;
    // Whether any file of the folder has the recording number's name.
    bool holdsNumber(int number) const;
    // What an interrupted trial left: the runner's hidden temporaries, and
    // screens with neither sidecar nor pending file.
    void removeLitter() const;
    std::vector<TrialSidecar> sidecars() const;
    // Keeps the recording and its sidecar in the folder (results_tree.h) and
    // drops the pending file. Safe to repeat after a failure.
    TrialRecord finish(TrialRecord record) const;

private:
    std::filesystem::path folder_;
};

// Throws StudyError when the folder's file system has less room than a
// trial's files need.
void requireRoom(const std::filesystem::path& folder);

// ISO 8601 UTC to the millisecond: "2026-12-20T21:04:05.123Z", now or of a
// time in milliseconds since 1970, as the results give every time.
std::string utcNow();
std::string utcText(std::int64_t milliseconds);

}  // namespace study
