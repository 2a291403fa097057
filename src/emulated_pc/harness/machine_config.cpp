// Reading and checking the MOSAIC_ environment variables.
#include "emulated_pc/harness/machine_config.h"

#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <variant>

#include "emulated_pc/harness/shown_text.h"
#include "emulated_pc/harness/start_keys.h"

namespace pc {

namespace {

// Turns the text of the MOSAIC_ variables into a MachineConfig. readMachineConfig() fetches each
// value through the caller's lookup, treats an empty one as absent, and parses it or compares it
// with the accepted words. The parsers return nothing for a bad form, and the reader then calls
// refuse(), which throws with the variable, its value and what was expected. A variable that is
// absent leaves the default of its field, except that the display and then the clock are worked
// out when not given. Reading stops at the first refused value.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, which parseHexByte()
// takes as a refusal.
int hexDigitValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void refuse(const std::string& variable, const std::string& value, const std::string& expected) {
    throw ConfigurationError(variable + ": \"" + shownText(value) + "\" is not " + expected);
}

}  // namespace

// Takes digits alone: a sign, a space or an empty text gives nothing, while leading zeros are
// accepted.
std::optional<std::int64_t> parseWholeNumber(const std::string& text, std::int64_t maximum) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value is at most maximum before the next multiplication. A
        // maximum must therefore leave room for ten times itself plus 9 in 64 bits. With a maximum
        // of 655360, the text 655361 passes as 65536 and is refused at its last digit.
        if (value > maximum) return std::nullopt;
    }
    return value;
}

namespace {

// "2", "0.5", "0.001": up to 6 decimals, as exact millionths.
std::optional<std::int64_t> parseMillionths(const std::string& text, std::int64_t maximum) {
    // Without a dot, find gives npos and substr takes the whole text.
    const auto dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // A dot must be followed by 1 to 6 digits, so "2." is refused, while ".5" is accepted and
    // gives 500000.
    if (dot != std::string::npos && (fraction.empty() || fraction.size() > 6)) return std::nullopt;
    if (whole.empty() && fraction.empty()) return std::nullopt;
    std::int64_t value = 0;
    if (!whole.empty()) {
        // Limiting the whole part to the maximum's whole units keeps the multiplication below
        // within the maximum.
        const auto wholeValue = parseWholeNumber(whole, maximum / 1000000);
        if (!wholeValue) return std::nullopt;
        value = *wholeValue * 1000000;
    }
    // The first decimal is worth 100000 millionths and each further one a tenth of that. For 0.001
    // the two zeros add nothing and the 1 adds 1000.
    std::int64_t scale = 100000;
    for (char c : fraction) {
        if (!isDigit(c)) return std::nullopt;
        value += (c - '0') * scale;
        scale /= 10;
    }
    // The fraction can still pass a limit that the whole part met: with a maximum of 2147483647
    // units, 2147483647.5 is refused here.
    if (value > maximum) return std::nullopt;
    return value;
}

}  // namespace

// Takes no prefix: "13" gives 0x13, which is 19, and "0x13" is refused for its length. Two digits
// reach at most 255, so the cast loses nothing.
std::optional<std::uint8_t> parseHexByte(const std::string& text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);
}

namespace {

// The MOSAIC_ variables as the machine reads them: an empty one counts as
// unset.
class Variables {
public:
    explicit Variables(const VariableLookup& lookup) : lookup_(lookup) {}

    std::optional<std::string> get(const char* name) const {
        auto value = lookup_(name);
        if (value && value->empty()) return std::nullopt;
        return value;
    }

private:
    const VariableLookup& lookup_;
};

// A variable that names one of a few choices by its word; nothing when unset.
template <typename Choice>
std::optional<Choice> readChoice(const Variables& variables, const char* name,
                                 std::initializer_list<std::pair<std::string_view, Choice>> choices,
                                 const char* expected) {
    const auto text = variables.get(name);
    if (!text) return std::nullopt;
    for (const auto& [word, choice] : choices) {
        if (*text == word) return choice;
    }
    refuse(name, *text, expected);
}

std::optional<std::int64_t> readTicks(const Variables& variables, const char* name) {
    const auto text = variables.get(name);
    if (!text) return std::nullopt;
    const auto value = parseWholeNumber(*text, 0x7fffffff);
    if (!value) refuse(name, *text, "a whole number of ticks");
    return value;
}

// The display, and the clock, whose default follows the display.
void readDisplayAndClock(const Variables& variables, const std::function<bool()>& windowReachable,
                         MachineConfig& config) {
    const auto display = readChoice<DisplayKind>(variables, "MOSAIC_DISPLAY",
                                                 {{"headless", DisplayKind::headless}, {"window", DisplayKind::window}},
                                                 "window or headless");
    // The display is only probed when none is named.
    config.display = display ? *display : windowReachable() ? DisplayKind::window : DisplayKind::headless;
    const auto clock =
        readChoice<ClockKind>(variables, "MOSAIC_CLOCK",
                              {{"real", ClockKind::real}, {"virtual", ClockKind::virtualTicks}}, "real or virtual");
    config.clock = clock ? *clock : config.display == DisplayKind::window ? ClockKind::real : ClockKind::virtualTicks;
    if (const auto step = variables.get("MOSAIC_CLOCK_STEP")) {
        const auto millionths = parseMillionths(*step, std::int64_t{0x7fffffff} * 1000000);
        if (!millionths) refuse("MOSAIC_CLOCK_STEP", *step, "a decimal number of ticks with up to 6 decimals");
        config.clockStepMillionths = *millionths;
    }
    config.maxTicks = readTicks(variables, "MOSAIC_MAX_TICKS").value_or(config.maxTicks);
    config.stopTicks = readTicks(variables, "MOSAIC_STOP_TICKS");
}

// Conventional memory, the video mode the BIOS starts in and the mouse.
void readDevices(const Variables& variables, MachineConfig& config) {
    if (const auto memory = variables.get("MOSAIC_MEMORY")) {
        const auto value = parseWholeNumber(*memory, 655360);
        if (!value) refuse("MOSAIC_MEMORY", *memory, "a whole number of bytes up to 655360");
        config.memoryBytes = *value;
    }
    if (const auto mode = variables.get("MOSAIC_VIDEO_MODE")) {
        const auto value = parseHexByte(*mode);
        if (!value) refuse("MOSAIC_VIDEO_MODE", *mode, "a BIOS mode number in hex");
        config.videoMode = *value;
    }
    config.mouse = readChoice<MousePresence>(variables, "MOSAIC_MOUSE",
                                             {{"present", MousePresence::present},
                                              {"absent", MousePresence::absent},
                                              {"reset-fails", MousePresence::resetFails}},
                                             "present, absent or reset-fails")
                       .value_or(config.mouse);
}

// How the machine waits and speaks, and the keys waiting at its start.
void readBehaviour(const Variables& variables, MachineConfig& config) {
    if (const auto idleSleep = variables.get("MOSAIC_IDLE_SLEEP")) {
        if (*idleSleep != "0" && *idleSleep != "1") refuse("MOSAIC_IDLE_SLEEP", *idleSleep, "0 or 1");
        config.idleSleep = *idleSleep == "1";
    }
    if (const auto quiet = variables.get("MOSAIC_QUIET")) {
        if (*quiet != "1") refuse("MOSAIC_QUIET", *quiet, "1");
        config.quiet = true;
    }
    if (const auto keys = variables.get("MOSAIC_START_KEYS")) {
        auto parsed = parseStartKeys(*keys);
        if (const auto* refusal = std::get_if<StartKeysRefusal>(&parsed)) {
            refuse("MOSAIC_START_KEYS", refusal->value, refusal->expected);
        }
        config.startKeys = std::move(std::get<StartKeyBytes>(parsed));
    }
}

}  // namespace

MachineConfig readMachineConfig(const VariableLookup& lookup, const std::function<bool()>& windowReachable) {
    const Variables variables(lookup);
    MachineConfig config;
    readDisplayAndClock(variables, windowReachable, config);
    readDevices(variables, config);
    readBehaviour(variables, config);
    config.scriptPath = variables.get("MOSAIC_SCRIPT").value_or("");
    config.tracePath = variables.get("MOSAIC_TRACE").value_or("");
    config.screenshotPath = variables.get("MOSAIC_SCREENSHOT").value_or("");
    config.screenPath = variables.get("MOSAIC_SCREEN").value_or("");
    config.driveDirectory = variables.get("MOSAIC_DRIVE").value_or("");
    return config;
}

// Returns a copy, so the result does not depend on the environment's storage. A variable set to an
// empty text comes back as an empty string, distinct from an unset one.
std::optional<std::string> environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace pc
