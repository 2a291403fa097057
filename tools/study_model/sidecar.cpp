#include "study_model/sidecar.h"

#include <sys/types.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/tile_format.h"
#include "base/viewer_state.h"
#include "common/tool_error.h"

namespace study {
namespace {

using nlohmann::json;

// Where a key lies: at the top of the sidecar, or within one of its objects.
struct Key {
    constexpr explicit Key(const char* keyName, const char* holder = nullptr) : name(keyName), within(holder) {}
    const char* name;
    const char* within;
};

// A key that older sidecars gave under another name, read under either.
struct RenamedKey : Key {
    constexpr RenamedKey(const char* keyName, const char* formerName) : Key(keyName), former(formerName) {}
    const char* former;
};

// The whole numbers a key may hold.
struct Range {
    std::int64_t lowest;
    std::int64_t highest;
};

// The viewer holds the viewport in signed 16-bit words, and reads the data
// set's number from "arg" as one.
using ViewerWord = decltype(ViewerState::viewWidth);
constexpr Range viewportSides{1, std::numeric_limits<ViewerWord>::max()};
constexpr Range viewportPlaces{std::numeric_limits<ViewerWord>::min(), std::numeric_limits<ViewerWord>::max()};
constexpr Range tileSides{1, maxTileSide};
constexpr Range dataSetNumbers{0, std::numeric_limits<ViewerWord>::max()};
// No file holds more records than it holds bytes.
constexpr Range recordCounts{0, std::numeric_limits<off_t>::max()};

// A key added after the sidecar's first version: older sidecars lack it.
struct AddedKey : Key {
    using Key::Key;
};

// One of the keys the analysis tools read; a number among them is held to
// the range the viewer or the runner gives it.
struct AnalysedKey : Key {
    constexpr explicit AnalysedKey(const char* keyName, const char* holder = nullptr, Range accepted = {},
                                   bool addedLater = false)
        : Key(keyName, holder), range(accepted), added(addedLater) {}
    Range range;
    bool added;
};

// "online", an object held as its JSON text, null for a trial run here.
struct OnlineKey : AddedKey {
    using AddedKey::AddedKey;
};

// "recording", null until the recording is kept and hashed.
struct KeptRecordingKey : Key {
    using Key::Key;
};

template <typename... Visits>
struct Overloaded : Visits... {
    using Visits::operator()...;
};
template <typename... Visits>
Overloaded(Visits...) -> Overloaded<Visits...>;

constexpr Range counting{1, std::numeric_limits<int>::max()};
constexpr bool addedLater = true;

// Every key of the sidecar with the member that holds it, in the order the
// readers take them.
template <typename Trial, typename Visit>
void eachKey(Trial& trial, Visit&& visit) {
    visit(AnalysedKey("participant"), trial.participant);
    visit(AnalysedKey("trial", nullptr, counting), trial.trial);
    visit(AnalysedKey("attempt", nullptr, counting, addedLater), trial.attempt);
    visit(AnalysedKey("position", nullptr, counting, addedLater), trial.position);
    visit(AnalysedKey("width", "tile_size", tileSides), trial.tileWidth);
    visit(AnalysedKey("height", "tile_size", tileSides), trial.tileHeight);
    visit(AnalysedKey("width", "viewport", viewportSides), trial.viewport.width);
    visit(AnalysedKey("height", "viewport", viewportSides), trial.viewport.height);
    visit(AnalysedKey("x", "viewport", viewportPlaces), trial.viewport.x);
    visit(AnalysedKey("y", "viewport", viewportPlaces), trial.viewport.y);
    visit(AnalysedKey("data_set"), trial.dataSet);
    visit(AnalysedKey("data_set_number", nullptr, dataSetNumbers), trial.dataSetNumber);
    visit(Key("options"), trial.options);
    visit(AnalysedKey("mode"), trial.mode);
    visit(Key("start_time"), trial.startTime);
    visit(AddedKey("end_time"), trial.endTime);
    visit(RenamedKey("wall_seconds", "duration_seconds"), trial.wallSeconds);
    visit(Key("status"), trial.status);
    visit(AnalysedKey("records", nullptr, recordCounts), trial.records);
    visit(AnalysedKey("sha256"), trial.sha256);
    visit(AnalysedKey("screen"), trial.screen);
    visit(KeptRecordingKey("recording"), trial.recording);
    visit(AnalysedKey("complete"), trial.complete);
    visit(AnalysedKey("end_reason", nullptr, {}, addedLater), trial.endReason);
    visit(AnalysedKey("recording_start", nullptr, {}, addedLater), trial.recordingStart);
    visit(AddedKey("seconds_before_recording"), trial.secondsBeforeRecording);
    visit(AddedKey("instructions_seconds"), trial.instructionsSeconds);
    visit(AddedKey("time_limit_seconds"), trial.timeLimitSeconds);
    visit(AddedKey("time_limit_ticks"), trial.timeLimitTicks);
    visit(AddedKey("shown_seconds"), trial.shownSeconds);
    visit(AddedKey("shown_records"), trial.shownRecords);
    visit(AddedKey("kept_records"), trial.keptRecords);
    visit(AddedKey("kept_seconds"), trial.keptSeconds);
    visit(AnalysedKey("vars", nullptr, {}, addedLater), trial.vars);
    visit(AnalysedKey("group", nullptr, {}, addedLater), trial.group);
    visit(AddedKey("participant_info"), trial.participantInfo);
    visit(AddedKey("completion_code"), trial.completionCode);
    visit(OnlineKey("online"), trial.online);
}

struct EndReasonName {
    EndReason reason;
    const char* name;
    bool online;  // a trial in the browser can end for it
};

constexpr EndReasonName endReasonNames[] = {
    {EndReason::participant, "participant", true},   {EndReason::timeLimit, "time_limit", true},
    {EndReason::byOperator, "operator", false},      {EndReason::viewerFailed, "viewer_failed", true},
    {EndReason::crashed, "crashed", false},          {EndReason::killed, "killed", false},
    {EndReason::switchedOff, "switched_off", false}, {EndReason::interrupted, "interrupted", true},
};

std::optional<RecordingStart> recordingStartNamed(std::string_view name) {
    for (const RecordingStart start : {RecordingStart::trial, RecordingStart::participant}) {
        if (name == recordingStartName(start)) return start;
    }
    return std::nullopt;
}

json jsonOf(TrialMode mode) { return modeName(mode); }
json jsonOf(EndReason reason) { return endReasonName(reason); }
json jsonOf(RecordingStart start) { return recordingStartName(start); }

template <typename Value>
json jsonOf(const Value& value) {
    return value;
}

template <typename Value>
json jsonOf(const std::optional<Value>& value) {
    return value ? jsonOf(*value) : json(nullptr);
}

const json& valueAt(const json& sidecar, const Key& key) {
    return (key.within ? sidecar.at(key.within) : sidecar).at(key.name);
}

template <typename Value>
void readValue(const json& value, Value& member) {
    value.get_to(member);
}

void readValue(const json& value, TrialMode& mode) {
    mode = value.get<std::string>() == modeName(TrialMode::replay) ? TrialMode::replay : TrialMode::explore;
}

// A name the sidecar does not know is refused like a value of the wrong type.
template <typename Named>
Named knownName(const json& value, std::optional<Named> (*named)(std::string_view), const char* what) {
    const auto found = named(value.get_ref<const std::string&>());
    if (!found) throw tool::InputError(value.dump() + " is no " + what);
    return *found;
}

void readValue(const json& value, EndReason& reason) { reason = knownName(value, endReasonNamed, "end reason"); }

void readValue(const json& value, RecordingStart& start) {
    start = knownName(value, recordingStartNamed, "recording start");
}

template <typename Value>
void readValue(const json& value, std::optional<Value>& member) {
    if (!value.is_null()) readValue(value, member.emplace());
}

// The key's value in a sidecar written by hand; nullptr when it is missing or null.
const json* givenValue(const json& sidecar, const Key& key) {
    const json* holder = &sidecar;
    if (key.within) {
        const auto found = sidecar.find(key.within);
        if (found == sidecar.end() || found->is_null()) return nullptr;
        if (!found->is_object()) throw tool::InputError(std::string("\"") + key.within + "\" is not an object");
        holder = &*found;
    }
    const auto found = holder->find(key.name);
    return found == holder->end() || found->is_null() ? nullptr : &*found;
}

bool isWithin(const json& value, const Range& range) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(range.highest) && static_cast<std::int64_t>(number) >= range.lowest;
    }
    const auto number = value.get<std::int64_t>();
    return number >= range.lowest && number <= range.highest;
}

// Held to the key's range before it is taken, so that no number wraps into
// one that looks right.
template <std::integral Number>
requires(!std::same_as<Number, bool>) void takeGiven(const json& value, const AnalysedKey& key, Number& member) {
    if (!value.is_number_integer()) throw tool::InputError(std::string("\"") + key.name + "\" is not a whole number");
    if (!isWithin(value, key.range)) {
        const std::string name = key.within ? std::string(key.within) + "." + key.name : std::string(key.name);
        throw tool::InputError("\"" + name + "\" " + value.dump() + " is not within " +
                               std::to_string(key.range.lowest) + " to " + std::to_string(key.range.highest));
    }
    member = value.get<Number>();
}

void takeGiven(const json& value, const Key& key, std::string& member) {
    if (!value.is_string()) throw tool::InputError(std::string("\"") + key.name + "\" is not a text");
    member = value.get<std::string>();
}

void takeGiven(const json& value, const Key& key, std::optional<std::string>& member) {
    takeGiven(value, key, member.emplace());
}

void takeGiven(const json& value, const Key& key, bool& member) {
    if (!value.is_boolean()) throw tool::InputError(std::string("\"") + key.name + "\" is not true or false");
    member = value.get<bool>();
}

// A name the analysis does not know is refused: guessing one would mislabel
// the trial.
template <typename Named>
void takeGivenName(const json& value, const Key& key, std::optional<Named> (*named)(std::string_view), Named& member) {
    std::string name;
    takeGiven(value, key, name);
    const auto found = named(name);
    if (!found) throw tool::InputError(std::string("\"") + key.name + "\" " + value.dump() + " is not known");
    member = *found;
}

std::optional<TrialMode> modeNamed(std::string_view name) {
    for (const TrialMode mode : {TrialMode::explore, TrialMode::replay}) {
        if (name == modeName(mode)) return mode;
    }
    return std::nullopt;
}

void takeGiven(const json& value, const Key& key, TrialMode& member) { takeGivenName(value, key, modeNamed, member); }

void takeGiven(const json& value, const Key& key, RecordingStart& member) {
    takeGivenName(value, key, recordingStartNamed, member);
}

void takeGiven(const json& value, const Key& key, std::optional<EndReason>& member) {
    takeGivenName(value, key, endReasonNamed, member.emplace());
}

void takeGiven(const json& value, const Key& key, std::map<std::string, std::string>& member) {
    if (!value.is_object()) throw tool::InputError(std::string("\"") + key.name + "\" is not an object");
    for (const auto& [name, text] : value.items()) {
        if (!text.is_string()) {
            throw tool::InputError(std::string("\"") + key.name + "." + name + "\" is not a text");
        }
        member[name] = text.get<std::string>();
    }
}

}  // namespace

const char* recordingStartName(RecordingStart start) {
    return start == RecordingStart::trial ? "trial" : "participant";
}

const char* endReasonName(EndReason reason) {
    for (const auto& [known, name, online] : endReasonNames) {
        if (known == reason) return name;
    }
    return "";
}

std::vector<EndReason> onlineEndReasons() {
    std::vector<EndReason> reasons;
    for (const auto& [reason, name, online] : endReasonNames) {
        if (online) reasons.push_back(reason);
    }
    return reasons;
}

std::optional<EndReason> endReasonNamed(std::string_view name) {
    for (const auto& [reason, known, online] : endReasonNames) {
        if (name == known) return reason;
    }
    return std::nullopt;
}

bool endsComplete(EndReason reason) { return reason == EndReason::participant || reason == EndReason::timeLimit; }

void to_json(json& sidecar, const TrialSidecar& trial) {
    sidecar = json::object();
    const auto place = [&](const Key& key) -> json& { return (key.within ? sidecar[key.within] : sidecar)[key.name]; };
    eachKey(trial, Overloaded{
                       [&](const Key& key, const auto& member) { place(key) = jsonOf(member); },
                       [&](const KeptRecordingKey& key, const std::string& name) {
                           place(key) = trial.sha256 ? json(name) : json(nullptr);
                       },
                       [&](const OnlineKey& key, const std::string& text) {
                           place(key) = text.empty() ? json(nullptr) : json::parse(text);
                       },
                   });
}

void from_json(const json& sidecar, TrialSidecar& trial) {
    const auto readRequired = [&](const Key& key, auto& member) { readValue(valueAt(sidecar, key), member); };
    const auto readIfGiven = [&](const Key& key, auto& member) {
        if (const auto found = sidecar.find(key.name); found != sidecar.end()) readValue(*found, member);
    };
    eachKey(trial, Overloaded{
                       readRequired,
                       [&](const AddedKey& key, auto& member) { readIfGiven(key, member); },
                       [&](const RenamedKey& key, auto& member) {
                           const auto found = sidecar.find(key.name);
                           readValue(found != sidecar.end() ? *found : sidecar.at(key.former), member);
                       },
                       [&](const OnlineKey& key, std::string& text) {
                           if (const auto found = sidecar.find(key.name); found != sidecar.end() && !found->is_null()) {
                               text = found->dump();
                           }
                       },
                       [&](const AnalysedKey& key, auto& member) {
                           key.added ? readIfGiven(key, member) : readRequired(key, member);
                       },
                       [&](const KeptRecordingKey& key, std::string& name) {
                           const json& value = valueAt(sidecar, key);
                           if (!value.is_null()) value.get_to(name);
                       },
                   });
}

bool FoundSidecar::gives(const void* member) const {
    int place = 0;
    bool given = false;
    eachKey(trial, [&](const Key&, const auto& value) {
        if (static_cast<const void*>(&value) == member) given = givenKeys_.contains(place);
        ++place;
    });
    return given;
}

bool FoundSidecar::givesKey(std::string_view sidecarKey) const {
    int place = 0;
    bool given = false;
    eachKey(trial, [&](const Key& key, const auto&) {
        const std::string path = key.within ? std::string(key.within) + "." + key.name : std::string(key.name);
        if (path == sidecarKey) given = givenKeys_.contains(place);
        ++place;
    });
    return given;
}

std::optional<std::filesystem::path> sidecarPathFor(const std::filesystem::path& recording) {
    std::error_code error;
    std::filesystem::path beside = recording;
    beside += ".json";
    // Whatever holds the name, even a FIFO or a directory, is the sidecar:
    // its reader refuses it and says what it is.
    if (std::filesystem::exists(beside, error)) return beside;
    std::filesystem::path replaced = recording;
    replaced.replace_extension(".json");
    if (replaced != recording && std::filesystem::exists(replaced, error)) return replaced;
    return std::nullopt;
}

FoundSidecar readSidecar(const std::filesystem::path& file, std::uint64_t maxBytes) {
    const tool::InputBytes input = tool::readInputFile(file, maxBytes);
    if (input.refusal) throw tool::InputError(*input.refusal);
    json document;
    try {
        document = json::parse(input.bytes);
    } catch (const json::exception& problem) {
        // A number too large for a double is no JSON the tools can read either.
        throw tool::InputError(std::string("is not JSON: ") + problem.what());
    }
    if (!document.is_object()) throw tool::InputError("is not a JSON object");
    FoundSidecar found;
    found.file = file;
    int place = 0;
    eachKey(found.trial, Overloaded{
                             [&](const Key&, auto&) { ++place; },
                             [&](const AnalysedKey& key, auto& member) {
                                 if (const json* value = givenValue(document, key)) {
                                     takeGiven(*value, key, member);
                                     found.givenKeys_.insert(place);
                                 }
                                 ++place;
                             },
                         });
    if (const auto screen = found.given(found.trial.screen)) {
        const std::filesystem::path named(*screen);
        found.screen = named.is_absolute() ? named : file.parent_path() / named;
    }
    return found;
}

}  // namespace study
