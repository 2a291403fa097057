// Reading the MOSAIC_ variables: defaults, accepted forms, refused values.
#include "emulated_pc/harness/machine_config.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Feeds readMachineConfig() from a map in place of the process environment, so the tests neither
// depend on nor change real variables. A test names the settings it cares about and compares the
// resulting MachineConfig, or expects a ConfigurationError whose text names the variable. Values
// are judged here one at a time; conflicts with files or between settings appear when a machine is
// configured.
pc::MachineConfig readFrom(const std::map<std::string, std::string>& variables) {
    return pc::readMachineConfig(
        [&variables](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            // Unset is reported as nullopt, apart from a variable that is set but empty, which is
            // passed on as an empty string.
            if (found == variables.end()) return std::nullopt;
            return found->second;
        },
        [] { return false; });
}

TEST(MachineConfig, EmptyEnvironmentGivesAHeadlessVirtualMachine) {
    const pc::MachineConfig config = readFrom({});
    EXPECT_EQ(config.display, pc::DisplayKind::headless);
    EXPECT_EQ(config.clock, pc::ClockKind::virtualTicks);
    // A thousandth of a tick for each clock read, so 1000 reads make one tick.
    EXPECT_EQ(config.clockStepMillionths, 1000);
    EXPECT_EQ(config.maxTicks, 200000);
    // This is 576 KiB, below the upper limit of 640 KiB.
    EXPECT_EQ(config.memoryBytes, 589824);
    EXPECT_EQ(config.mouse, pc::MousePresence::present);
    EXPECT_FALSE(config.videoMode.has_value());
    EXPECT_FALSE(config.quiet);
    EXPECT_TRUE(config.idleSleep);
    EXPECT_TRUE(config.driveDirectory.empty());
}

TEST(MachineConfig, AWindowRunsOnTheRealClockUnlessToldOtherwise) {
    EXPECT_EQ(readFrom({{"MOSAIC_DISPLAY", "window"}}).clock, pc::ClockKind::real);
    EXPECT_EQ(readFrom({{"MOSAIC_DISPLAY", "window"}, {"MOSAIC_CLOCK", "virtual"}}).clock, pc::ClockKind::virtualTicks);
}

TEST(MachineConfig, ClockStepIsKeptAsExactMillionths) {
    // Whole millionths avoid rounding errors that would add up over many reads. Missing decimals
    // are filled with zeros, so 3.14159 becomes 3,141,590. Zero is readable here and is refused
    // only when the machine is configured.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"0.001", 1000},       {"2", 2000000},  {"0.5", 500000},      {".25", 250000},
        {"1.000001", 1000001}, {"0.000001", 1}, {"3.14159", 3141590}, {"0", 0},
    };
    for (const auto& [text, millionths] : cases) {
        EXPECT_EQ(readFrom({{"MOSAIC_CLOCK_STEP", text}}).clockStepMillionths, millionths) << text;
    }
}

TEST(MachineConfig, AcceptedValues) {
    const pc::MachineConfig config = readFrom({{"MOSAIC_CLOCK", "real"},
                                               {"MOSAIC_DISPLAY", "headless"},
                                               {"MOSAIC_MAX_TICKS", "20"},
                                               {"MOSAIC_VIDEO_MODE", "13"},
                                               {"MOSAIC_MOUSE", "reset-fails"},
                                               {"MOSAIC_QUIET", "1"},
                                               {"MOSAIC_IDLE_SLEEP", "0"},
                                               {"MOSAIC_MEMORY", "260000"},
                                               {"MOSAIC_TRACE", "t.txt"},
                                               {"MOSAIC_SCREENSHOT", ""}});
    EXPECT_EQ(config.clock, pc::ClockKind::real);
    EXPECT_EQ(config.maxTicks, 20);
    // The mode is read as hexadecimal: the text 13 means 0x13, not 13.
    EXPECT_EQ(config.videoMode, 0x13);
    EXPECT_EQ(config.mouse, pc::MousePresence::resetFails);
    EXPECT_TRUE(config.quiet);
    EXPECT_FALSE(config.idleSleep);
    EXPECT_EQ(config.memoryBytes, 260000);
    EXPECT_EQ(config.tracePath, "t.txt");
    EXPECT_TRUE(config.screenshotPath.empty()) << "an empty value counts as unset";
    EXPECT_EQ(readFrom({{"MOSAIC_VIDEO_MODE", "3"}}).videoMode, 0x03);
    EXPECT_EQ(readFrom({{"MOSAIC_MOUSE", "absent"}}).mouse, pc::MousePresence::absent);
}

TEST(MachineConfig, UnusableValuesAreRefusedNamingTheVariable) {
    // Many of these miss an accepted form narrowly: wrong case, a seventh decimal, a point with no
    // digit after it, an exponent, or 655,361 bytes, one more than 640 KiB.
    const std::pair<const char*, const char*> cases[] = {
        {"MOSAIC_DISPLAY", "projector"},     {"MOSAIC_DISPLAY", "Headless"}, {"MOSAIC_CLOCK", "sundial"},
        {"MOSAIC_CLOCK", "Virtual"},         {"MOSAIC_CLOCK_STEP", "fast"},  {"MOSAIC_CLOCK_STEP", "0.0000001"},
        {"MOSAIC_CLOCK_STEP", "-1"},         {"MOSAIC_CLOCK_STEP", "1."},    {"MOSAIC_CLOCK_STEP", "1e3"},
        {"MOSAIC_CLOCK_STEP", "."},          {"MOSAIC_MAX_TICKS", "-3"},     {"MOSAIC_MAX_TICKS", "1.5"},
        {"MOSAIC_MAX_TICKS", "99999999999"}, {"MOSAIC_VIDEO_MODE", "xyz"},   {"MOSAIC_VIDEO_MODE", "113"},
        {"MOSAIC_MOUSE", "trackball"},       {"MOSAIC_QUIET", "yes"},        {"MOSAIC_MEMORY", "lots"},
        {"MOSAIC_MEMORY", "655361"},         {"MOSAIC_MEMORY", "-1"},        {"MOSAIC_IDLE_SLEEP", "yes"},
        {"MOSAIC_START_KEYS", "Escape"},     {"MOSAIC_START_KEYS", "r,,s"},  {"MOSAIC_START_KEYS", "0x00"},
    };
    for (const auto& [name, value] : cases) {
        try {
            readFrom({{name, value}});
            // Reached only when nothing was thrown. Another type of exception is not caught below,
            // and GoogleTest then reports the test as failed.
            ADD_FAILURE() << name << "=" << value << " was accepted";
        } catch (const pc::ConfigurationError& error) {
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
    }
}

TEST(MachineConfig, StartKeysAreTheBytesConsoleInputDelivers) {
    // Extended keys give two bytes, a 0 and then the scan code, so F1 becomes 0, 0x3B. The comma
    // separates keys in the setting, which is why the key itself has to be written as Comma. The
    // last row has 15 keys, the most that is accepted.
    const struct {
        const char* setting;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"r", {'r'}},
        {"R", {'R'}},
        {"r,Enter,Esc", {'r', 13, 27}},
        {"Space,Comma,Tab,Backspace", {' ', ',', 9, 8}},
        {"F1,Up,PgDn,F12,Del", {0, 0x3B, 0, 0x48, 0, 0x51, 0, 0x86, 0, 0x53}},
        {"0x1B,0x72,0xff", {27, 'r', 0xFF}},
        {"1,2,3,4,5,6,7,8,9,a,b,c,d,e,f", {'1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readFrom({{"MOSAIC_START_KEYS", c.setting}}).startKeys, c.bytes) << c.setting;
    }
    EXPECT_TRUE(readFrom({}).startKeys.empty());
}

TEST(MachineConfig, StartKeysThatCannotBeUsedAreRefusedInOneLine) {
    // These are the beginnings of the messages, as the first one goes on with the list of key
    // names. In "r," the empty text after the comma counts as a key and is refused.
    const std::pair<const char*, const char*> cases[] = {
        {"r,Escape", "MOSAIC_START_KEYS: \"Escape\" is not a key: a character, 0x01 to 0xFF, or Esc,"},
        {"r,", "MOSAIC_START_KEYS: \"\" is not a key"},
        {"rr", "MOSAIC_START_KEYS: \"rr\" is not a key"},
        {"0x100", "MOSAIC_START_KEYS: \"0x100\" is not a key"},
        // One more key than the keyboard buffer holds.
        {"1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,g",
         "MOSAIC_START_KEYS: \"1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,g\" is not at most 15 keys, as many as the keyboard "
         "buffer holds"},
    };
    for (const auto& [setting, message] : cases) {
        try {
            readFrom({{"MOSAIC_START_KEYS", setting}});
            ADD_FAILURE() << setting << " was accepted";
        } catch (const pc::ConfigurationError& error) {
            const std::string text = error.what();
            // Cuts the message to the length of the expected text, so whatever follows it is free
            // to change.
            EXPECT_EQ(text.substr(0, std::string(message).size()), message);
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        }
    }
}

TEST(MachineConfig, ARefusedValueIsShownEscapedAndCutWithItsLength) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b]0;owned\x07", "MOSAIC_START_KEYS: \"\\x1b]0;owned\\x07\" is not a key"},
        {"r\\\x9b"
         "2J",
         "MOSAIC_START_KEYS: \"r\\\\\\x9b2J\" is not a key"},
        {std::string(100 * 1024, 'x'),
         "MOSAIC_START_KEYS: \"" + std::string(80, 'x') + "... (102400 bytes)\" is not a key"},
    };
    for (const auto& [setting, message] : cases) {
        try {
            readFrom({{"MOSAIC_START_KEYS", setting}});
            ADD_FAILURE() << "accepted";
        } catch (const pc::ConfigurationError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message);
        }
    }
}

}  // namespace
