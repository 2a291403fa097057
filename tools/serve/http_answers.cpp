#include "serve/http_answers.h"

#include <regex>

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

std::optional<std::string> bearerToken(const Request& request) {
    static const std::regex form("Bearer ([0-9a-f]{64})");
    std::smatch match;
    const std::string header = request.header("Authorization");
    if (!std::regex_match(header, match, form)) return std::nullopt;
    return match[1].str();
}

namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// "scheme://host[:port]" of an address, in lower case and without the
// scheme's own port, as a browser writes an Origin.
std::string originOf(std::string_view url) {
    std::string origin = lowerCase(url);
    const std::size_t authority = origin.find("://");
    if (authority == std::string::npos) return origin;
    origin = origin.substr(0, origin.find_first_of("/?#", authority + 3));
    for (const std::string_view port : {std::string_view("http:80"), std::string_view("https:443")}) {
        const std::string scheme(port.substr(0, port.find(':')));
        const std::string suffix = ":" + std::string(port.substr(port.find(':') + 1));
        if (origin.starts_with(scheme + "://") && origin.ends_with(suffix)) {
            origin.resize(origin.size() - suffix.size());
        }
    }
    return origin;
}

}  // namespace

bool isJsonContent(std::string_view contentType) {
    const std::string type = lowerCase(contentType.substr(0, contentType.find(';')));
    const std::size_t start = type.find_first_not_of(" \t");
    const std::size_t end = type.find_last_not_of(" \t");
    return start != std::string::npos && type.substr(start, end - start + 1) == "application/json";
}

bool isOwnOrigin(std::string_view origin, std::string_view publicUrl, std::string_view host) {
    const std::string given = originOf(origin);
    if (!publicUrl.empty()) return given == originOf(publicUrl);
    return !host.empty() &&
           (given == originOf("http://" + std::string(host)) || given == originOf("https://" + std::string(host)));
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
