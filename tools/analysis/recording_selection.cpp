#include "analysis/recording_selection.h"

#include <algorithm>
#include <sstream>

#include "analysis/parallel.h"
#include "common/safe_file.h"
#include "common/tool_error.h"
#include "study_model/results_tree.h"

namespace analysis {
namespace {

// The entries of a folder that are recordings, or (for a results folder)
// participant folders, sorted by name; hidden names (the runner's temporary
// files) are passed over, and links to folders are not followed. error tells
// why a folder could not be listed.
std::vector<std::filesystem::path> sortedEntries(const std::filesystem::path& folder, bool folders,
                                                 std::error_code& error) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& path = entry.path();
        if (path.filename().string().starts_with(".")) continue;
        // is_directory follows links, so a link to a folder passes it; the symlink test is what
        // keeps such a folder from being walked.
        const bool isFolder = entry.is_directory(error) && !entry.is_symlink(error);
        if (folders ? isFolder : !isFolder && tool::hasExtension(path, ".trj")) found.push_back(path);
    }
    // A directory iterator gives entries in no fixed order; sorting makes two runs over the same
    // folder agree.
    std::sort(found.begin(), found.end());
    return found;
}

// The sidecars of the runner's making (R#######.json) in a folder whose
// recording is not beside them.
std::vector<std::filesystem::path> sidecarsWithoutRecording(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const std::filesystem::path& sidecar : study::recordingFiles(folder, "json")) {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::path(sidecar).replace_extension(".TRJ"), error)) {
            found.push_back(sidecar);
        }
    }
    return found;
}

// The recordings in the folder itself (a participant's), then in each
// participant folder below it; the sidecars without one are added to
// lacking.
std::vector<std::filesystem::path> recordingsIn(const std::filesystem::path& folder, std::vector<Problem>& problems,
                                                std::vector<std::filesystem::path>& lacking) {
    const std::size_t earlier = problems.size();
    std::error_code error;
    std::vector<std::filesystem::path> recordings = sortedEntries(folder, false, error);
    lacking = sidecarsWithoutRecording(folder);
    for (const std::filesystem::path& participant : sortedEntries(folder, true, error)) {
        std::error_code unlisted;
        const std::vector<std::filesystem::path> own = sortedEntries(participant, false, unlisted);
        if (unlisted) problems.push_back({participant, -1, "cannot be listed (" + unlisted.message() + ")"});
        recordings.insert(recordings.end(), own.begin(), own.end());
        const std::vector<std::filesystem::path> without = sidecarsWithoutRecording(participant);
        lacking.insert(lacking.end(), without.begin(), without.end());
    }
    if (error) {
        problems.push_back({folder, -1, "cannot be listed (" + error.message() + ")"});
    } else if (recordings.empty() && problems.size() == earlier) {
        problems.push_back({folder, -1, "holds no recordings (*.TRJ), nor participant folders with any"});
    }
    return recordings;
}

// A read that fails with a runtime_error counts as no sidecar, so one bad sidecar leaves its
// recording in the selection and does not stop the others.
std::optional<study::FoundSidecar> sidecarOf(const std::filesystem::path& file, std::uint64_t maxFileSize) {
    const auto path = study::sidecarPathFor(file);
    if (!path) return std::nullopt;
    try {
        return study::readSidecar(*path, maxFileSize);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Why the inclusion leaves the trial out, or nothing when it takes it.
enum class Exclusion { none, incomplete, replay };

Exclusion exclusionOf(const study::FoundSidecar& sidecar, Inclusion inclusion) {
    if (!inclusion.incomplete && sidecar.given(sidecar.trial.complete) == false) return Exclusion::incomplete;
    if (!inclusion.replay && sidecar.given(sidecar.trial.mode) == study::TrialMode::replay) return Exclusion::replay;
    return Exclusion::none;
}

}  // namespace

Inclusion parseInclusion(const std::vector<std::string>& words) {
    Inclusion inclusion;
    for (const std::string& given : words) {
        std::istringstream list(given);
        // Each argument may hold several words, and the flags add up over all arguments, so
        // "incomplete,replay" equals the two given separately. The error quotes the whole
        // argument, not just the word that failed.
        for (std::string word; std::getline(list, word, ',');) {
            if (word == "incomplete") {
                inclusion.incomplete = true;
            } else if (word == "replay") {
                inclusion.replay = true;
            } else {
                throw tool::InputError("--include " + given + ": expected incomplete, replay or both");
            }
        }
    }
    return inclusion;
}

std::vector<std::filesystem::path> Selection::files() const {
    std::vector<std::filesystem::path> files;
    for (const SelectedRecording& recording : recordings) files.push_back(recording.file);
    return files;
}

// The pointers lead into this Selection's recordings: they hold only while it lives and its vector
// is not changed. Recordings without a sidecar are skipped, so positions do not match those of
// files().
std::vector<const study::FoundSidecar*> Selection::sidecars() const {
    std::vector<const study::FoundSidecar*> sidecars;
    for (const SelectedRecording& recording : recordings) {
        if (recording.sidecar) sidecars.push_back(&*recording.sidecar);
    }
    return sidecars;
}

// With 45 taken, 3 incomplete and 2 replay, it gives "left out 5 of 50 recordings (3 incomplete, 2
// replay); --include incomplete,replay takes them". The words after --include are in the form
// parseInclusion reads.
std::optional<std::string> Selection::leftOutLine() const {
    const long leftOut = leftOutIncomplete + leftOutReplay;
    if (leftOut == 0) return std::nullopt;
    const long total = leftOut + static_cast<long>(recordings.size());
    std::string reasons;
    std::string widening;
    if (leftOutIncomplete > 0) {
        reasons = std::to_string(leftOutIncomplete) + " incomplete";
        widening = "incomplete";
    }
    if (leftOutReplay > 0) {
        reasons += (reasons.empty() ? "" : ", ") + std::to_string(leftOutReplay) + " replay";
        widening += (widening.empty() ? "" : ",") + std::string("replay");
    }
    return "left out " + std::to_string(leftOut) + " of " + std::to_string(total) + " recordings (" + reasons +
           "); --include " + widening + " takes them";
}

std::optional<std::string> Selection::withoutRecordingLine() const {
    if (withoutRecording.empty()) return std::nullopt;
    std::string named;
    constexpr std::size_t namedAtMost = 3;
    for (std::size_t k = 0; k < std::min(withoutRecording.size(), namedAtMost); ++k) {
        named += (k == 0 ? "" : ", ") + withoutRecording[k].string();
    }
    if (withoutRecording.size() > namedAtMost) {
        named += " and " + std::to_string(withoutRecording.size() - namedAtMost) + " more";
    }
    const bool one = withoutRecording.size() == 1;
    return std::to_string(withoutRecording.size()) + (one ? " trial has" : " trials have") +
           " no recording (never started, or removed), so no rows: " + named;
}

Selection selectRecordings(const std::vector<std::filesystem::path>& inputs, Inclusion inclusion,
                           std::uint64_t maxFileSize) {
    Selection selection;
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path& input : inputs) {
        std::error_code error;
        if (!std::filesystem::is_directory(input, error)) {
            files.push_back(input);
            continue;
        }
        std::vector<std::filesystem::path> lacking;
        const std::vector<std::filesystem::path> found = recordingsIn(input, selection.problems, lacking);
        files.insert(files.end(), found.begin(), found.end());
        for (const std::filesystem::path& sidecar : lacking) {
            try {
                if (exclusionOf(study::readSidecar(sidecar, maxFileSize), inclusion) == Exclusion::none) {
                    selection.withoutRecording.push_back(sidecar);
                }
            } catch (const std::runtime_error&) {
                selection.withoutRecording.push_back(sidecar);
            }
        }
    }
    // Read on every core: a sidecar is small, but there is one per recording.
    std::vector<std::optional<study::FoundSidecar>> sidecars(files.size());
    forEachInParallel(
        files.size(), [&](std::size_t index, std::size_t) { sidecars[index] = sidecarOf(files[index], maxFileSize); },
        "sidecars");
    for (std::size_t index = 0; index < files.size(); ++index) {
        std::filesystem::path& file = files[index];
        std::optional<study::FoundSidecar>& sidecar = sidecars[index];
        const Exclusion exclusion = sidecar ? exclusionOf(*sidecar, inclusion) : Exclusion::none;
        if (exclusion == Exclusion::incomplete) {
            ++selection.leftOutIncomplete;
        } else if (exclusion == Exclusion::replay) {
            ++selection.leftOutReplay;
        } else {
            selection.recordings.push_back({std::move(file), std::move(sidecar)});
        }
    }
    return selection;
}

}  // namespace analysis
