// The study runner's JSON sidecar beside a recording: the facts about the
// trial that the trajectory bytes do not carry. The runner writes and reads
// every key; the analysis tools read also sidecars written by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_file.h"
#include "study_model/participant_answer.h"
#include "study_model/study_file.h"

namespace study {

// Why a trial ended. Only the first two leave a complete trial; the others
// keep what was recorded and the trial is run again on resume.
enum class EndReason {
    participant,   // Esc in the viewer
    timeLimit,     // the machine gave Esc at the trial's time limit, on the viewer's clock
    byOperator,    // Ctrl+C twice, or SIGTERM to the runner
    viewerFailed,  // the viewer ended with a status other than 0
    crashed,       // the viewer process died of a fault of its own
    killed,        // the viewer process was killed from outside
    switchedOff,   // the emulated PC was switched off (status 124)
    interrupted,   // online: the page was reloaded or closed
};

const char* endReasonName(EndReason reason);
// The reasons a trial in the browser can end for.
std::vector<EndReason> onlineEndReasons();
std::optional<EndReason> endReasonNamed(std::string_view name);
bool endsComplete(EndReason reason);
// How recording starts, as the sidecars and participant files name it.
const char* recordingStartName(RecordingStart start);

// One run of one trial, as its sidecar states it. The keys after the first
// version's are optional when read, so that older results stay readable:
// a missing one leaves the member's default.
struct TrialSidecar {
    std::string participant;
    int trial = 0;
    int attempt = 0;   // 1-based among the participant's runs of the trial; 0 when not given
    int position = 0;  // 1-based place in the participant's order; 0 when not given
    std::string dataSet;
    int dataSetNumber = 0;
    int tileWidth = 0;
    int tileHeight = 0;
    Viewport viewport;
    std::vector<std::string> options;  // the viewer's arguments
    TrialMode mode = TrialMode::explore;
    std::string screen;  // the controlling screen's PNG, beside the sidecar
    // ISO 8601 UTC: to the millisecond, or to the second in older sidecars.
    std::string startTime;
    std::optional<std::string> endTime;  // null while the trial is under way
    // From the trial's start to its end on the runner's clock (the page's
    // online), not the viewer's; null while the trial is under way.
    std::optional<double> wallSeconds;
    std::optional<int> status;  // from "r"
    long records = 0;
    std::optional<std::string> sha256;
    // Its 8.3 name, in the data set while the viewer runs; the sidecar gives it
    // once the recording is kept and hashed, and null before.
    std::string recording;
    bool complete = false;
    std::optional<EndReason> endReason;  // null while the trial is under way
    // Before recording could start with the trial, the participant always
    // pressed R.
    RecordingStart recordingStart = RecordingStart::participant;
    std::optional<double> secondsBeforeRecording;  // from the trial's start to R; null when not known
    std::optional<double> instructionsSeconds;     // on the instruction screen
    std::optional<double> timeLimitSeconds;
    // The tick of the viewer's clock at which the machine gives the time
    // limit's Esc; null without a limit, and online, where the page keeps
    // the limit on its own clock.
    std::optional<long> timeLimitTicks;
    // A replay ended early: how long and how many records were shown.
    std::optional<double> shownSeconds;
    std::optional<long> shownRecords;
    // A trial that did not end normally: the records kept of it and the
    // seconds they cover, to the last one's time on the recording's clock;
    // null for a trial that ended normally.
    std::optional<long> keptRecords;
    std::optional<double> keptSeconds;
    std::map<std::string, std::string> vars;  // the trial's condition variables
    std::optional<std::string> group;
    ParticipantAnswers participantInfo;
    // Online: the code the participant was handed on completing the study.
    std::optional<std::string> completionCode;
    // What the online study adds, as JSON text of an object; empty for a
    // trial run here.
    std::string online;
};

// Every key; reading throws nlohmann::json::exception for one that is missing
// (other than an optional one) or of another type, and tool::InputError for a
// name it does not know.
void to_json(nlohmann::json& sidecar, const TrialSidecar& trial);
void from_json(const nlohmann::json& sidecar, TrialSidecar& trial);

// A sidecar beside a recording as the analysis tools take it, perhaps written
// by hand: of the keys that describe the recording (data set, tile size,
// viewport, screen, records, SHA-256) and the trial (participant, trial,
// attempt, position, mode, complete, end reason, recording start, condition
// variables, group) each may be missing or null, and the rest are not read.
class FoundSidecar {
public:
    std::filesystem::path file;
    TrialSidecar trial;  // a key not given leaves its default
    // The controlling screen, a relative name taken from the sidecar's folder.
    std::optional<std::filesystem::path> screen;

    // A member of trial, when the sidecar gives its key.
    template <typename Value>
    std::optional<Value> given(const Value& member) const {
        return gives(&member) ? std::optional<Value>(member) : std::nullopt;
    }
    // Whether the sidecar gives the key at this path (result_schema.h).
    bool givesKey(std::string_view sidecarKey) const;

private:
    bool gives(const void* member) const;
    std::set<int> givenKeys_;  // by their place among the sidecar's keys

    friend FoundSidecar readSidecar(const std::filesystem::path& file, std::uint64_t maxBytes);
};

// FILE.json, else FILE with its extension replaced by .json; nothing when
// neither exists.
std::optional<std::filesystem::path> sidecarPathFor(const std::filesystem::path& recording);

// Throws tool::InputError naming what is wrong with the file, also when it
// is no regular file or larger than maxBytes (tool::readInputFile).
FoundSidecar readSidecar(const std::filesystem::path& file, std::uint64_t maxBytes = tool::defaultMaxFileSize);

}  // namespace study
