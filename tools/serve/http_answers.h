// The shapes of the server's answers: JSON bodies, refusals with a machine
// code and a sentence, and the tokens a request carries.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "serve/store/result_store.h"

namespace serve {

void answerJson(httplib::Response& response, int status, const nlohmann::json& body);
void refuse(httplib::Response& response, int status, const std::string& code, const std::string& message);

// The token of "Authorization: Bearer TOKEN", when it has a token's form.
std::optional<std::string> bearerToken(const httplib::Request& request);
// A cookie's value from the Cookie header.
std::optional<std::string> cookie(const httplib::Request& request, const std::string& name);

UtcMilliseconds utcMillisecondsNow();

}  // namespace serve
