// The keys of a trial's result, stated once: where each lies in the sidecar
// and the member of TrialSidecar that holds it, the column of trials.csv and
// of the analysis' joins it fills, and who fills it in each kind of run.
// mosaic-study's runner fills every sidecar key; online, the page posts some
// and the server adds the rest from what it knows of the trial and the
// attempt. The sidecar's writer and readers, the result check, the export,
// the table and the join columns are made from this list, and the page, the
// test harness and the load client read it from the server
// (resultDescription), so that a new key is one more line here.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "study_model/sidecar.h"

namespace study {

// Who fills a key in an online run: the page posts it; the server takes it
// from the trial's facts ("server" of the stored body, under serverKey) or
// from what its database holds of the attempt and the participant; the
// export makes it from the recording as it keeps it, as the runner does
// (noteKeptPart); or no one, and it keeps its default.
enum class OnlineSource { page, server, store, kept, none };

// What the page may post for a key.
struct PageValue {
    enum class Kind {
        whole,    // within lowest to highest
        number,   // from 0
        text,     // at most longest bytes
        pattern,  // a text matching pattern; `what` says it in words
        truth,
        modeName,    // a trial mode's name
        endReason,   // an end reason that an online trial can have
        texts,       // a list of texts
        textValues,  // an object of texts
    };
    Kind kind = Kind::text;
    bool orNull = false;
    std::int64_t lowest = 0;
    std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    std::size_t longest = 4096;
    const char* pattern = nullptr;
    const char* what = nullptr;
};

// The member of TrialSidecar that holds a key (a side or corner of the
// viewport: of its viewport); none for a key of "online", which the sidecar
// holds as the object's text, or one the page posts only for the server.
using SidecarMember = std::variant<
    std::monostate, std::string TrialSidecar::*, int TrialSidecar::*, long TrialSidecar::*, bool TrialSidecar::*,
    std::vector<std::string> TrialSidecar::*, TrialMode TrialSidecar::*, RecordingStart TrialSidecar::*,
    std::optional<std::string> TrialSidecar::*, std::optional<double> TrialSidecar::*,
    std::optional<int> TrialSidecar::*, std::optional<long> TrialSidecar::*, std::optional<EndReason> TrialSidecar::*,
    std::map<std::string, std::string> TrialSidecar::*, ParticipantAnswers TrialSidecar::*, int Viewport::*>;

// How the sidecar's readers take a key.
struct SidecarReading {
    bool added = false;     // sidecars written before it lack it
    bool analysed = false;  // the analysis reads it, also from sidecars written by hand
    // A whole number the analysis reads is held to the range the viewer or
    // the runner gives it, so that none wraps into one that looks right.
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    bool nullUntilKept = false;  // null until the recording is kept and hashed
};

struct ResultField {
    // Dotted paths: in the sidecar ("viewport.width", "online.window.width";
    // none for what the page posts only for the server), in the page's body,
    // and in the trial's facts the server keeps with each result.
    const char* sidecarKey = nullptr;
    const char* column = nullptr;  // of trials.csv
    int joinPlace = 0;             // 1-based among the analysis' join columns; 0 for none
    OnlineSource online = OnlineSource::none;
    const char* pageKey = nullptr;
    PageValue page{};
    const char* serverKey = nullptr;
    // The name the key had, at the top of the sidecar and the page's body,
    // before it was renamed: files and bodies kept since are read under
    // either.
    const char* formerKey = nullptr;
    SidecarMember member{};
    SidecarReading reading{};

    // The field, held in the sidecar by the member and read so.
    constexpr ResultField held(SidecarMember holder, SidecarReading how = {}) const {
        ResultField field = *this;
        field.member = holder;
        field.reading = how;
        return field;
    }
};

// Every key, the columns of trials.csv among them in their order.
std::span<const ResultField> resultFields();
// The columns of trials.csv that every table has, in order.
std::vector<const ResultField*> tableFields();
// The analysis' join columns, in order.
std::vector<const ResultField*> joinFields();

// The design columns that end every analysis table, after the condition
// variables: the trial's place in the participant's order, its block and the
// participant's group, then a participant_NAME column (infoColumnName) per
// participant field, its answer as participant.json keeps it. A column with
// a sidecar key takes the sidecar's value where the sidecar gives one, else
// participant.json's; the block, which no sidecar keeps, is the trial's as
// participant.json recorded the study's trials when the participant began.
struct DesignField {
    const char* column;
    const char* sidecarKey;  // none for the block
};
std::span<const DesignField> designFields();

// The bytes of one recorded step, and the length of the timer tick that
// the recordings count in, as the page is told them.
std::size_t recordBytes();
double tickSeconds();
// The tick of the viewer's clock at which a time limit of that many seconds
// ends the trial: the first at or after it, at most the clock's highest.
std::int64_t timeLimitTicks(double limitSeconds);

// For the page, the test harness and the load client: the keys the page
// posts with what each may hold, the end reasons a page may give (and which
// of them leave a complete trial), the record's size and the tick's length.
nlohmann::json resultDescription();

// For a client that posts results as the page does (the test harness, the
// load client): a body of the description's page keys that may be null or
// empty, each so (null, [], {}), for the client to fill in the others; and
// the page keys a body still lacks.
nlohmann::json emptyPageResult(const nlohmann::json& description);
std::vector<std::string> missingPageKeys(const nlohmann::json& description, const nlohmann::json& body);

// A body that a page of an earlier version posted, its former keys given
// their names of now (ResultField::formerKey), so that a result kept in a
// browser since is still taken.
void renameFormerPageKeys(nlohmann::json& body);

// The sidecar of an online result: each key from where the schema says, the
// page's body (`body`, as the server keeps it, with the trial's facts under
// "server"), or what the database holds of the attempt and the participant
// (`stored`, at the sidecar's paths); a key that neither gives keeps its
// default. Throws nlohmann::json::exception for a value of another type.
TrialSidecar onlineSidecar(const nlohmann::json& body, const nlohmann::json& stored);

// The value at a dotted path of a JSON object, or nullptr where it has none.
const nlohmann::json* valueAtPath(const nlohmann::json& object, std::string_view path);
// The member at a dotted path, made with the objects above it.
nlohmann::json& placeAtPath(nlohmann::json& object, std::string_view path);

}  // namespace study
