// Text for HTML pages the tools write or serve: outside text escaped so
// that it shows as text, and bytes as base64 for data: URLs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tool {

// &, <, >, " and ' as character references: safe in text and in quoted
// attribute values.
std::string htmlEscaped(const std::string& text);

// RFC 4648 base64, padded, no line breaks.
std::string base64Encoded(std::span<const std::uint8_t> bytes);

}  // namespace tool
