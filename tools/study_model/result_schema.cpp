#include "study_model/result_schema.h"

#include <array>
#include <nlohmann/json.hpp>

#include "interact/trajectory.h"
#include "platform/timer_tick.h"
#include "study_model/sidecar.h"
#include "study_model/viewer_status.h"

namespace study {
namespace {

using Kind = PageValue::Kind;
using nlohmann::json;

constexpr PageValue whole(std::int64_t lowest, std::int64_t highest = std::numeric_limits<std::int32_t>::max(),
                          bool orNull = false) {
    return {Kind::whole, orNull, lowest, highest};
}
constexpr PageValue number(bool orNull = false) { return {Kind::number, orNull}; }
constexpr PageValue text(std::size_t longest = 4096) { return {.kind = Kind::text, .longest = longest}; }
constexpr PageValue of(Kind kind, bool orNull = false) { return {.kind = kind, .orNull = orNull}; }
constexpr PageValue matching(const char* pattern, const char* what, bool orNull = false) {
    return {.kind = Kind::pattern, .orNull = orNull, .pattern = pattern, .what = what};
}

constexpr const char* utcTime = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,3})?Z)";
constexpr const char* utcTimeWords = "a UTC time as 2026-12-20T21:04:05.123Z";
constexpr bool orNull = true;
constexpr auto page = OnlineSource::page;
constexpr auto server = OnlineSource::server;
constexpr auto store = OnlineSource::store;

// sidecar key, trials.csv column, join place, online source, page key and value, server key
const std::array fields{
    ResultField{"participant", "participant", 1, page, "participant", text(64)},
    ResultField{"trial", "trial", 2, page, "trial", whole(1)},
    ResultField{"data_set", "data_set", 4, page, "data_set", text(64)},
    ResultField{"data_set_number", "data_set_number", 0, page, "data_set_number", whole(0)},
    ResultField{"mode", "mode", 5, page, "mode", of(Kind::modeName)},
    ResultField{"start_time", "start_time", 0, page, "start_time", matching(utcTime, utcTimeWords)},
    ResultField{"duration_seconds", "duration_seconds", 0, page, "duration_seconds", number()},
    ResultField{"status", "status", 0, page, "status", whole(-32768, 65535, orNull)},
    ResultField{"records", "records", 0, page, "records", whole(0)},
    ResultField{"sha256", "sha256", 0, page, "sha256", matching("[0-9a-f]{64}", "64 small hexadecimal digits", orNull)},
    ResultField{"recording", "recording", 0, store},
    ResultField{"complete", "complete", 6, page, "complete", of(Kind::truth)},
    ResultField{"tile_size.width", "tile_width", 0, server, nullptr, {}, "tile_size.width"},
    ResultField{"tile_size.height", "tile_height", 0, server, nullptr, {}, "tile_size.height"},
    ResultField{"viewport.width", "viewport_width", 0, page, "viewport.width", whole(1, 320)},
    ResultField{"viewport.height", "viewport_height", 0, page, "viewport.height", whole(1, 200)},
    ResultField{"viewport.x", "viewport_x", 0, page, "viewport.x", whole(0, 319)},
    ResultField{"viewport.y", "viewport_y", 0, page, "viewport.y", whole(0, 199)},
    ResultField{"attempt", "attempt", 3, page, "attempt", whole(1)},
    ResultField{"position", "position", 0, page, "position", whole(1)},
    ResultField{"end_time", "end_time", 0, page, "end_time", matching(utcTime, utcTimeWords)},
    ResultField{"end_reason", "end_reason", 7, page, "end_reason", of(Kind::endReason)},
    ResultField{"recording_start", "recording_start", 0, server, nullptr, {}, "recording_start"},
    ResultField{"seconds_before_recording", "seconds_before_recording", 0, server},
    ResultField{"instructions_seconds", "instructions_seconds", 0, page, "instructions_seconds", number(orNull)},
    ResultField{"time_limit_seconds", "time_limit_seconds", 0, server, nullptr, {}, "time_limit_seconds"},
    ResultField{"shown_seconds", "shown_seconds", 0, page, "shown_seconds", number(orNull)},
    ResultField{"shown_records", "shown_records", 0, page, "shown_records",
                whole(0, std::numeric_limits<std::int32_t>::max(), orNull)},
    ResultField{"group", "group", 0, server, nullptr, {}, "group"},
    ResultField{"completion_code", "completion_code", 0, store},
    // Online: the study's link the participant came by; a column of the
    // table only where a row gives it.
    ResultField{"online.link", nullptr, 0, store},
    ResultField{"options", nullptr, 0, page, "options", of(Kind::texts)},
    ResultField{"screen", nullptr, 0, store},
    ResultField{"vars", nullptr, 0, server, nullptr, {}, "vars"},
    ResultField{"participant_info", nullptr, 0, store},
    ResultField{"online.result_id", nullptr, 0, page, "result_id",
                matching("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",
                         "a UUID version 4 in small letters")},
    ResultField{"online.attempt_id", nullptr, 0, page, "attempt_id", text(128)},
    ResultField{"online.received_at", nullptr, 0, store},
    // Only on a participant whose trials the page played from their scripts.
    ResultField{"online.scripted", nullptr, 0, store},
    ResultField{"online.exit_code", nullptr, 0, page, "exit_code",
                whole(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), orNull)},
    ResultField{"online.messages", nullptr, 0, page, "messages", of(Kind::texts)},
    ResultField{"online.parameters", nullptr, 0, page, "parameters", of(Kind::textValues)},
    ResultField{"online.user_agent", nullptr, 0, page, "user_agent", text()},
    ResultField{"online.window.width", nullptr, 0, page, "window.width", number()},
    ResultField{"online.window.height", nullptr, 0, page, "window.height", number()},
    ResultField{"online.pointer_input", nullptr, 0, page, "pointer_input",
                matching("locked|refused|none", "\"locked\", \"refused\" or \"none\"")},
    ResultField{"online.tick_delays.count", nullptr, 0, page, "tick_delays.count", whole(0)},
    ResultField{"online.tick_delays.mean_ms", nullptr, 0, page, "tick_delays.mean_ms", number(orNull)},
    ResultField{"online.tick_delays.p99_ms", nullptr, 0, page, "tick_delays.p99_ms", number(orNull)},
    ResultField{"online.tick_delays.max_ms", nullptr, 0, page, "tick_delays.max_ms", number(orNull)},
    // The recording itself, which the server keeps as bytes, and the name
    // the page gave it, held to the attempt's.
    ResultField{
        nullptr, nullptr, 0, page, "recording", {.kind = Kind::text, .orNull = orNull, .longest = std::string::npos}},
    ResultField{nullptr, nullptr, 0, page, "recording_name",
                matching("R[0-9]{7}\\.TRJ", "a recording name as R0000123.TRJ", orNull)},
};

const std::array designs{
    DesignField{"position", "position"},
    DesignField{"block", nullptr},
    DesignField{"group", "group"},
};

const char* kindName(Kind kind) {
    constexpr std::array names{"whole", "number",     "text",  "pattern",    "truth",
                               "mode",  "end_reason", "texts", "text_values"};
    return names[static_cast<std::size_t>(kind)];
}

json pageValueDescription(const PageValue& value) {
    json description = {{"kind", kindName(value.kind)}, {"or_null", value.orNull}};
    if (value.kind == Kind::whole) description.update({{"lowest", value.lowest}, {"highest", value.highest}});
    if (value.kind == Kind::pattern) description["pattern"] = value.pattern;
    return description;
}

}  // namespace

std::span<const ResultField> resultFields() { return fields; }

std::vector<const ResultField*> tableFields() {
    std::vector<const ResultField*> table;
    for (const ResultField& field : fields) {
        if (field.column) table.push_back(&field);
    }
    return table;
}

std::vector<const ResultField*> joinFields() {
    std::vector<const ResultField*> join;
    for (const ResultField& field : fields) {
        if (field.joinPlace > 0) join.push_back(&field);
    }
    std::sort(join.begin(), join.end(),
              [](const ResultField* a, const ResultField* b) { return a->joinPlace < b->joinPlace; });
    return join;
}

std::span<const DesignField> designFields() { return designs; }

double tickSeconds() { return static_cast<double>(pc::timerCyclesPerTick) / static_cast<double>(pc::timerHertz); }

json resultDescription() {
    json keys = json::object();
    for (const ResultField& field : fields) {
        if (field.online == OnlineSource::page) keys[field.pageKey] = pageValueDescription(field.page);
    }
    json reasons = json::object();
    for (const EndReason reason : onlineEndReasons())
        reasons[endReasonName(reason)] = {{"complete", endsComplete(reason)}};
    return {{"page_keys", keys},
            {"end_reasons", reasons},
            {"record_bytes", trajectoryRecordBytes},
            {"record_ticks_offset", trajectoryTicksOffset},
            {"tick_seconds", tickSeconds()},
            {"status_file", {{"name", statusFileName}, {"bytes", statusFileBytes}}}};
}

json emptyPageResult(const json& description) {
    json body = json::object();
    for (const auto& [key, value] : description.at("page_keys").items()) {
        const std::string kind = value.at("kind").get<std::string>();
        if (value.at("or_null").get<bool>()) {
            placeAtPath(body, key) = nullptr;
        } else if (kind == kindName(Kind::texts)) {
            placeAtPath(body, key) = json::array();
        } else if (kind == kindName(Kind::textValues)) {
            placeAtPath(body, key) = json::object();
        }
    }
    return body;
}

std::vector<std::string> missingPageKeys(const json& description, const json& body) {
    std::vector<std::string> missing;
    for (const auto& [key, value] : description.at("page_keys").items()) {
        if (!valueAtPath(body, key)) missing.push_back(key);
    }
    return missing;
}

TrialSidecar onlineSidecar(const json& body, const json& stored) {
    json sidecar = TrialSidecar{};
    const json* facts = valueAtPath(body, "server");
    for (const ResultField& field : fields) {
        const json* given = nullptr;
        if (field.online == OnlineSource::page) given = valueAtPath(body, field.pageKey);
        if (field.online == OnlineSource::server && field.serverKey && facts)
            given = valueAtPath(*facts, field.serverKey);
        if (field.online == OnlineSource::store) given = valueAtPath(stored, field.sidecarKey);
        if (given && field.sidecarKey) placeAtPath(sidecar, field.sidecarKey) = *given;
    }
    TrialSidecar trial = sidecar.get<TrialSidecar>();
    // Recording that starts with the trial starts no time after it.
    if (trial.recordingStart == RecordingStart::trial) trial.secondsBeforeRecording = 0.0;
    return trial;
}

const json* valueAtPath(const json& object, std::string_view path) {
    const json* value = &object;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t dot = std::min(path.find('.', start), path.size());
        if (!value->is_object()) return nullptr;
        const auto found = value->find(std::string(path.substr(start, dot - start)));
        if (found == value->end()) return nullptr;
        value = &*found;
        start = dot + 1;
    }
    return value;
}

json& placeAtPath(json& object, std::string_view path) {
    json* value = &object;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t dot = std::min(path.find('.', start), path.size());
        value = &(*value)[std::string(path.substr(start, dot - start))];
        start = dot + 1;
    }
    return *value;
}

}  // namespace study
