#include "study_model/participant_file.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/safe_file.h"
#include "common/sha256.h"
#include "common/text_formats.h"
#include "study_model/sidecar.h"

namespace study {
namespace {

using nlohmann::json;

// How each facet of a trial is named in a message; variables are "vars.NAME".
const std::map<std::string, std::string>& facetWords() {
    static const std::map<std::string, std::string> words = {{"data_set", "data set"},
                                                             {"mode", "mode"},
                                                             {"viewport", "viewport"},
                                                             {"replay_sha256", "replayed path (by content)"},
                                                             {"time_limit_seconds", "time limit"},
                                                             {"record", "recording start"},
                                                             {"position", "position"},
                                                             {"block", "block"},
                                                             {"group", "group"}};
    return words;
}

std::string facetWord(const std::string& key) {
    if (key.starts_with("vars.")) return "variable " + key.substr(5);
    const auto word = facetWords().find(key);
    return word == facetWords().end() ? key : word->second;
}

std::string pinText(const PinnedPosition& pin) {
    switch (pin.place) {
        case PinnedPosition::Place::first:
            return "first";
        case PinnedPosition::Place::last:
            return "last";
        case PinnedPosition::Place::number:
            break;
    }
    return std::to_string(pin.number);
}

StudyError notAParticipantFile(const std::filesystem::path& file, const std::string& why) {
    return StudyError(cutPathForMessage(file) + ": not a participant file this runner wrote (" + why + ")");
}

// A count as the file keeps it: a whole number from 0 that fits an int.
int keptCount(const json& number, const std::filesystem::path& file, const char* key) {
    if (!number.is_number_unsigned() || number.get<std::uint64_t>() > std::numeric_limits<int>::max()) {
        throw notAParticipantFile(file, "\"" + std::string(key) + "\" is " + number.dump() + ", no count");
    }
    return number.get<int>();
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    if (text.starts_with("+-")) return std::nullopt;
    const auto [stop, error] = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), end, value);
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

StudyFingerprint fingerprintOf(const Study& study) {
    StudyFingerprint fingerprint;
    for (const Trial& trial : study.trials) {
        TrialFingerprint facets;
        facets["data_set"] = trial.dataSet;
        facets["mode"] = modeName(trial.mode);
        const Viewport& v = trial.viewport;
        facets["viewport"] = std::to_string(v.width) + "x" + std::to_string(v.height) + "+" + std::to_string(v.x) +
                             "+" + std::to_string(v.y);
        if (trial.replay) facets["replay_sha256"] = tool::sha256OfFile(*trial.replay);
        if (const std::optional<double> limit = timeLimitFor(study, trial)) {
            facets["time_limit_seconds"] = tool::formatReal(*limit);
        }
        facets["record"] = recordingStartName(study.record);
        if (trial.position) facets["position"] = pinText(*trial.position);
        if (trial.block) facets["block"] = *trial.block;
        if (trial.group) facets["group"] = *trial.group;
        for (const auto& [name, value] : trial.vars) facets["vars." + name] = value;
        fingerprint.push_back(std::move(facets));
    }
    return fingerprint;
}

std::vector<std::string> fingerprintChanges(const StudyFingerprint& kept, const StudyFingerprint& now) {
    std::vector<std::string> changes;
    if (kept.size() != now.size()) {
        changes.push_back("the study had " + std::to_string(kept.size()) + " trials and now has " +
                          std::to_string(now.size()));
    }
    for (std::size_t k = 0; k < std::min(kept.size(), now.size()); ++k) {
        const std::string trial = "trial " + std::to_string(k + 1) + ": ";
        std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> facets;
        for (const auto& [key, value] : kept[k]) facets[key].first = value;
        for (const auto& [key, value] : now[k]) facets[key].second = value;
        for (const auto& [key, values] : facets) {
            const auto& [before, after] = values;
            const std::string what = facetWord(key);
            if (before == after) continue;
            if (key == "replay_sha256" && before && after) {
                changes.push_back(trial + "the replayed path's file has other content");
            } else if (!before) {
                changes.push_back(trial + what + " " + cutForMessage(*after) + " was added");
            } else if (!after) {
                changes.push_back(trial + what + " " + cutForMessage(*before) + " was removed");
            } else {
                changes.push_back(trial + what + " " + cutForMessage(*before) + " is now " + cutForMessage(*after));
            }
        }
    }
    return changes;
}

std::string changesText(const std::vector<std::string>& changes) {
    std::string text;
    for (const std::string& change : changes) text += (text.empty() ? "" : "; ") + change;
    return text;
}

std::string infoProblem(const ParticipantField& field, const std::string& answer) {
    if (answer.empty()) return "\"" + field.name + "\" has no answer";
    if (!isUtf8Text(answer)) return "\"" + field.name + "\" takes UTF-8 text; the answer given is not";
    switch (field.type) {
        case ParticipantField::Type::integer: {
            const std::optional<std::int64_t> value = wholeNumber(answer);
            if (!value || (field.min && *value < *field.min) || (field.max && *value > *field.max)) {
                return "\"" + field.name + "\" is " + infoHint(field) + ", not \"" + cutForMessage(answer) + "\"";
            }
            return {};
        }
        case ParticipantField::Type::choice:
            if (std::find(field.choices.begin(), field.choices.end(), answer) == field.choices.end()) {
                return "\"" + field.name + "\" is " + infoHint(field) + ", not \"" + cutForMessage(answer) + "\"";
            }
            return {};
        case ParticipantField::Type::text:
            break;
    }
    if (answer.size() > 200 || cutForMessage(answer, 200) != answer) {
        return "\"" + field.name + "\" takes up to 200 bytes of text on one line";
    }
    return {};
}

std::string keptAnswer(const ParticipantField& field, const std::string& answer) {
    if (field.type == ParticipantField::Type::integer) {
        if (const std::optional<std::int64_t> value = wholeNumber(answer)) return std::to_string(*value);
    }
    return answer;
}

std::string infoHint(const ParticipantField& field) {
    switch (field.type) {
        case ParticipantField::Type::integer:
            if (field.min && field.max) {
                return "a whole number from " + std::to_string(*field.min) + " to " + std::to_string(*field.max);
            }
            if (field.min) return "a whole number from " + std::to_string(*field.min);
            if (field.max) return "a whole number up to " + std::to_string(*field.max);
            return "a whole number";
        case ParticipantField::Type::choice: {
            std::string hint = "one of ";
            for (std::size_t k = 0; k < field.choices.size(); ++k) {
                hint += (k == 0 ? "" : ", ") + field.choices[k];
            }
            return hint;
        }
        case ParticipantField::Type::text:
            break;
    }
    return "a text";
}

std::string participantFileText(const ParticipantFile& file) {
    tool::Json accepted = tool::Json::array();
    for (const AcceptedChange& change : file.acceptedChanges) {
        accepted.push_back({{"time", change.time}, {"changes", change.changes}});
    }
    tool::Json fingerprint = tool::Json::array();
    for (const TrialFingerprint& trial : file.fingerprint) fingerprint.push_back(trial);
    tool::Json text = {{"participant", file.participant},
                       {"info", file.info},
                       {"group", file.group ? tool::Json(*file.group) : tool::Json(nullptr)},
                       {"arrival", file.arrival},
                       {"group_arrival", file.groupArrival},
                       {"trials", fingerprint},
                       {"changed_study_accepted", !file.acceptedChanges.empty()},
                       {"accepted_changes", accepted}};
    if (file.online) {
        const auto optional = [](const std::optional<std::string>& value) {
            return value ? tool::Json(*value) : tool::Json(nullptr);
        };
        text["online"] = {{"link", optional(file.online->link)},
                          {"completion_code", optional(file.online->completionCode)}};
    }
    return text.dump(2, ' ', false, tool::Json::error_handler_t::replace) + "\n";
}

void writeParticipantFile(const std::filesystem::path& folder, const ParticipantFile& file) {
    tool::writeFileSafely(folder / participantFileName, participantFileText(file));
}

std::optional<ParticipantFile> readParticipantFile(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / participantFileName;
    std::ifstream in(path);
    if (!in) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
            throw StudyError(cutPathForMessage(path) + " cannot be read");
        }
        return std::nullopt;
    }
    ParticipantFile file;
    try {
        const json kept = json::parse(in);
        file.participant = kept.at("participant").get<std::string>();
        file.info = kept.at("info").get<std::map<std::string, std::string>>();
        if (!kept.at("group").is_null()) file.group = kept.at("group").get<std::string>();
        file.arrival = keptCount(kept.at("arrival"), path, "arrival");
        file.groupArrival = keptCount(kept.at("group_arrival"), path, "group_arrival");
        for (const json& trial : kept.at("trials")) file.fingerprint.push_back(trial.get<TrialFingerprint>());
        for (const json& change : kept.at("accepted_changes")) {
            file.acceptedChanges.push_back(
                {change.at("time").get<std::string>(), change.at("changes").get<std::vector<std::string>>()});
        }
        if (const auto online = kept.find("online"); online != kept.end()) {
            const auto optional = [&](const char* key) {
                const json& value = online->at(key);
                return value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
            };
            file.online = OnlineArrival{optional("link"), optional("completion_code")};
        }
    } catch (const json::exception& error) {
        throw notAParticipantFile(path, error.what());
    }
    if (file.groupArrival > file.arrival) {
        throw notAParticipantFile(path, "its numbers of arrival do not fit together");
    }
    return file;
}

}  // namespace study
