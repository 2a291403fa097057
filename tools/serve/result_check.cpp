#include "serve/result_check.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "common/sha256.h"
#include "common/tool_error.h"
#include "serve/http_answers.h"
#include "serve/json_reading.h"
#include "serve/study_description.h"
#include "study_model/result_schema.h"
#include "study_model/sidecar.h"
#include "study_model/study_check.h"

namespace serve {
namespace {

using nlohmann::json;

[[noreturn]] void invalid(const std::string& message) { throw tool::InputError(message); }

using KeyCheck = std::function<void(const std::string& key, const json& value)>;

// A whole number within the range, as JSON gives it: signed or, from 0, unsigned.
KeyCheck whole(std::int64_t lowest, std::int64_t highest = std::numeric_limits<std::int32_t>::max()) {
    return [lowest, highest](const std::string& key, const json& value) {
        // The parser stores a number without a minus sign as unsigned and one with it as signed,
        // so each has its own branch. The unsigned value is compared with the highest first:
        // 18446744073709551615 stops there, before the cast to a signed type could turn it into
        // -1. A number such as 1.0 is stored as floating point and fails both branches.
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

// Lets null through and leaves other values to the wrapped check. The key itself must still be
// there, since checkObject refuses an object that lacks it.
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

// The expression is compiled once, when the check is made, and regex_match holds it to the whole
// text, so the patterns need no anchors.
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
        // The elements have no length limit of their own; the limit on the whole body bounds them.
        for (const json& element : value) text(std::string::npos)(key, element);
    };
}

// An object with exactly these keys, each checked.
void checkObject(const json& value, const std::string& where, const std::map<std::string, KeyCheck>& keys) {
    if (!value.is_object()) invalid(where + " must be a JSON object");
    // Unknown keys are looked for first, so a misspelt key is reported as unknown rather than as
    // the lack of the right one. The name comes from the request, so at most 64 bytes of it go
    // into the message.
    for (const auto& [key, member] : value.items()) {
        if (!keys.contains(key)) invalid(where + " has an unknown key \"" + key.substr(0, 64) + "\"");
    }
    for (const auto& [key, check] : keys) {
        const auto found = value.find(key);
        if (found == value.end()) invalid(std::string(where).append(" lacks \"").append(key).append("\""));
        check(key, *found);
    }
}

// Nests checkObject under a key; a viewport without its width is reported as "viewport" lacks
// "width".
KeyCheck object(std::map<std::string, KeyCheck> keys) {
    return [keys = std::move(keys)](const std::string& key, const json& value) {
        checkObject(value, "\"" + key + "\"", keys);
    };
}

// Unlike object, leaves the names of the members free and checks only their values, each a text of
// at most 4096 bytes. An error joins both names, as in "parameters.speed" must be a text.
KeyCheck textValues() {
    return [](const std::string& key, const json& value) {
        if (!value.is_object()) invalid("\"" + key + "\" must be an object of texts");
        for (const auto& [name, member] : value.items()) text()(std::string(key).append(".").append(name), member);
    };
}

std::set<std::string> namesOf(const std::vector<const char*>& names) { return {names.begin(), names.end()}; }

KeyCheck checkOf(const study::PageValue& value) {
    using Kind = study::PageValue::Kind;
    KeyCheck check;
    switch (value.kind) {
        case Kind::whole:
            check = whole(value.lowest, value.highest);
            break;
        case Kind::number:
            check = number();
            break;
        case Kind::text:
            check = text(value.longest);
            break;
        case Kind::pattern:
            check = matching(value.pattern, value.what);
            break;
        case Kind::truth:
            check = boolean();
            break;
        case Kind::modeName:
            check =
                oneOf(namesOf({study::modeName(study::TrialMode::explore), study::modeName(study::TrialMode::replay)}));
            break;
        case Kind::endReason: {
            std::set<std::string> names;
            for (const study::EndReason reason : study::onlineEndReasons()) names.insert(study::endReasonName(reason));
            check = oneOf(std::move(names));
            break;
        }
        case Kind::texts:
            check = listOfText();
            break;
        case Kind::textValues:
            check = textValues();
            break;
    }
    return value.orNull ? orNull(std::move(check)) : check;
}

// The keys the page posts, as the result schema states them; a key within
// an object ("window.width") makes that object one of exactly its keys.
const std::map<std::string, KeyCheck>& resultKeys() {
    static const std::map<std::string, KeyCheck> keys = [] {
        std::map<std::string, KeyCheck> top;
        std::map<std::string, std::map<std::string, KeyCheck>> objects;
        for (const study::ResultField& field : study::resultFields()) {
            if (field.online != study::OnlineSource::page) continue;
            const std::string key = field.pageKey;
            const std::size_t dot = key.find('.');
            if (dot == std::string::npos) {
                top[key] = checkOf(field.page);
            } else {
                objects[key.substr(0, dot)][key.substr(dot + 1)] = checkOf(field.page);
            }
        }
        for (auto& [name, members] : objects) top[name] = object(std::move(members));
        return top;
    }();
    return keys;
}

std::string lowerCase(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative
    // values, for which its behaviour is undefined.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The recording's bytes, held to what the body says of them.
std::optional<std::vector<std::uint8_t>> checkedRecording(const json& result) {
    // Null and an empty text differ: null gives nothing and demands a null hash and 0 records,
    // while an empty text decodes to an empty recording that still needs its hash and its name.
    const json& encoded = result.at("recording");
    if (encoded.is_null()) {
        if (!result.at("sha256").is_null()) invalid("\"sha256\" is given for no recording");
        if (result.at("records").get<std::int64_t>() != 0) invalid("\"records\" is not 0 for no recording");
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> bytes = decodeBase64(encoded.get<std::string>());
    if (!bytes) invalid("\"recording\" is not base64");
    // The hash is of the decoded bytes, not of the base64 text. The null test comes first because
    // reading a null as a string throws a JSON exception, which checkResult would report as a 400
    // instead of this message.
    if (result.at("sha256").is_null() || tool::sha256Hex(*bytes) != result.at("sha256").get<std::string>()) {
        invalid("\"sha256\" is not the SHA-256 of the recording");
    }
    if (result.at("records").get<std::uint64_t>() != bytes->size() / 8) {
        invalid("\"records\" is not the recording's number of 8-byte records");
    }
    if (result.at("recording_name").is_null()) invalid("\"recording_name\" is missing for a recording");
    return bytes;
}

bool operator==(const study::Viewport& a, const study::Viewport& b) {
    return a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y;
}

// The result's place in the participant's order holds its trial, and the
// trial there is the study's: its data set, mode and viewport.
void checkTrial(const study::TrialSidecar& result, const ResultContext& context) {
    const Participant& participant = *context.participant;
    if (result.participant != participant.id) invalid("the result is of another participant than this session's");
    const std::vector<int>& order = participant.plan.order;
    const auto position = static_cast<std::size_t>(result.position);
    if (position > order.size() || order[position - 1] != result.trial) {
        invalid("trial " + std::to_string(result.trial) + " is not at position " + std::to_string(position) +
                " of the participant's order");
    }
    const study::Trial& studied = context.study->trials.at(static_cast<std::size_t>(result.trial - 1));
    if (lowerCase(result.dataSet) != lowerCase(studied.dataSet) || result.mode != studied.mode) {
        invalid("the data set or mode is not trial " + std::to_string(result.trial) + "'s");
    }
    if (!(result.viewport == studied.viewport)) {
        invalid("the viewport is not trial " + std::to_string(result.trial) + "'s");
    }
}

// The link's parameters a result keeps are those the study records, each a
// column of the trial table.
void checkParameters(const json& parameters, const study::Study& study) {
    const std::vector<std::string>& recorded = study.online.recordedParameters;
    for (const auto& [name, value] : parameters.items()) {
        if (std::ranges::find(recorded, name) == recorded.end()) {
            invalid("\"parameters\" holds \"" + study::cutForMessage(name) + "\", which the study does not record");
        }
    }
}

// Whether an argument names the tile file as the viewer takes it: with ".dmp"
// appended unless it ends so, and in any case of letters.
bool namesTile(const std::string& argument, const std::string& file) {
    const std::string opened = argument.ends_with(".dmp") ? argument : argument + ".dmp";
    return lowerCase(opened) == lowerCase(file);
}

// The viewer's arguments are those the trial starts it with: the data set's
// tile files, the trial's viewport, and the recording the attempt was given.
void checkOptions(const study::TrialSidecar& result, const json& tileFiles, const json& recordingName) {
    const std::vector<std::string>& options = result.options;
    bool fits = options.size() > tileFiles.size() && !recordingName.is_null();
    for (std::size_t k = 0; fits && k < tileFiles.size(); ++k) fits = namesTile(options[k], tileFiles[k]);
    if (fits) {
        const std::vector<std::string> tiles(options.begin(), options.begin() + std::ssize(tileFiles));
        fits = options == study::viewerArguments(tiles, result.viewport, result.mode, recordingName.get<std::string>());
    }
    if (!fits) invalid("\"options\" are not the viewer's arguments for trial " + std::to_string(result.trial));
}

// The result's members as dump() writes them, by key in dump()'s order; the
// recording's text is left out, as it is written only into the hash.
using MemberTexts = std::map<std::string, std::string, nlohmann::json::object_comparator_t>;

MemberTexts memberTexts(const json& result) {
    MemberTexts texts;
    for (const auto& [key, value] : result.items()) {
        if (key != "recording") texts.emplace(key, value.dump());
    }
    return texts;
}

// The object's text as dump() writes it, from its members' texts.
std::string objectText(const MemberTexts& members) {
    std::string text = "{";
    for (const auto& [key, value] : members) {
        if (text.size() > 1) text += ',';
        text.append(json(key).dump()).append(":").append(value);
    }
    return text + "}";
}

// The SHA-256 of result.dump(), without writing the recording again: its
// base64, checked before, needs no escapes and goes into the hash as it is.
std::string resultSha256(const json& result, const MemberTexts& members) {
    const json& recording = result.at("recording");
    tool::Sha256 digest;
    char separator = '{';
    for (const auto& [key, value] : result.items()) {
        digest.add(std::string_view(&separator, 1));
        separator = ',';
        digest.add(json(key).dump() + ":");
        if (key != "recording") {
            digest.add(members.at(key));
        } else if (recording.is_string()) {
            digest.add("\"");
            digest.add(recording.get_ref<const std::string&>());
            digest.add("\"");
        } else {
            digest.add(recording.dump());
        }
    }
    digest.add("}");
    return digest.hex();
}

// The checks of the parsed result, and its row; throws InputError for what
// the result must not be.
void checkParsed(json& result, const ResultContext& context, CheckedResult& checked) {
    checkObject(result, "the result", resultKeys());
    if (result.at("result_id").get<std::string>() != context.idempotencyKey) {
        invalid("the Idempotency-Key header is not the result's \"result_id\"");
    }
    checked.trial = study::onlineSidecar(result, json::object());
    const study::TrialSidecar& trial = checked.trial;
    checkTrial(trial, context);
    checkParameters(result.at("parameters"), *context.study);
    if (trial.complete && !study::endsComplete(*trial.endReason)) {
        invalid(std::string("a result that ended by \"") + study::endReasonName(*trial.endReason) +
                "\" is not complete");
    }
    json facts = context.trialFacts->at(trial.trial);
    checkOptions(trial, facts.at(checkedTileFilesKey), result.at("recording_name"));
    facts.erase(checkedTileFilesKey);
    const json dataSetName = facts.at(dataSetNameKey);
    facts.erase(dataSetNameKey);
    ResultRow& row = checked.row;
    row.recording = checkedRecording(result);
    row.resultId = result.at("result_id").get<std::string>();
    row.attemptId = result.at("attempt_id").get<std::string>();
    row.trial = trial.trial;
    row.position = trial.position;
    row.attempt = trial.attempt;
    row.complete = trial.complete;
    // The hash covers the whole body, as parsed and written again, so that a
    // repeat hashes alike however it is spaced; the stored body is the same
    // members' texts without the recording, which is kept as bytes, with the
    // data set named as the study names it and the trial's facts under
    // "server".
    MemberTexts members = memberTexts(result);
    row.bodySha256 = resultSha256(result, members);
    members.insert_or_assign("data_set", dataSetName.dump());
    facts["trial_count"] = context.participant->plan.order.size();
    facts["group"] = context.participant->plan.group ? json(*context.participant->plan.group) : json(nullptr);
    members.emplace("server", facts.dump());
    row.body = objectText(members);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text) {
    // Maps each byte to its value from 0 to 63, or to -1 outside the alphabet. The sign = is
    // outside it too, so it is refused wherever it is not counted as padding.
    static const std::array<int, 256> values = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t k = 0; k < alphabet.size(); ++k) table[static_cast<unsigned char>(alphabet[k])] = int(k);
        return table;
    }();
    // An empty text passes and gives an empty vector, not nothing.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        // Only the last group may be padded. "TQ==" has padding 2 and "TWE=" has 1; in "TW=E" the
        // padding is 0, so the = is looked up in the table and refused.
        const std::size_t padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=' && text[at + 3] == '=') : 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int value = k >= 4 - padding ? 0 : values[static_cast<unsigned char>(text[at + k])];
            if (value < 0) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Bits beyond the last byte must be zero, so that each recording has one text.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
        // For "TWE=" the values 19, 22, 4 and 0 make the group 0x4D6100, which gives the bytes
        // 0x4D and 0x61. "TWF=" makes 0x4D6140, whose low byte is not zero, and is refused above.
        for (std::size_t k = 0; k < 3 - padding; ++k) bytes.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * k)));
    }
    return bytes;
}

CheckedResult checkResult(const std::string& body, const ResultContext& context) {
    CheckedResult checked;
    const Refusal tooDeep{422, "invalid_result",
                          "a result is nested " + std::to_string(maxJsonDepth) + " deep at most"};
    const std::uint64_t limit = context.study->online.maxResultBytes;
    if (body.size() > limit) {
        checked.refusal = !nestedWithin(body, maxJsonDepth)
                              ? tooDeep
                              : Refusal{413, "too_large",
                                        "the result has " + std::to_string(body.size()) + " bytes, more than the " +
                                            std::to_string(limit) + " this study takes"};
        return checked;
    }
    try {
        std::optional<json> parsed = readJson(body, maxJsonDepth);
        if (!parsed) {
            checked.refusal = tooDeep;
            return checked;
        }
        checkParsed(*parsed, context, checked);
    } catch (const json::exception& error) {
        checked.refusal = Refusal{400, "not_json", std::string("the result is not JSON: ") + error.what()};
    } catch (const tool::InputError& error) {
        checked.refusal = Refusal{422, "invalid_result", error.what()};
    }
    return checked;
}

}  // namespace serve
