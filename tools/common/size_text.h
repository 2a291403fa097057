// Sizes as the tools' options give them: WIDTHxHEIGHT, followed by +X+Y or
// shortened to a single number where the option allows it; and byte counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tool {

// What an option accepts besides WIDTHxHEIGHT in plain digits.
struct SizeForm {
    // Most digits in the width and in the height; 0 for any number that fits a long.
    int sideDigits = 0;
    // Most digits in each of X and Y after the size, as "+X+Y"; 0 when the
    // option takes no position.
    int positionDigits = 0;
    // "N" alone stands for NxN.
    bool singleNumber = false;
    // "X" separates the sides as well as "x".
    bool capitalX = false;
};

struct SizeText {
    long width = 0;
    long height = 0;
    bool positioned = false;
    long x = 0;
    long y = 0;
};

// Nothing when the text does not have the form.
std::optional<SizeText> parseSizeText(std::string_view text, const SizeForm& form);

// render's --scale: "N" or "AxD", whole pixels across and down. Throws
// InputError.
std::pair<int, int> parseScale(const std::string& text);

// Digits, perhaps followed by K, M or G (or k, m, g) for 1024, 1024^2 or
// 1024^3 bytes each. Nothing for another text, for 0, or for a count too
// large for a long.
std::optional<std::uint64_t> parseByteCount(std::string_view text);

}  // namespace tool
