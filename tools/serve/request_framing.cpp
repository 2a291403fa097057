#include "serve/request_framing.h"

#include <algorithm>
#include <cctype>

namespace serve {
namespace {

struct Counted {
    int count = 0;
    std::string value;
};

Counted fieldsNamed(const HeaderList& headers, const std::string& wanted) {
    Counted counted;
    for (const auto& [name, value] : headers) {
        if (!sameHeaderName(name, wanted)) continue;
        ++counted.count;
        counted.value = value;
    }
    return counted;
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<std::string> framingDoubt(const HeaderList& headers, unsigned version) {
    const Counted host = fieldsNamed(headers, "host");
    if (version >= 11 && host.count != 1) return "an HTTP/1.1 request needs exactly one Host";
    if (host.count > 1) return "a request has at most one Host";
    const Counted length = fieldsNamed(headers, "content-length");
    if (length.count > 1) return "a request has at most one Content-Length";
    if (length.count == 1 && !allDigits(length.value)) return "Content-Length must be digits only";
    const Counted coding = fieldsNamed(headers, "transfer-encoding");
    if (coding.count == 0) return std::nullopt;
    if (length.count > 0) return "Transfer-Encoding and Content-Length together";
    if (coding.count > 1 || !sameHeaderName(coding.value, "chunked") || version < 11) {
        return "the only transfer coding taken is \"chunked\" alone, on HTTP/1.1";
    }
    return std::nullopt;
}

}  // namespace serve
