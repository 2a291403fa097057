#include "common/html_text.h"

namespace tool {

std::string htmlEscaped(const std::string& text) {
    std::string html;
    html.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '"':
                html += "&quot;";
                break;
            case '\'':
                html += "&#39;";
                break;
            default:
                html += c;
        }
    }
    return html;
}

std::string base64Encoded(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t k = 0; k < bytes.size(); k += 3) {
        const std::size_t left = bytes.size() - k;
        const std::uint32_t group = (std::uint32_t{bytes[k]} << 16) |
                                    (left > 1 ? std::uint32_t{bytes[k + 1]} << 8 : 0U) |
                                    (left > 2 ? std::uint32_t{bytes[k + 2]} : 0U);
        text += alphabet[(group >> 18) & 63U];
        text += alphabet[(group >> 12) & 63U];
        text += left > 1 ? alphabet[(group >> 6) & 63U] : '=';
        text += left > 2 ? alphabet[group & 63U] : '=';
    }
    return text;
}

}  // namespace tool
