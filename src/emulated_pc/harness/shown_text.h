// Text from outside (a setting, an id) as a message shows it: on one line and
// harmless to a terminal, so that no escape sequence it holds reaches one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pc {

// Printable ASCII as it is, a backslash as \\ and every other byte as \xNN;
// past `longest` bytes of the text, cut with "... (N bytes)".
std::string shownText(std::string_view text, std::size_t longest = 80);

}  // namespace pc
