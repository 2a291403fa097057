/*
 * Builds the JSON answers and reads the credentials a request carries. refuse goes through
 * answerJson, so refusals get the same headers as other answers.
 */
#include "serve/http_answers.h"

#include <chrono>
#include <regex>

namespace serve {

void answerJson(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    // Keeps browsers and proxies from storing an answer and serving it again later.
    response.set_header("Cache-Control", "no-store");
    response.set_content(body.dump(), "application/json; charset=utf-8");
}

void refuse(httplib::Response& response, int status, const std::string& code, const std::string& message) {
    answerJson(response, status, {{"error", code}, {"message", message}});
}

// The whole header must match: 64 lower-case hex digits after one space. A missing header reads as
// empty and gives nullopt.
std::optional<std::string> bearerToken(const httplib::Request& request) {
    static const std::regex form("Bearer ([0-9a-f]{64})");
    std::smatch match;
    const std::string header = request.get_header_value("Authorization");
    if (!std::regex_match(header, match, form)) return std::nullopt;
    return match[1].str();
}

// For "a=1; b=2" and the name b, the first pair ends at 3 and the search resumes at 4; " b=2"
// loses its space and gives "2". The first match wins.
std::optional<std::string> cookie(const httplib::Request& request, const std::string& name) {
    const std::string header = request.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        const std::size_t end = std::min(header.find(';', at), header.size());
        std::string pair = header.substr(at, end - at);
        pair.erase(0, pair.find_first_not_of(' '));
        if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
        at = end + 1;
    }
    return std::nullopt;
}

UtcMilliseconds utcMillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace serve
