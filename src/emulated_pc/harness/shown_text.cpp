#include "emulated_pc/harness/shown_text.h"

namespace pc {

std::string shownText(std::string_view text, std::size_t longest) {
    constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text.substr(0, longest)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            shown += {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
        }
    }
    if (text.size() > longest) shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

}  // namespace pc
