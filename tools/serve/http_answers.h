// The shapes of the server's answers: JSON bodies, refusals with a machine
// code and a sentence, and the tokens a request carries.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "serve/http_message.h"

namespace serve {

void answerJson(Response& response, int status, const nlohmann::json& body);
void refuse(Response& response, int status, const std::string& code, const std::string& message);

// The body as a JSON object nested at most maxJsonDepth deep; nothing for
// any other text, so that no body can make the parse build a deep tree.
inline constexpr int maxJsonDepth = 32;
std::optional<nlohmann::json> parseJsonObject(const std::string& text);
// False only for JSON nested deeper than depth.
bool nestedWithin(const std::string& text, int depth);

// The token of "Authorization: Bearer TOKEN", when it has a token's form.
std::optional<std::string> bearerToken(const Request& request);
// Whether a Content-Type header names application/json, with or without
// parameters.
bool isJsonContent(std::string_view contentType);
// Whether an Origin header names the study's public address; without one,
// the address the request was sent to (its Host, over http or https).
bool isOwnOrigin(std::string_view origin, std::string_view publicUrl, std::string_view host);

// A cookie's value from the Cookie header.
std::optional<std::string> cookie(const Request& request, const std::string& name);

}  // namespace serve
