// JSON text read into nlohmann's json at simdjson's speed: a result's body is
// mostly one long base64 text, which nlohmann's parser reads a character at
// a time.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace serve {

// The value json::parse gives for the text, nested at most mostDepth deep
// (as nestedWithin counts); nothing when it is nested deeper. Throws
// what json::parse throws for a text that is no JSON (json::parse_error, or
// json::out_of_range for a number past a double).
std::optional<nlohmann::json> readJson(const std::string& text, int mostDepth);

}  // namespace serve
