/*
 * Reads sizes such as "640x480+10+20", scale factors and byte counts from text. The helpers take
 * what they recognise off the front of a shared view, so what remains tells the parser what may
 * come next. A text is accepted only when nothing is left over, and a SizeForm says which optional
 * parts a caller allows.
 */
#include "common/size_text.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "common/tool_error.h"

namespace tool {
namespace {

// The number at the front of text, taken off it: one or more digits, at most
// `most` of them unless most is 0.
std::optional<long> takeNumber(std::string_view& text, int most) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    // Leading zeros count as digits: with most at 2, "007" is refused, not cut to "00".
    if (digits == 0 || (most > 0 && digits > static_cast<std::size_t>(most))) {
        return std::nullopt;
    }
    long value = 0;
    // Fails when the digits overflow a long; text is then still whole.
    if (std::from_chars(text.data(), text.data() + digits, value).ec != std::errc()) {
        return std::nullopt;
    }
    text.remove_prefix(digits);
    return value;
}

bool takeAnyOf(std::string_view& text, std::string_view characters) {
    if (text.empty() || characters.find(text.front()) == std::string_view::npos) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<SizeText> parseSizeText(std::string_view text, const SizeForm& form) {
    SizeText size;
    const std::optional<long> width = takeNumber(text, form.sideDigits);
    if (!width) {
        return std::nullopt;
    }
    size.width = *width;
    // "5" becomes 5 by 5.
    if (text.empty() && form.singleNumber) {
        size.height = size.width;
        return size;
    }
    if (!takeAnyOf(text, form.capitalX ? "xX" : "x")) {
        return std::nullopt;
    }
    const std::optional<long> height = takeNumber(text, form.sideDigits);
    if (!height) {
        return std::nullopt;
    }
    size.height = *height;
    if (text.empty()) {
        return size;
    }
    // 0 has to be caught here, as takeNumber would read it as no limit on the digits.
    if (form.positionDigits == 0 || !takeAnyOf(text, "+")) {
        return std::nullopt;
    }
    const std::optional<long> x = takeNumber(text, form.positionDigits);
    if (!x || !takeAnyOf(text, "+")) {
        return std::nullopt;
    }
    const std::optional<long> y = takeNumber(text, form.positionDigits);
    // Both offsets are needed and must end the text: "4x4+1" and "4x4+1+2z" are refused.
    if (!y || !text.empty()) {
        return std::nullopt;
    }
    size.positioned = true;
    size.x = *x;
    size.y = *y;
    return size;
}

std::pair<int, int> parseScale(const std::string& text) {
    const std::optional<SizeText> scale = parseSizeText(text, {.sideDigits = 2, .singleNumber = true});
    if (!scale) {
        throw InputError("--scale " + text + ": expected N or ACROSSxDOWN, e.g. 5x6");
    }
    // Two digits still let 0 and 17 to 99 through to this check.
    if (scale->width < 1 || scale->height < 1 || scale->width > 16 || scale->height > 16) {
        throw InputError("--scale " + text + ": each factor must be 1 to 16");
    }
    return {static_cast<int>(scale->width), static_cast<int>(scale->height)};
}

std::optional<std::uint64_t> parseByteCount(std::string_view text) {
    const std::optional<long> count = takeNumber(text, 0);
    // After the number at most one character, the unit, may remain.
    if (!count || *count == 0 || text.size() > 1) {
        return std::nullopt;
    }
    int shift = 0;
    if (!text.empty()) {
        const std::string_view units = "KMG";
        const std::size_t unit = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text.front()))));
        if (unit == std::string_view::npos) {
            return std::nullopt;
        }
        // K shifts by 10, M by 20 and G by 30, so "64K" gives 65536.
        shift = 10 * static_cast<int>(unit + 1);
    }
    // Tested before shifting, since afterwards the lost high bits could not be seen.
    if (*count > std::numeric_limits<long>::max() >> shift) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*count) << shift;
}

}  // namespace tool
