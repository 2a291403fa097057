#include "serve/http_answers.h"

#include <algorithm>

namespace serve {
namespace {

using nlohmann::json;

// Counts the nesting as the text is read and stops the read at the first
// array or object past the limit; a text that is no JSON is left to the
// parse that follows to refuse.
class DepthLimit : public nlohmann::json_sax<json> {
public:
    explicit DepthLimit(int most) : most_(most) {}
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return within(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --depth_ >= 0; }
    bool start_array(std::size_t) override { return within(); }
    bool end_array() override { return --depth_ >= 0; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool tooDeep() const { return tooDeep_; }

private:
    bool within() {
        tooDeep_ = ++depth_ > most_;
        return !tooDeep_;
    }

    int most_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

void answerJson(Response& response, int status, const json& body) {
    response.status = status;
    response.setHeader("Cache-Control", "no-store");
    // A text of the request that is no UTF-8 is never sent back as it came.
    response.setContent(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void refuse(Response& response, int status, const std::string& code, const std::string& message) {
    answerJson(response, status, {{"error", code}, {"message", message}});
}

bool nestedWithin(const std::string& text, int depth) {
    DepthLimit limit(depth);
    json::sax_parse(text, &limit);
    return !limit.tooDeep();
}

std::optional<json> parseJsonObject(const std::string& text) {
    if (!nestedWithin(text, maxJsonDepth)) return std::nullopt;
    json body = json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

bool isTokenForm(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> bearerToken(const Request& request) {
    constexpr std::string_view scheme = "Bearer ";
    const std::string header = request.header("Authorization");
    if (!header.starts_with(scheme) || !isTokenForm(header.substr(scheme.size()))) return std::nullopt;
    return header.substr(scheme.size());
}

std::optional<std::string> cookie(const Request& request, const std::string& name) {
    const std::string header = request.header("Cookie");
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

}  // namespace serve
