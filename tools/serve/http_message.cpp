#include "serve/http_message.h"

#include <algorithm>
#include <cctype>

namespace serve {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding with '+' as a space; nothing for a broken escape.
std::optional<std::string> formDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '+') {
            decoded += ' ';
        } else if (text[k] != '%') {
            decoded += text[k];
        } else {
            if (k + 2 >= text.size()) return std::nullopt;
            const int high = hexDigit(text[k + 1]);
            const int low = hexDigit(text[k + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            decoded += static_cast<char>(high * 16 + low);
            k += 2;
        }
    }
    return decoded;
}

}  // namespace

bool sameHeaderName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Request::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (sameHeaderName(field, name)) return value;
    }
    return {};
}

bool Request::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return sameHeaderName(field.first, name); });
}

void Response::setHeader(const std::string& name, const std::string& value) {
    for (auto& [field, existing] : headers) {
        if (sameHeaderName(field, name)) {
            existing = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

void Response::setContent(std::string content, const std::string& type) {
    body = std::move(content);
    setHeader("Content-Type", type);
}

void Response::redirect(const std::string& location, int redirectStatus) {
    status = redirectStatus;
    setHeader("Location", location);
}

std::optional<std::string> formValue(std::string_view form, std::string_view name) {
    std::size_t at = 0;
    while (at <= form.size()) {
        const std::size_t end = std::min(form.find('&', at), form.size());
        const std::string_view pair = form.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            return formDecoded(pair.substr(equals + 1));
        }
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace serve
