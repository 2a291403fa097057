// A request as the connection loop hands it to the routes, read whole and
// checked for its framing, and the answer a route fills in. Neither knows
// the HTTP library underneath.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace serve {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string path;   // the target up to '?', as sent
    std::string query;  // after '?', as sent
    HeaderList headers;
    std::string body;
    std::string peer;    // the address the connection came from
    std::string client;  // the client's: the peer's, or the one the reverse proxy names

    // The first header of the name (any case), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// Where an answer made while it is sent writes its bytes: write blocks while
// the client is behind, and throws once the client is gone.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void write(const char* bytes, std::size_t count) = 0;
};

struct Response {
    int status = 200;
    HeaderList headers;
    std::string body;
    // A served file's bytes, shared by every answer instead of copied into
    // each; when set, `body` is unused.
    std::shared_ptr<const std::string> sharedBody;
    std::size_t sharedOffset = 0;
    std::size_t sharedLength = 0;
    bool closeAfter = false;  // ends the connection once written
    // When set, the body is made by this, on the route's worker, while the
    // head is sent; the answer is chunked, and cut off without its last
    // chunk when this throws, so that no client takes a part for the whole.
    std::function<void(BodySink&)> stream;

    void setHeader(const std::string& name, const std::string& value);
    void setContent(std::string content, const std::string& type);
    void redirect(const std::string& location, int redirectStatus);
};

// Whether two header names (or tokens) are the same, ignoring ASCII case.
bool sameHeaderName(std::string_view a, std::string_view b);

// The value of a parameter of an application/x-www-form-urlencoded text, decoded.
std::optional<std::string> formValue(std::string_view form, std::string_view name);

}  // namespace serve
