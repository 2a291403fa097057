// The DOS name rules: which names DOS sees, its upper case, wildcard matching,
// and the attribute bits that a directory search tests. Host-free and usable
// on their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

constexpr std::uint8_t attrReadOnly = 0x01;
constexpr std::uint8_t attrHidden = 0x02;
constexpr std::uint8_t attrSystem = 0x04;
constexpr std::uint8_t attrDirectory = 0x10;
constexpr std::uint8_t attrArchive = 0x20;

// 1 to 8 name characters, optionally a dot and 1 to 3 more: the host names
// that DOS programs can see.
bool fitsDos83(std::string_view name);
// Letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool isDosNameCharacter(char c);
// DOS upper-cases a to z only.
constexpr char dosUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string dosUpperCase(std::string_view text);
// DOS wildcard matching of a name ("." and ".." included) against a pattern,
// both in FCB form: `*` fills the rest of its part with `?`, `?` matches any
// character or the blank padding, and a pattern without a dot has a blank
// extension. Case-insensitive; false for a pattern with characters DOS refuses.
bool matchesDosPattern(std::string_view pattern, std::string_view name);
// A search with this mask delivers the entry: its directory, hidden and system
// bits are all in the mask.
bool searchMaskAdmits(std::uint8_t attribute, std::uint8_t mask);

}  // namespace pc
