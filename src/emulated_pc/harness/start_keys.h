// MOSAIC_START_KEYS: keys in the BIOS keyboard buffer before the program
// starts, as a controlling program on DOS leaves them there for the program
// it runs.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pc {

// The keys as the keyboard buffer takes them: a character, or an extended
// key as 0 and its scan code.
using StartKeyBytes = std::vector<std::uint8_t>;
// What is wrong with the setting, in words for the one line that refuses it.
struct StartKeysRefusal {
    std::string value;     // the part that cannot be used
    std::string expected;  // what it could have been
};

// Keys separated by commas, each a character ("r"), a byte 0x01 to 0xFF, or a
// name: Esc, Enter, Backspace, Tab, Space, Comma, F1 to F10, F12, Up, Down,
// Left, Right, Home, End, PgUp, PgDn, Ins, Del. At most as many keys as the
// buffer holds.
std::variant<StartKeyBytes, StartKeysRefusal> parseStartKeys(const std::string& text);

}  // namespace pc
