// Reading and checking the MOSAIC_ environment variables.
#include "emulated_pc/harness/machine_config.h"

#include <cstdlib>
#include <variant>

#include "emulated_pc/harness/shown_text.h"
#include "emulated_pc/harness/start_keys.h"

namespace pc {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

std::optional<std::int64_t> parseWholeNumber(const std::string& text, std::int64_t maximum) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > maximum) return std::nullopt;
    }
    return value;
}

namespace {

// "2", "0.5", "0.001": up to 6 decimals, as exact millionths.
std::optional<std::int64_t> parseMillionths(const std::string& text, std::int64_t maximum) {
    const auto dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (dot != std::string::npos && (fraction.empty() || fraction.size() > 6)) return std::nullopt;
    if (whole.empty() && fraction.empty()) return std::nullopt;
    std::int64_t value = 0;
    if (!whole.empty()) {
        const auto wholeValue = parseWholeNumber(whole, maximum / 1000000);
        if (!wholeValue) return std::nullopt;
        value = *wholeValue * 1000000;
    }
    std::int64_t scale = 100000;
    for (char c : fraction) {
        if (!isDigit(c)) return std::nullopt;
        value += (c - '0') * scale;
        scale /= 10;
    }
    if (value > maximum) return std::nullopt;
    return value;
}

}  // namespace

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

MachineConfig readMachineConfig(const VariableLookup& lookup, const std::function<bool()>& windowReachable) {
    MachineConfig config;
    const auto get = [&lookup](const char* name) -> std::optional<std::string> {
        auto value = lookup(name);
        if (value && value->empty()) return std::nullopt;
        return value;
    };

    if (const auto display = get("MOSAIC_DISPLAY")) {
        if (*display == "headless") {
            config.display = DisplayKind::headless;
        } else if (*display == "window") {
            config.display = DisplayKind::window;
        } else {
            refuse("MOSAIC_DISPLAY", *display, "window or headless");
        }
    } else {
        config.display = windowReachable() ? DisplayKind::window : DisplayKind::headless;
    }

    if (const auto clock = get("MOSAIC_CLOCK")) {
        if (*clock == "real") {
            config.clock = ClockKind::real;
        } else if (*clock == "virtual") {
            config.clock = ClockKind::virtualTicks;
        } else {
            refuse("MOSAIC_CLOCK", *clock, "real or virtual");
        }
    } else {
        config.clock = config.display == DisplayKind::window ? ClockKind::real : ClockKind::virtualTicks;
    }

    if (const auto step = get("MOSAIC_CLOCK_STEP")) {
        const auto millionths = parseMillionths(*step, std::int64_t{0x7fffffff} * 1000000);
        if (!millionths) refuse("MOSAIC_CLOCK_STEP", *step, "a decimal number of ticks with up to 6 decimals");
        config.clockStepMillionths = *millionths;
    }

    const auto ticks = [&get](const char* name) -> std::optional<std::int64_t> {
        const auto text = get(name);
        if (!text) return std::nullopt;
        const auto value = parseWholeNumber(*text, 0x7fffffff);
        if (!value) refuse(name, *text, "a whole number of ticks");
        return value;
    };
    config.maxTicks = ticks("MOSAIC_MAX_TICKS").value_or(config.maxTicks);
    config.stopTicks = ticks("MOSAIC_STOP_TICKS");

    if (const auto memory = get("MOSAIC_MEMORY")) {
        const auto value = parseWholeNumber(*memory, 655360);
        if (!value) refuse("MOSAIC_MEMORY", *memory, "a whole number of bytes up to 655360");
        config.memoryBytes = *value;
    }

    if (const auto mode = get("MOSAIC_VIDEO_MODE")) {
        const auto value = parseHexByte(*mode);
        if (!value) refuse("MOSAIC_VIDEO_MODE", *mode, "a BIOS mode number in hex");
        config.videoMode = *value;
    }

    if (const auto mouse = get("MOSAIC_MOUSE")) {
        if (*mouse == "present") {
            config.mouse = MousePresence::present;
        } else if (*mouse == "absent") {
            config.mouse = MousePresence::absent;
        } else if (*mouse == "reset-fails") {
            config.mouse = MousePresence::resetFails;
        } else {
            refuse("MOSAIC_MOUSE", *mouse, "present, absent or reset-fails");
        }
    }

    if (const auto idleSleep = get("MOSAIC_IDLE_SLEEP")) {
        if (*idleSleep != "0" && *idleSleep != "1") refuse("MOSAIC_IDLE_SLEEP", *idleSleep, "0 or 1");
        config.idleSleep = *idleSleep == "1";
    }

    if (const auto quiet = get("MOSAIC_QUIET")) {
        if (*quiet != "1") refuse("MOSAIC_QUIET", *quiet, "1");
        config.quiet = true;
    }

    if (const auto keys = get("MOSAIC_START_KEYS")) {
        auto parsed = parseStartKeys(*keys);
        if (const auto* refusal = std::get_if<StartKeysRefusal>(&parsed)) {
            refuse("MOSAIC_START_KEYS", refusal->value, refusal->expected);
        }
        config.startKeys = std::move(std::get<StartKeyBytes>(parsed));
    }

    config.scriptPath = get("MOSAIC_SCRIPT").value_or("");
    config.tracePath = get("MOSAIC_TRACE").value_or("");
    config.screenshotPath = get("MOSAIC_SCREENSHOT").value_or("");
    config.screenPath = get("MOSAIC_SCREEN").value_or("");
    config.driveDirectory = get("MOSAIC_DRIVE").value_or("");
    return config;
}

std::optional<std::string> environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace pc
