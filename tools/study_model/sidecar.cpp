#include "study_model/sidecar.h"

#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/tool_error.h"
#include "study_model/result_schema.h"

namespace study {
namespace {

using nlohmann::json;

// Where a key lies: at the top of the sidecar, or within one of its
// objects; and how its readers take it (result_schema.h).
struct Key {
    std::string name;
    std::string within;  // empty at the top
    const ResultField* field;

    explicit Key(const ResultField& described) : field(&described) {
        const std::string_view path = described.sidecarKey;
        const std::size_t dot = path.rfind('.');
        name = path.substr(dot == std::string_view::npos ? 0 : dot + 1);
        if (dot != std::string_view::npos) within = path.substr(0, dot);
    }
    const SidecarReading& reading() const { return field->reading; }
};

template <typename Trial>
auto& memberOf(Trial& trial, int Viewport::*side) {
    return trial.viewport.*side;
}

template <typename Trial, typename Value>
auto& memberOf(Trial& trial, Value TrialSidecar::*member) {
    return trial.*member;
}

// The keys of the sidecar that a member holds, in the result schema's
// order; "online" is apart, an object kept as its text.
const std::vector<Key>& memberKeys() {
    static const std::vector<Key> keys = [] {
        std::vector<Key> held;
        for (const ResultField& field : resultFields()) {
            if (!std::holds_alternative<std::monostate>(field.member)) held.emplace_back(field);
        }
        return held;
    }();
    return keys;
}

// Every key of memberKeys with its member.
template <typename Trial, typename Visit>
void eachKey(Trial& trial, Visit&& visit) {
    for (const Key& key : memberKeys()) {
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>) visit(key, memberOf(trial, member));
            },
            key.field->member);
    }
}

constexpr const char* onlineKey = "online";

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

// A key every sidecar of its version has: missing, or in what is not an
// object, it throws nlohmann::json::exception.
const json& valueAt(const json& sidecar, const Key& key) {
    return (key.within.empty() ? sidecar : sidecar.at(key.within)).at(key.name);
}

// A key that sidecars written before it lack, or one given under its
// former name; nullptr when it is not there.
const json* foundValue(const json& sidecar, const Key& key) {
    const json* value = valueAtPath(sidecar, key.field->sidecarKey);
    if (!value && key.field->formerKey) value = valueAtPath(sidecar, key.field->formerKey);
    return value;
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
    if (!key.within.empty()) {
        const auto found = sidecar.find(key.within);
        if (found == sidecar.end() || found->is_null()) return nullptr;
        if (!found->is_object()) throw tool::InputError("\"" + key.within + "\" is not an object");
        holder = &*found;
    }
    const auto found = holder->find(key.name);
    return found == holder->end() || found->is_null() ? nullptr : &*found;
}

bool isWithin(const json& value, const SidecarReading& range) {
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
requires(!std::same_as<Number, bool>) void takeGiven(const json& value, const Key& key, Number& member) {
    if (!value.is_number_integer()) throw tool::InputError("\"" + key.name + "\" is not a whole number");
    const SidecarReading& range = key.reading();
    if (!isWithin(value, range)) {
        throw tool::InputError("\"" + std::string(key.field->sidecarKey) + "\" " + value.dump() + " is not within " +
                               std::to_string(range.lowest) + " to " + std::to_string(range.highest));
    }
    member = value.get<Number>();
}

void takeGiven(const json& value, const Key& key, std::string& member) {
    if (!value.is_string()) throw tool::InputError("\"" + key.name + "\" is not a text");
    member = value.get<std::string>();
}

void takeGiven(const json& value, const Key& key, std::optional<std::string>& member) {
    takeGiven(value, key, member.emplace());
}

void takeGiven(const json& value, const Key& key, bool& member) {
    if (!value.is_boolean()) throw tool::InputError("\"" + key.name + "\" is not true or false");
    member = value.get<bool>();
}

// A name the analysis does not know is refused: guessing one would mislabel
// the trial.
template <typename Named>
void takeGivenName(const json& value, const Key& key, std::optional<Named> (*named)(std::string_view), Named& member) {
    std::string name;
    takeGiven(value, key, name);
    const auto found = named(name);
    if (!found) throw tool::InputError("\"" + key.name + "\" " + value.dump() + " is not known");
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
    if (!value.is_object()) throw tool::InputError("\"" + key.name + "\" is not an object");
    for (const auto& [name, text] : value.items()) {
        if (!text.is_string()) {
            throw tool::InputError("\"" + key.name + "." + name + "\" is not a text");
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
    eachKey(trial, [&](const Key& key, const auto& member) {
        placeAtPath(sidecar, key.field->sidecarKey) =
            key.reading().nullUntilKept && !trial.sha256 ? json(nullptr) : jsonOf(member);
    });
    sidecar[onlineKey] = trial.online.empty() ? json(nullptr) : json::parse(trial.online);
}

void from_json(const json& sidecar, TrialSidecar& trial) {
    eachKey(trial, [&](const Key& key, auto& member) {
        const json* found = foundValue(sidecar, key);
        if (!found && key.reading().added) return;
        const json& value = found ? *found : valueAt(sidecar, key);
        if (!(key.reading().nullUntilKept && value.is_null())) readValue(value, member);
    });
    if (const auto online = sidecar.find(onlineKey); online != sidecar.end() && !online->is_null()) {
        trial.online = online->dump();
    }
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
        if (key.field->sidecarKey == sidecarKey) given = givenKeys_.contains(place);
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
    eachKey(found.trial, [&](const Key& key, auto& member) {
        const json* value = key.reading().analysed ? givenValue(document, key) : nullptr;
        if (value) {
            if constexpr (requires { takeGiven(*value, key, member); }) {
                takeGiven(*value, key, member);
            } else {
                throw std::logic_error(std::string("the analysis reads no key such as ") + key.field->sidecarKey);
            }
            found.givenKeys_.insert(place);
        }
        ++place;
    });
    if (const auto screen = found.given(found.trial.screen)) {
        const std::filesystem::path named(*screen);
        found.screen = named.is_absolute() ? named : file.parent_path() / named;
    }
    return found;
}

}  // namespace study
