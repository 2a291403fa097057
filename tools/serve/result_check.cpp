#include "serve/result_check.h"

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <span>

#include "common/sha256.h"
#include "common/tool_error.h"

namespace serve {
namespace {

using nlohmann::json;

[[noreturn]] void invalid(const std::string& message) { throw tool::InputError(message); }

using KeyCheck = std::function<void(const std::string& key, const json& value)>;

// A whole number within the range, as JSON gives it: signed or, from 0, unsigned.
KeyCheck whole(std::int64_t lowest, std::int64_t highest = std::numeric_limits<std::int32_t>::max()) {
    return [lowest, highest](const std::string& key, const json& value) {
        const bool within = value.is_number_unsigned()
                                ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(highest) &&
                                      static_cast<std::int64_t>(value.get<std::uint64_t>()) >= lowest
                                : value.is_number_integer() && value.get<std::int64_t>() >= lowest &&
                                      value.get<std::int64_t>() <= highest;
        if (!within) {
            invalid("\"" + key + "\" must be a whole number from " + std::to_string(lowest) + " to " +
                    std::to_string(highest));
        }
    };
}

KeyCheck orNull(KeyCheck check) {
    return [check = std::move(check)](const std::string& key, const json& value) {
        if (!value.is_null()) check(key, value);
    };
}

KeyCheck number() {
    return [](const std::string& key, const json& value) {
        if (!value.is_number() || value.get<double>() < 0) invalid("\"" + key + "\" must be a number from 0");
    };
}

KeyCheck text(std::size_t longest = 4096) {
    return [longest](const std::string& key, const json& value) {
        if (!value.is_string()) invalid("\"" + key + "\" must be a text");
        if (value.get_ref<const std::string&>().size() > longest) invalid("\"" + key + "\" is too long");
    };
}

KeyCheck matching(const std::string& pattern, const std::string& what) {
    return [expression = std::regex(pattern), what](const std::string& key, const json& value) {
        if (!value.is_string() || !std::regex_match(value.get_ref<const std::string&>(), expression)) {
            invalid("\"" + key + "\" must be " + what);
        }
    };
}

KeyCheck oneOf(std::set<std::string> choices) {
    return [choices = std::move(choices)](const std::string& key, const json& value) {
        if (!value.is_string() || !choices.contains(value.get<std::string>())) {
            std::string list;
            for (const std::string& choice : choices) list += (list.empty() ? "\"" : ", \"") + choice + "\"";
            invalid("\"" + key + "\" must be one of " + list);
        }
    };
}

KeyCheck boolean() {
    return [](const std::string& key, const json& value) {
        if (!value.is_boolean()) invalid("\"" + key + "\" must be true or false");
    };
}

KeyCheck listOfText() {
    return [](const std::string& key, const json& value) {
        if (!value.is_array()) invalid("\"" + key + "\" must be a list of texts");
        for (const json& element : value) text(std::string::npos)(key, element);
    };
}

// An object with exactly these keys, each checked.
void checkObject(const json& value, const std::string& where, const std::map<std::string, KeyCheck>& keys) {
    if (!value.is_object()) invalid(where + " must be a JSON object");
    for (const auto& [key, member] : value.items()) {
        if (!keys.contains(key)) invalid(where + " has an unknown key \"" + key.substr(0, 64) + "\"");
    }
    for (const auto& [key, check] : keys) {
        const auto found = value.find(key);
        if (found == value.end()) invalid(std::string(where).append(" lacks \"").append(key).append("\""));
        check(key, *found);
    }
}

KeyCheck object(std::map<std::string, KeyCheck> keys) {
    return [keys = std::move(keys)](const std::string& key, const json& value) {
        checkObject(value, "\"" + key + "\"", keys);
    };
}

KeyCheck textValues() {
    return [](const std::string& key, const json& value) {
        if (!value.is_object()) invalid("\"" + key + "\" must be an object of texts");
        for (const auto& [name, member] : value.items()) text()(std::string(key).append(".").append(name), member);
    };
}

const std::string timePattern = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,3})?Z)";
const std::string hexDigest = "[0-9a-f]{64}";

const std::map<std::string, KeyCheck>& resultKeys() {
    static const std::map<std::string, KeyCheck> keys{
        {"result_id", matching("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}",
                               "a UUID version 4 in small letters")},
        {"participant", text(64)},
        {"trial", whole(1)},
        {"position", whole(1)},
        {"attempt", whole(1)},
        {"attempt_id", text(128)},
        {"data_set", text(64)},
        {"data_set_number", whole(0)},
        {"mode", oneOf({"explore", "replay"})},
        {"viewport",
         object({{"width", whole(1, 320)}, {"height", whole(1, 200)}, {"x", whole(0, 319)}, {"y", whole(0, 199)}})},
        {"options", listOfText()},
        {"start_time", matching(timePattern, "a UTC time as 2026-12-20T21:04:05.123Z")},
        {"end_time", matching(timePattern, "a UTC time as 2026-12-20T21:04:05.123Z")},
        {"duration_seconds", number()},
        {"instructions_seconds", orNull(number())},
        {"exit_code", orNull(whole(std::numeric_limits<std::int32_t>::min()))},
        {"status", orNull(whole(-32768, 65535))},
        {"end_reason", oneOf({"participant", "time_limit", "viewer_failed", "interrupted"})},
        {"complete", boolean()},
        {"records", whole(0)},
        {"recording_name", orNull(matching("R[0-9]{7}\\.TRJ", "a recording name as R0000123.TRJ"))},
        {"recording", orNull(text(std::string::npos))},
        {"sha256", orNull(matching(hexDigest, "64 small hexadecimal digits"))},
        {"shown_seconds", orNull(number())},
        {"shown_records", orNull(whole(0))},
        {"messages", listOfText()},
        {"user_agent", text()},
        {"window", object({{"width", number()}, {"height", number()}})},
        {"tick_delays", object({{"count", whole(0)},
                                {"mean_ms", orNull(number())},
                                {"p99_ms", orNull(number())},
                                {"max_ms", orNull(number())}})},
        {"parameters", textValues()},
    };
    return keys;
}

std::string sha256OfText(const std::string& text) {
    return tool::sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The recording's bytes, held to what the body says of them.
std::optional<std::vector<std::uint8_t>> checkedRecording(const json& result) {
    const json& encoded = result.at("recording");
    if (encoded.is_null()) {
        if (!result.at("sha256").is_null()) invalid("\"sha256\" is given for no recording");
        if (result.at("records").get<std::int64_t>() != 0) invalid("\"records\" is not 0 for no recording");
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> bytes = decodeBase64(encoded.get<std::string>());
    if (!bytes) invalid("\"recording\" is not base64");
    if (result.at("sha256").is_null() || tool::sha256Hex(*bytes) != result.at("sha256").get<std::string>()) {
        invalid("\"sha256\" is not the SHA-256 of the recording");
    }
    if (result.at("records").get<std::uint64_t>() != bytes->size() / 8) {
        invalid("\"records\" is not the recording's number of 8-byte records");
    }
    if (result.at("recording_name").is_null()) invalid("\"recording_name\" is missing for a recording");
    return bytes;
}

// The result's place in the participant's order holds its trial, and the
// trial there is the study's.
void checkTrial(const json& result, const ResultContext& context) {
    const Participant& participant = *context.participant;
    if (result.at("participant").get<std::string>() != participant.id) {
        invalid("the result is of another participant than this session's");
    }
    const std::vector<int>& order = participant.plan.order;
    const auto position = result.at("position").get<std::uint64_t>();
    const auto trial = result.at("trial").get<std::int64_t>();
    if (position > order.size() || order[position - 1] != trial) {
        invalid("trial " + std::to_string(trial) + " is not at position " + std::to_string(position) +
                " of the participant's order");
    }
    const study::Trial& studied = context.study->trials.at(static_cast<std::size_t>(trial - 1));
    if (lowerCase(result.at("data_set").get<std::string>()) != lowerCase(studied.dataSet) ||
        result.at("mode").get<std::string>() != study::modeName(studied.mode)) {
        invalid("the data set or mode is not trial " + std::to_string(trial) + "'s");
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text) {
    static const std::array<int, 256> values = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t k = 0; k < alphabet.size(); ++k) table[static_cast<unsigned char>(alphabet[k])] = int(k);
        return table;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        const std::size_t padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=' && text[at + 3] == '=') : 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int value = k >= 4 - padding ? 0 : values[static_cast<unsigned char>(text[at + k])];
            if (value < 0) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Bits beyond the last byte must be zero, so that each recording has one text.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
        for (std::size_t k = 0; k < 3 - padding; ++k) bytes.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * k)));
    }
    return bytes;
}

CheckedResult checkResult(const std::string& body, const ResultContext& context) {
    CheckedResult checked;
    const std::uint64_t limit = context.study->online.maxResultBytes;
    if (body.size() > limit) {
        checked.refusal = Refusal{413, "too_large",
                                  "the result has " + std::to_string(body.size()) + " bytes, more than the " +
                                      std::to_string(limit) + " this study takes"};
        return checked;
    }
    try {
        const json result = json::parse(body);
        checkObject(result, "the result", resultKeys());
        if (result.at("result_id").get<std::string>() != context.idempotencyKey) {
            invalid("the Idempotency-Key header is not the result's \"result_id\"");
        }
        checkTrial(result, context);
        const std::string& reason = result.at("end_reason").get_ref<const std::string&>();
        if (result.at("complete").get<bool>() && reason != "participant" && reason != "time_limit") {
            invalid("a result that ended by \"" + reason + "\" is not complete");
        }
        ResultRow& row = checked.row;
        row.recording = checkedRecording(result);
        row.resultId = result.at("result_id").get<std::string>();
        row.attemptId = result.at("attempt_id").get<std::string>();
        row.trial = result.at("trial").get<int>();
        row.position = result.at("position").get<int>();
        row.attempt = result.at("attempt").get<int>();
        row.complete = result.at("complete").get<bool>();
        // The hash covers the whole body; the recording is kept as bytes, not twice.
        row.bodySha256 = sha256OfText(result.dump());
        json kept = result;
        kept.erase("recording");
        json facts = context.trialFacts->at(row.trial);
        facts["trial_count"] = context.participant->plan.order.size();
        facts["group"] = context.participant->plan.group ? json(*context.participant->plan.group) : json(nullptr);
        kept["server"] = std::move(facts);
        row.body = kept.dump();
    } catch (const json::exception& error) {
        checked.refusal = Refusal{400, "not_json", std::string("the result is not JSON: ") + error.what()};
    } catch (const tool::InputError& error) {
        checked.refusal = Refusal{422, "invalid_result", error.what()};
    }
    return checked;
}

}  // namespace serve
