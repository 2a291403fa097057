// A participant's answer to a field of the study, as the participant file
// and the sidecars keep it: a whole number for a field of whole numbers,
// else its text. Files of a runner that kept every answer as text are read
// as they are.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace study {

struct ParticipantAnswer {
    std::variant<std::string, std::int64_t> value;

    // As a table's field gives it: the number in plain decimal, or the text.
    std::string text() const;
    // The answer as a whole number: the number, or a text that is one
    // ("+30" and "030" are 30); none for any other text.
    std::optional<std::int64_t> wholeNumber() const;
    bool operator==(const ParticipantAnswer&) const = default;
};

// Field name to answer.
using ParticipantAnswers = std::map<std::string, ParticipantAnswer>;

// A JSON whole number or text, in either of the JSON types the tools use;
// anything else throws nlohmann::json::exception.
template <typename Json>
void to_json(Json& json, const ParticipantAnswer& answer) {
    std::visit([&json](const auto& value) { json = value; }, answer.value);
}

template <typename Json>
void from_json(const Json& json, ParticipantAnswer& answer) {
    if (json.is_number_integer() &&
        !(json.is_number_unsigned() && json.template get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())) {
        answer.value = json.template get<std::int64_t>();
    } else {
        answer.value = json.template get<std::string>();
    }
}

}  // namespace study
