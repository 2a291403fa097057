#include "common/sidecar.h"

#include <sys/types.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/tile_format.h"
#include "base/viewer_state.h"

namespace study {
namespace {

using nlohmann::json;

// Where a key lies: at the top of the sidecar, or within one of its objects.
struct Key {
    constexpr explicit Key(const char* keyName, const char* holder = nullptr) : name(keyName), within(holder) {}
    const char* name;
    // nullptr for a key at the top of the sidecar.
    const char* within;
};

// The whole numbers a key may hold.
struct Range {
    std::int64_t lowest;
    std::int64_t highest;
};

// The viewer holds the viewport in signed 16-bit words, and reads the data
// set's number from "arg" as one.
using ViewerWord = decltype(ViewerState::viewWidth);
// A side of 0 is refused, while the places below may be negative; with 16-bit words the highest
// side is 32767.
constexpr Range viewportSides{1, std::numeric_limits<ViewerWord>::max()};
constexpr Range viewportPlaces{std::numeric_limits<ViewerWord>::min(), std::numeric_limits<ViewerWord>::max()};
constexpr Range tileSides{1, maxTileSide};
constexpr Range dataSetNumbers{0, std::numeric_limits<ViewerWord>::max()};
// No file holds more records than it holds bytes.
constexpr Range recordCounts{0, std::numeric_limits<off_t>::max()};

// One of the keys that describe the recording, which the analysis tools read;
// a number among them is held to the range the viewer accepts.
struct RecordingKey : Key {
    constexpr explicit RecordingKey(const char* keyName, const char* holder = nullptr, Range accepted = {})
        : Key(keyName, holder), range(accepted) {}
    Range range;
};

// "recording", null until the recording is kept and hashed.
struct KeptRecordingKey : Key {
    using Key::Key;
};

// Joins several lambdas into one visitor. The overload whose key type is nearest wins: an
// OnlineKey goes to a lambda for OnlineKey before one for AddedKey, and to one for plain Key only
// when nothing closer exists.
template <typename... Visits>
struct Overloaded : Visits... {
    using Visits::operator()...;
};
// Lets the lambdas' types, which cannot be written out, be deduced from the braces.
template <typename... Visits>
Overloaded(Visits...) -> Overloaded<Visits...>;

// Every key of the sidecar with the member that holds it, in the order the
// readers take them.
template <typename Trial, typename Visit>
void eachKey(Trial& trial, Visit&& visit) {
    visit(Key("participant"), trial.participant);
    visit(Key("trial"), trial.trial);
    visit(RecordingKey("width", "tile_size", tileSides), trial.tileWidth);
    visit(RecordingKey("height", "tile_size", tileSides), trial.tileHeight);
    visit(RecordingKey("width", "viewport", viewportSides), trial.viewport.width);
    visit(RecordingKey("height", "viewport", viewportSides), trial.viewport.height);
    visit(RecordingKey("x", "viewport", viewportPlaces), trial.viewport.x);
    visit(RecordingKey("y", "viewport", viewportPlaces), trial.viewport.y);
    visit(RecordingKey("data_set"), trial.dataSet);
    visit(RecordingKey("data_set_number", nullptr, dataSetNumbers), trial.dataSetNumber);
    visit(Key("options"), trial.options);
    visit(Key("mode"), trial.mode);
    visit(Key("start_time"), trial.startTime);
    visit(Key("duration_seconds"), trial.durationSeconds);
    visit(Key("status"), trial.status);
    visit(RecordingKey("records", nullptr, recordCounts), trial.records);
    visit(RecordingKey("sha256"), trial.sha256);
    visit(RecordingKey("screen"), trial.screen);
    visit(KeptRecordingKey("recording"), trial.recording);
    visit(Key("complete"), trial.complete);
}

template <typename Value>
json jsonOf(const Value& value) {
    return value;
}

json jsonOf(TrialMode mode) { return modeName(mode); }

template <typename Value>
json jsonOf(const std::optional<Value>& value) {
    return value ? json(*value) : json(nullptr);
}

// Throws the library's exception when the key or its holder is missing. The reference points into
// sidecar and lives no longer than it.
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

template <typename Value>
void readValue(const json& value, std::optional<Value>& member) {
    if (!value.is_null()) member = value.get<Value>();
}

// The key's value in a sidecar written by hand; nullptr when it is missing or null.
const json* givenValue(const json& sidecar, const Key& key) {
    const json* holder = &sidecar;
    if (key.within) {
        // A holder that is missing or null counts as if each of its keys were missing.
        const auto found = sidecar.find(key.within);
        if (found == sidecar.end() || found->is_null()) return nullptr;
        // find on a value that is no object just finds nothing, so without this check "viewport":
        // 5 would pass for a viewport not given.
        if (!found->is_object()) throw std::runtime_error(std::string("\"") + key.within + "\" is not an object");
        holder = &*found;
    }
    const auto found = holder->find(key.name);
    return found == holder->end() || found->is_null() ? nullptr : &*found;
}

// Expects a whole number. One too large for a signed 64-bit word must be compared unsigned: read
// as signed, 18446744073709551615 would become -1 and pass as a viewport place.
bool isWithin(const json& value, const Range& range) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // The upper bound is tested first, because only a number that passes it can be cast to
        // signed unchanged. The cast of highest relies on no range ending below 0.
        return number <= static_cast<std::uint64_t>(range.highest) && static_cast<std::int64_t>(number) >= range.lowest;
    }
    const auto number = value.get<std::int64_t>();
    return number >= range.lowest && number <= range.highest;
}

// Held to the key's range before it is taken, so that no number wraps into
// one that looks right.
template <std::integral Number>
void takeGiven(const json& value, const RecordingKey& key, Number& member) {
    if (!value.is_number_integer()) throw std::runtime_error(std::string("\"") + key.name + "\" is not a whole number");
    if (!isWithin(value, key.range)) {
        const std::string name = key.within ? std::string(key.within) + "." + key.name : std::string(key.name);
        throw std::runtime_error("\"" + name + "\" " + value.dump() + " is not within " +
                                 std::to_string(key.range.lowest) + " to " + std::to_string(key.range.highest));
    }
    member = value.get<Number>();
}

void takeGiven(const json& value, const Key& key, std::string& member) {
    if (!value.is_string()) throw std::runtime_error(std::string("\"") + key.name + "\" is not a text");
    member = value.get<std::string>();
}

void takeGiven(const json& value, const Key& key, std::optional<std::string>& member) {
    // The text is created empty and then filled. If the value is refused, the exception abandons
    // the whole result of readSidecar, so the empty text is never seen.
    takeGiven(value, key, member.emplace());
}

}  // namespace

void to_json(json& sidecar, const TrialSidecar& trial) {
    sidecar = json::object();
    const auto place = [&](const Key& key) -> json& { return (key.within ? sidecar[key.within] : sidecar)[key.name]; };
    eachKey(trial, Overloaded{
                       [&](const Key& key, const auto& member) { place(key) = jsonOf(member); },
                       [&](const KeptRecordingKey& key, const std::string& name) {
                           place(key) = trial.sha256 ? json(name) : json(nullptr);
                       },
                   });
}

void from_json(const json& sidecar, TrialSidecar& trial) {
    eachKey(trial, Overloaded{
                       [&](const Key& key, auto& member) { readValue(valueAt(sidecar, key), member); },
                       [&](const KeptRecordingKey& key, std::string& name) {
                           const json& value = valueAt(sidecar, key);
                           if (!value.is_null()) value.get_to(name);
                       },
                   });
}

// Recognises the member by its address, so it must belong to this object's own trial; a member of
// a copy is never found. For trial.attempt, the third key, place is 2, and the answer is whether
// readSidecar stored a 2.
bool FoundSidecar::gives(const void* member) const {
    int place = 0;
    bool given = false;
    eachKey(trial, [&](const Key&, const auto& value) {
        if (static_cast<const void*>(&value) == member) given = givenKeys_.contains(place);
        ++place;
    });
    return given;
}

std::optional<std::filesystem::path> sidecarPathFor(const std::filesystem::path& recording) {
    // With an error code, exists returns false instead of throwing when a path cannot be examined.
    std::error_code error;
    std::filesystem::path beside = recording;
    beside += ".json";
    // Whatever holds the name, even a FIFO or a directory, is the sidecar:
    // its reader refuses it and says what it is.
    if (std::filesystem::exists(beside, error)) return beside;
    // For "run.dat" the first try is "run.dat.json" and this one "run.json".
    std::filesystem::path replaced = recording;
    replaced.replace_extension(".json");
    // A recording that itself ends in .json would otherwise be taken for its own sidecar.
    if (replaced != recording && std::filesystem::exists(replaced, error)) return replaced;
    return std::nullopt;
}

FoundSidecar readSidecar(const std::filesystem::path& file, std::uint64_t maxBytes) {
    const tool::InputBytes input = tool::readInputFile(file, maxBytes);
    if (input.refusal) throw std::runtime_error(*input.refusal);
    json document;
    try {
        document = json::parse(input.bytes);
    } catch (const json::exception& problem) {
        // A number too large for a double is no JSON the tools can read either.
        throw std::runtime_error(std::string("is not JSON: ") + problem.what());
    }
    if (!document.is_object()) throw std::runtime_error("is not a JSON object");
    FoundSidecar found;
    found.file = file;
    int place = 0;
    eachKey(found.trial, Overloaded{
                             [&](const Key&, auto&) { ++place; },
                             [&](const RecordingKey& key, auto& member) {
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
