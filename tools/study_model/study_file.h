#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/tool_error.h"

namespace study {

// A mistake in the study file, or anything else that keeps the study from
// starting, with the file's line and column where there is one: a problem the
// user can fix, like any other the tools report.
using StudyError = tool::InputError;

enum class TrialMode { explore, replay };

// The viewport on the controlling screen, in screen pixels.
struct Viewport {
    int width = 200;
    int height = 160;
    int x = 8;
    int y = 20;
};

// Where a trial stays whatever the order: first, last, or at a 1-based place.
struct PinnedPosition {
    enum class Place { first, last, number };
    Place place = Place::first;
    int number = 0;  // for Place::number
};

struct Trial {
    int number = 0;       // 1-based, in the study file's order
    int line = 0;         // of its [[trial]] in the study file
    std::string dataSet;  // the data set's directory name
    TrialMode mode = TrialMode::explore;
    Viewport viewport;
    std::optional<std::filesystem::path> replay;  // replay: the trajectory file shown
    std::optional<std::filesystem::path> script;  // scripted input for a run without a display
    std::optional<std::string> instructions;      // shown before the trial, instead of the study's
    std::optional<double> timeLimitSeconds;       // instead of the study's
    // The trial's conditions, from [trial.vars] and the conditions table:
    // variable name to value, numbers and truth values as the file wrote them.
    std::map<std::string, std::string> vars;
    std::optional<PinnedPosition> position;
    std::optional<std::string> block;
    std::optional<std::string> group;  // none: the trial is in every group
};

enum class TrialOrder { fixed, random, latinSquare };
enum class BlockOrder { fixed, random };
// When the viewer records: from the first turn of each trial, or when the
// participant presses R.
enum class RecordingStart { trial, participant };
enum class GroupAssignment { rotation, given };

// One piece of information asked of each participant before the first trial.
struct ParticipantField {
    enum class Type { integer, text, choice };
    std::string name;
    Type type = Type::text;
    std::vector<std::string> choices;  // for Type::choice
    std::optional<std::int64_t> min;   // for Type::integer
    std::optional<std::int64_t> max;
};

// One way into an online study, as a panel or a lab's own list hands it out:
// the page's address names it with ?link=NAME, or means the first without.
struct StudyLink {
    std::string name;
    std::optional<std::string> participantParameter{};  // the query parameter that names the participant
    // http or https: where a finished participant goes, "{code}" replaced by
    // the participant's completion code wherever it stands.
    std::optional<std::string> completionUrl{};
    std::optional<std::int64_t> quota{};  // how many participants it lets in; none: no limit
    bool open = true;                     // closed: only those already in come back
};

// The query parameter that names the link, and the link a study without
// [[online.link]] tables has, made of [online]'s own keys.
inline constexpr const char* linkParameter = "link";
inline constexpr const char* mainLinkName = "main";

// How the study runs on the online server.
struct OnlineSettings {
    std::vector<StudyLink> links = {StudyLink{.name = mainLinkName}};  // at least one
    std::vector<std::string> recordedParameters;                       // query parameters kept with the results
    // A text the participant agrees to before anything is kept: Markdown when
    // the file ends in .md or .markdown, plain text otherwise.
    std::optional<std::filesystem::path> consent;
    bool allowReentry = false;
    // Whether the server draws an id for a link that names no participant;
    // none: it does unless the link's participant parameter names the panel's.
    std::optional<bool> drawParticipantIds;
    // A participant who began and has not been heard from for this long has
    // abandoned the study: their row of the design goes to the next to begin.
    int abandonedAfterMinutes = 30;
    std::uint64_t maxResultBytes = 4 * 1024 * 1024;
    // What a participant's device must offer to play the trials: a subset of
    // requiredDeviceNames; a device without one of them is turned away.
    std::vector<std::string> devices = {"mouse", "keyboard"};
};

// The link of that name; none when the study has none so named.
const StudyLink* linkNamed(const OnlineSettings& online, const std::string& name);
// Whether the consent file is Markdown, by its name's ending.
bool consentIsMarkdown(const std::filesystem::path& consent);
// The longest consent text a study may show.
inline constexpr std::uint64_t maxConsentBytes = 64 * 1024;

inline const std::vector<std::string> requiredDeviceNames = {"mouse", "keyboard"};

// Whether the server draws an id for a visit by the link that names no
// participant: as the study says, else when the link names no participant
// parameter of its own.
bool drawsParticipantIds(const OnlineSettings& online, const StudyLink& link);

struct Study {
    std::filesystem::path file;
    std::filesystem::path dataFolder;  // holds the data sets
    std::filesystem::path resultsFolder;
    TrialOrder order = TrialOrder::fixed;
    BlockOrder blockOrder = BlockOrder::fixed;
    RecordingStart record = RecordingStart::trial;
    std::optional<std::string> instructions;  // for trials without their own
    std::optional<double> timeLimitSeconds;
    std::optional<std::filesystem::path> conditions;  // the conditions table (CSV) the vars came from
    std::vector<std::string> groups;                  // between-participant groups; empty: none
    GroupAssignment groupAssignment = GroupAssignment::rotation;
    std::vector<ParticipantField> participantFields;
    OnlineSettings online;
    std::vector<Trial> trials;
};

// What reading a study file found: the study as far as it could be read, and
// each mistake, "FILE:LINE:COLUMN: what", in the order of the file. A mistake
// of TOML syntax ends the reading; past any other, each key, trial,
// participant field and row of the conditions table is still checked.
struct StudyReading {
    std::optional<Study> study;  // none: nothing more can be checked (no TOML, or no data folder)
    std::vector<std::string> mistakes;
};
// Reads and checks a study file; paths in it are relative to its folder.
StudyReading readStudyFile(const std::filesystem::path& file);
// The study of a file without mistakes; throws StudyError with the mistakes
// one a line, as shownMistakes gives them.
Study readStudy(const std::filesystem::path& file);

// How many mistakes a report lists before it counts the rest.
constexpr std::size_t mistakesShown = 20;
// The first `most` lines, then "… and N more" for the rest.
std::vector<std::string> shownMistakes(std::vector<std::string> lines, std::size_t most = mistakesShown);

const char* modeName(TrialMode mode);

// The trial's instructions, else the study's, else an empty text.
const std::string& instructionsFor(const Study& study, const Trial& trial);
// The trial's time limit, else the study's; none: no limit.
std::optional<double> timeLimitFor(const Study& study, const Trial& trial);
// The names of all trials' condition variables, sorted: the columns they fill.
std::vector<std::string> conditionVariables(const Study& study);
// The trials of one group in file order: all for a study without groups.
std::vector<const Trial*> trialsOfGroup(const Study& study, const std::optional<std::string>& group);

// Whether the text is UTF-8 as the sidecars' JSON must keep it: a value
// from outside that is not cannot be recorded, so it is refused as given.
bool isUtf8Text(std::string_view text);

// Text from the study file as a message quotes it: control characters as
// "?", and beyond `longest` bytes cut after a whole character, with "...".
std::string cutForMessage(std::string_view text, std::size_t longest = 80);
// A path as a message quotes it: beyond `longest` bytes its beginning and
// end with "..." between, so that a file name of any length stays readable.
std::string cutPathForMessage(const std::filesystem::path& path, std::size_t longest = 200);

}  // namespace study
