// The DOS name rules.
#include "emulated_pc/devices/dos_names.h"

#include <algorithm>
#include <array>
#include <optional>

namespace pc {

namespace {

using FcbName = std::array<char, 11>;

// Fills one part (name or extension) of an FCB name; false for characters DOS
// refuses. Characters beyond the part's width are ignored, as DOS ignores them.
bool fillFcbPart(std::string_view part, char* out, std::size_t width, bool wildcards) {
    // Blanks pad a short part, so "FOO.C" becomes FOO, five blanks, C and two blanks.
    std::fill(out, out + width, ' ');
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (wildcards && c == '*') {
            // "AB*" becomes AB and six question marks. What follows the star is not examined, and
            // min keeps the fill inside the part when the star stands beyond its width.
            std::fill(out + std::min(i, width), out + width, '?');
            return true;
        }
        // Tested before the width, so a refused character fails the name even where it would be
        // ignored.
        if (!isDosNameCharacter(c) && !(wildcards && c == '?')) return false;
        if (i < width) out[i] = dosUpper(c);
    }
    return true;
}

std::optional<FcbName> fcbName(std::string_view text, bool wildcards) {
    FcbName fcb;
    // These two would fail the empty-name test below, so they are copied in as they are.
    if (text == "." || text == "..") {
        fcb.fill(' ');
        std::copy(text.begin(), text.end(), fcb.begin());
        return fcb;
    }
    const auto dot = text.find('.');
    const std::string_view name = text.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Refuses a leading dot and a second dot.
    if (name.empty() || extension.find('.') != std::string_view::npos) return std::nullopt;
    if (!fillFcbPart(name, fcb.data(), 8, wildcards) || !fillFcbPart(extension, fcb.data() + 8, 3, wildcards)) {
        return std::nullopt;
    }
    return fcb;
}

}  // namespace

bool isDosNameCharacter(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    constexpr std::string_view punctuation = "!#$%&'()-@^_`{}~";
    return punctuation.find(c) != std::string_view::npos;
}

bool fitsDos83(std::string_view name) {
    const auto dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot + 1);
        // A trailing dot is refused as well: "FOO." has an empty extension.
        if (extension.empty() || extension.size() > 3 || extension.find('.') != std::string_view::npos) return false;
        if (!std::all_of(extension.begin(), extension.end(), isDosNameCharacter)) return false;
    }
    return std::all_of(base.begin(), base.end(), isDosNameCharacter);
}

std::string dosUpperCase(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), dosUpper);
    return upper;
}

bool matchesDosPattern(std::string_view pattern, std::string_view name) {
    const auto wanted = fcbName(pattern, true);
    const auto candidate = fcbName(name, false);
    if (!wanted || !candidate) return false;
    // "*.*" turns into eleven question marks and so matches README without an extension, while "*"
    // leaves the extension blank and misses README.TXT.
    for (std::size_t i = 0; i < wanted->size(); ++i) {
        if ((*wanted)[i] != '?' && (*wanted)[i] != (*candidate)[i]) return false;
    }
    return true;
}

bool searchMaskAdmits(std::uint8_t attribute, std::uint8_t mask) {
    constexpr std::uint8_t restricted = attrDirectory | attrHidden | attrSystem;
    // Read-only and archive never exclude an entry. With mask 10h, a directory of 10h and a file
    // of 21h pass; a hidden directory of 12h leaves 02h and does not.
    return (attribute & restricted & ~mask) == 0;
}

}  // namespace pc
