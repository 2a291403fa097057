// The scripted-input file: the events it holds and the lines it refuses.
#include "emulated_pc/harness/script.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

using Kind = pc::ScriptEvent::Kind;

// Each command is parsed once from a ten-line text, and the checks then run through the resulting
// events in file order. The comment line and the empty line yield no event, which leaves eight.
TEST(Script, ReadsEveryCommand) {
    testing_support::TempDir directory;
    // The picture goes into an existing temporary directory, because the parser refuses a shot
    // whose directory is missing, as the refused cases below show.
    const std::string shotFile = directory.at("screen.png");
    const auto events = pc::parseScript(
        "# a comment line\n"
        "\n"
        "0 mouse 10 20\n"
        "  3\tbuttons 1   # left down\n"
        "3 key r\n"
        "4 key 32\r\n"
        "4 key 0x1B\n"
        "4 key 5\n"
        "4 key ;\n"
        "9 shot " +
        shotFile + "\n");
    // An assertion, because the checks below index up to events[7] and must not run on a shorter
    // list.
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].kind, Kind::mouse);
    EXPECT_EQ(events[0].tick, 0);
    EXPECT_EQ(events[0].column, 10);
    EXPECT_EQ(events[0].row, 20);
    EXPECT_EQ(events[0].line, 3);
    EXPECT_EQ(events[1].kind, Kind::buttons);
    EXPECT_EQ(events[1].value, 1);
    EXPECT_EQ(events[1].tick, 3);
    // A lone letter or sign gives its character code, but a lone digit is read as a number: "5"
    // gives 5, not the code 53. 0x1B is 27, and the carriage return after 32 is dropped.
    const std::uint16_t keys[] = {'r', 32, 27, 5, ';'};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[2 + i].kind, Kind::key);
        EXPECT_EQ(events[2 + i].value, keys[i]) << "key " << i;
    }
    EXPECT_EQ(events[7].kind, Kind::shot);
    EXPECT_EQ(events[7].file, shotFile);
    EXPECT_EQ(events[7].tick, 9);
}

TEST(Script, RefusedLinesAreReportedWithTheirNumbers) {
    // Each text is paired with the line the error must name. Several values lie just past a limit:
    // row 200, buttons 0x10000 (one more than 16 bits hold) and key 0x100. In the second case the
    // comment and the blank line count, so the bad line is 4.
    const std::pair<const char*, int> cases[] = {
        {"0 key 0x1B\n5 wiggle 3\n", 2},
        {"0 key 0x1B\n# fine\n\n5 mouse 400 10\n", 4},
        {"0 mouse 319 200\n", 1},
        {"0 mouse 5\n", 1},
        {"10 key 27\n5 key 27\n", 2},
        {"0 buttons\n", 1},
        {"0 buttons 0x10000\n", 1},
        {"0 key 300\n", 1},
        {"0 key 0x100\n", 1},
        {"0 key rr\n", 1},
        {"0 key #\n", 1},
        {"0 key 1 2\n", 1},
        {"-1 key 27\n", 1},
        {"x key 27\n", 1},
        {"7\n", 1},
        {"1 shot\n", 1},
        {"0 key 27\n1 shot /nonexistent/x.png\n", 2},
        {"1 shot /\n", 1},
        {"1 shot /tmp\n", 1},
        {"1 shot /proc/version/x.png\n", 1},
        {"1 KEY 27\n", 1},
    };
    for (const auto& [text, line] : cases) {
        try {
            pc::parseScript(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const pc::ScriptError& error) {
            EXPECT_EQ(error.line(), line) << text;
            // rfind with position 0 can match only at the start, so this checks that the message
            // begins with the line prefix.
            EXPECT_EQ(std::string(error.what()).rfind("line " + std::to_string(line) + ": ", 0), 0u) << error.what();
        }
    }
}

// takeDue hands out one event a call, and null once nothing more is due, so a caller repeats it
// until null to get the events that share a tick.
TEST(Script, EqualTicksKeepFileOrderAndArriveWhenReached) {
    pc::ScriptPlayer player(pc::parseScript("2 key 1\n2 key 2\n5 key 3\n"));
    EXPECT_EQ(player.takeDue(1), nullptr);
    EXPECT_EQ(player.nextTick(), 2);
    // Tick 4 is past both events at tick 2, so both are due although tick 2 itself was never asked
    // for. The first pointer is read after the second call and must still be valid then.
    const pc::ScriptEvent* first = player.takeDue(4);
    const pc::ScriptEvent* second = player.takeDue(4);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(second->value, 2);
    EXPECT_EQ(player.takeDue(4), nullptr);
    EXPECT_EQ(player.nextTick(), 5);
    ASSERT_NE(player.takeDue(9), nullptr);
    EXPECT_FALSE(player.nextTick().has_value());
}

TEST(Script, MissingFileIsAnError) {
    testing_support::TempDir directory;
    EXPECT_THROW(pc::loadScript(directory.at("none.txt")), std::runtime_error);
    // A directory given as the script is refused just like a missing file.
    EXPECT_THROW(pc::loadScript(directory.path()), std::runtime_error);
    directory.writeFile("s.txt", "1 key 27\n");
    EXPECT_EQ(pc::loadScript(directory.at("s.txt")).size(), 1u);
}

}  // namespace
