// Which recordings an analysis covers: the files named, and those of the
// results folders named (FOLDER/ID/R*.TRJ, as mosaic-study keeps them), of
// which only complete explore trials unless more kinds are asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/recording.h"
#include "study_model/sidecar.h"

namespace analysis {

// The trials taken besides complete explore trials.
struct Inclusion {
    bool incomplete = false;
    bool replay = false;
};

// "incomplete", "replay" or both, separated by commas; throws
// tool::InputError naming any other word.
Inclusion parseInclusion(const std::vector<std::string>& words);

struct SelectedRecording {
    std::filesystem::path file;
    // Nothing when there is none or it cannot be read; loadRecording
    // reports why.
    std::optional<study::FoundSidecar> sidecar;
};

struct Selection {
    std::vector<SelectedRecording> recordings;
    // Folders that hold no recordings or cannot be listed.
    std::vector<Problem> problems;
    long leftOutIncomplete = 0;
    long leftOutReplay = 0;
    // Sidecars in the folders of trials that would be taken but have no
    // recording (one that never started, with record = "participant").
    std::vector<std::filesystem::path> withoutRecording;

    std::vector<std::filesystem::path> files() const;
    std::vector<const study::FoundSidecar*> sidecars() const;
    // One line on what was left out and why, or nothing when all were taken.
    std::optional<std::string> leftOutLine() const;
    // One line naming the trials that have no recording and so no rows, or
    // nothing when there are none.
    std::optional<std::string> withoutRecordingLine() const;
};

// A recording without a sidecar, or whose sidecar says neither that it is
// incomplete nor that it is a replay, is taken. Folders are walked in the
// order of their names, one level of participant folders deep; no link to a
// folder is followed.
Selection selectRecordings(const std::vector<std::filesystem::path>& inputs, Inclusion inclusion,
                           std::uint64_t maxFileSize = tool::defaultMaxFileSize);

}  // namespace analysis
