// Reading the keys of MOSAIC_START_KEYS.
#include "emulated_pc/harness/start_keys.h"

#include <optional>
#include <string_view>

#include "emulated_pc/devices/keyboard_buffer.h"
#include "emulated_pc/harness/machine_config.h"

namespace pc {
namespace {

struct NamedKey {
    std::string_view name;
    std::uint8_t character;  // 0 for an extended key
    std::uint8_t scanCode;   // the PC scan code after the 0 of an extended key
};

// Space and Comma need names: appendKey refuses a literal blank, and parseStartKeys splits at each
// comma.
constexpr NamedKey namedKeys[] = {
    {"Esc", 27, 0},    {"Enter", 13, 0},  {"Backspace", 8, 0}, {"Tab", 9, 0},      {"Space", ' ', 0}, {"Comma", ',', 0},
    {"F1", 0, 0x3B},   {"F2", 0, 0x3C},   {"F3", 0, 0x3D},     {"F4", 0, 0x3E},    {"F5", 0, 0x3F},   {"F6", 0, 0x40},
    {"F7", 0, 0x41},   {"F8", 0, 0x42},   {"F9", 0, 0x43},     {"F10", 0, 0x44},   {"F12", 0, 0x86},  {"Home", 0, 0x47},
    {"Up", 0, 0x48},   {"PgUp", 0, 0x49}, {"Left", 0, 0x4B},   {"Right", 0, 0x4D}, {"End", 0, 0x4F},  {"Down", 0, 0x50},
    {"PgDn", 0, 0x51}, {"Ins", 0, 0x52},  {"Del", 0, 0x53},
};

// Shown to the user when a key is refused, so it has to change together with namedKeys and the
// forms appendKey accepts.
constexpr const char* keyForms =
    "a key: a character, 0x01 to 0xFF, or Esc, Enter, Backspace, Tab, Space, Comma, F1-F10, F12, Up, Down, Left, "
    "Right, "
    "Home, End, PgUp, PgDn, Ins, Del";

// Appends the key's bytes; false when the text names no key.
bool appendKey(std::string_view key, StartKeyBytes& bytes) {
    // Printable ASCII only. Bytes from 0x80 up fail one of the two comparisons whether char is
    // signed or not. A lone digit is a character here: "0" gives 48.
    if (key.size() == 1 && key[0] > ' ' && key[0] < 0x7F) {
        bytes.push_back(static_cast<std::uint8_t>(key[0]));
        return true;
    }
    if (key.starts_with("0x")) {
        // A 0 alone would take the next key's first byte as its scan code.
        const std::optional<std::uint8_t> byte = parseHexByte(std::string(key.substr(2)));
        if (!byte || *byte == 0) return false;
        bytes.push_back(*byte);
        return true;
    }
    for (const NamedKey& named : namedKeys) {
        if (key == named.name) {
            bytes.push_back(named.character);
            // An extended key takes two bytes: F1 appends 0 and 0x3B, while Esc appends only 27.
            if (named.character == 0) bytes.push_back(named.scanCode);
            return true;
        }
    }
    return false;
}

}  // namespace

// Splits the text at its commas and lets appendKey translate each piece, stopping at the first it
// refuses. An empty text counts as one empty key and is refused.
std::variant<StartKeyBytes, StartKeysRefusal> parseStartKeys(const std::string& text) {
    StartKeyBytes bytes;
    std::size_t keys = 0;
    std::string_view rest = text;
    for (;;) {
        const std::size_t comma = rest.find(',');
        // For the last key comma is npos, and substr takes all that is left.
        const std::string_view key = rest.substr(0, comma);
        if (!appendKey(key, bytes)) return StartKeysRefusal{std::string(key), keyForms};
        ++keys;
        if (comma == std::string_view::npos) break;
        // After a trailing comma rest is empty, so the next pass refuses an empty key: "r," fails.
        rest.remove_prefix(comma + 1);
    }
    // The limit is on keys, not bytes: F1 adds two bytes but counts once.
    if (keys > KeyboardBuffer::capacity) {
        return StartKeysRefusal{text, "at most " + std::to_string(KeyboardBuffer::capacity) +
                                          " keys, as many as the keyboard buffer holds"};
    }
    return bytes;
}

}  // namespace pc
