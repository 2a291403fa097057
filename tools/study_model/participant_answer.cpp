#include "study_model/participant_answer.h"

#include <charconv>

namespace study {

std::string ParticipantAnswer::text() const {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    return std::get<std::string>(value);
}

std::optional<std::int64_t> ParticipantAnswer::wholeNumber() const {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    const std::string& given = std::get<std::string>(value);
    const char* end = given.data() + given.size();
    const char* start = given.data() + (given.starts_with('+') ? 1 : 0);
    std::int64_t number = 0;
    if (start == end || (*start == '-' && given.starts_with('+'))) return std::nullopt;
    const auto [stop, error] = std::from_chars(start, end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

}  // namespace study
