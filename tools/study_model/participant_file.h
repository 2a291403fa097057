// participant.json in a participant's results folder: who the participant
// is, what they answered before the first trial, their group and number of
// arrival, and what the study's trials were when they began, so that a
// study changed between sessions is noticed before it mixes results.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "study_model/study_file.h"

namespace study {

// What makes one trial's results comparable with another session's: its
// data set, mode, viewport, replayed path (by content), variables, time
// limit, how recording starts, and its place in the design. The
// instructions' wording and the scripts for runs without a display are left
// out, so that mending a typo does not stop a participant from resuming.
using TrialFingerprint = std::map<std::string, std::string>;
using StudyFingerprint = std::vector<TrialFingerprint>;

// A time a participant resumed a study whose trials had changed, and what had.
struct AcceptedChange {
    std::string time;  // UTC, as the sidecars write it
    std::vector<std::string> changes;
};

// What the online server's export adds: the study's link the participant
// came by and the completion code they were handed.
struct OnlineArrival {
    std::optional<std::string> link;
    std::optional<std::string> completionCode;
};

struct ParticipantFile {
    std::string participant;
    std::map<std::string, std::string> info;  // field name to the answer
    std::optional<std::string> group;
    int arrival = 0;       // how many participants had begun before
    int groupArrival = 0;  // of those, how many in the same group
    StudyFingerprint fingerprint;
    std::vector<AcceptedChange> acceptedChanges;
    std::optional<OnlineArrival> online;  // none for a participant of mosaic-study
};

// Hashes each replay file; throws StudyError when one cannot be read.
StudyFingerprint fingerprintOf(const Study& study);
// Each difference in words, as "trial 2: data set EARTH is now NIGHT".
std::vector<std::string> fingerprintChanges(const StudyFingerprint& kept, const StudyFingerprint& now);
// The changes one after another, "; " between them.
std::string changesText(const std::vector<std::string>& changes);

// Why the answer does not fit the field, or an empty text.
std::string infoProblem(const ParticipantField& field, const std::string& answer);
// The answer as it is kept, once infoProblem has none: a whole number in its
// plain decimal form ("+30" and "030" are 30), anything else as given.
std::string keptAnswer(const ParticipantField& field, const std::string& answer);
// The field's kind of answer for a prompt: "a whole number from 18 to 99".
std::string infoHint(const ParticipantField& field);

inline constexpr const char* participantFileName = "participant.json";

std::string participantFileText(const ParticipantFile& file);
// Written through a temporary file and renamed into place.
void writeParticipantFile(const std::filesystem::path& folder, const ParticipantFile& file);
// None when the folder has no participant.json (a participant who began
// before it was kept). Throws StudyError naming the file when it is not one
// that participantFileText wrote.
std::optional<ParticipantFile> readParticipantFile(const std::filesystem::path& folder);

}  // namespace study
