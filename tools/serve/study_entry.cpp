#include "serve/study_entry.h"

#include "common/input_file.h"
#include "common/tool_error.h"
#include "study_model/participant_file.h"

namespace serve {
namespace {

using nlohmann::json;

const char* typeName(study::ParticipantField::Type type) {
    switch (type) {
        case study::ParticipantField::Type::integer:
            return "integer";
        case study::ParticipantField::Type::choice:
            return "choice";
        case study::ParticipantField::Type::text:
            break;
    }
    return "text";
}

json optionalWhole(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(nullptr); }

json fieldDescription(const study::ParticipantField& field) {
    return {{"name", field.name},
            {"type", typeName(field.type)},
            {"choices", field.choices},
            {"min", optionalWhole(field.min)},
            {"max", optionalWhole(field.max)},
            {"hint", study::infoHint(field)}};
}

json consentDescription(const study::OnlineSettings& online) {
    if (!online.consent) return nullptr;
    const tool::InputBytes read = tool::readInputFile(*online.consent, study::maxConsentBytes, "the limit");
    if (read.refusal) throw tool::InputError("the consent text " + online.consent->string() + " " + *read.refusal);
    return {{"markdown", study::consentIsMarkdown(*online.consent)},
            {"text", std::string(read.bytes.begin(), read.bytes.end())}};
}

void checkAnswers(const study::Study& study, const json& answers, CheckedEntry& checked) {
    if (!answers.is_object()) {
        checked.problems.emplace_back("the answers must be an object of texts");
        return;
    }
    for (const auto& item : answers.items()) {
        const std::string& name = item.key();
        const bool asked = std::ranges::any_of(
            study.participantFields, [&](const study::ParticipantField& field) { return field.name == name; });
        if (!asked) checked.problems.push_back("the study asks no \"" + study::cutForMessage(name) + "\"");
    }
    for (const study::ParticipantField& field : study.participantFields) {
        const auto given = answers.find(field.name);
        if (given != answers.end() && !given->is_string()) {
            checked.problems.push_back("\"" + field.name + "\" takes its answer as a text");
            continue;
        }
        const std::string answer = given != answers.end() ? given->get<std::string>() : "";
        if (const std::string why = study::infoProblem(field, answer); !why.empty()) {
            checked.problems.push_back(why);
        } else {
            checked.info[field.name] = study::keptAnswer(field, answer);
        }
    }
}

}  // namespace

json entryDescription(const study::Study& study) {
    json fields = json::array();
    for (const study::ParticipantField& field : study.participantFields) fields.push_back(fieldDescription(field));
    return {{"consent", consentDescription(study.online)}, {"fields", fields}};
}

bool asksOnEntry(const study::Study& study) {
    return study.online.consent.has_value() || !study.participantFields.empty();
}

CheckedEntry checkedEntry(const study::Study& study, const json& entry) {
    CheckedEntry checked;
    if (!entry.is_object()) {
        checked.problems.emplace_back("\"entry\" must be an object");
        return checked;
    }
    for (const auto& [key, value] : entry.items()) {
        if (key != "consent" && key != "answers") {
            checked.problems.push_back("\"entry\" has an unknown key \"" + study::cutForMessage(key) + "\"");
        }
    }
    if (study.online.consent && entry.value("consent", json(nullptr)) != json(true)) {
        checked.problems.emplace_back("the consent was not given");
    }
    checkAnswers(study, entry.value("answers", json::object()), checked);
    return checked;
}

}  // namespace serve
