// The emulated PC's settings as a run sees them: refused values, the tick
// limit, and a controlling program's screen already in the graphics mode.
#include <gtest/gtest.h>

#include "viewer_session.h"

using namespace testing_support;

namespace {

// Runs the viewer under different environment settings and compares its exit code, error text, R
// status, trace and screenshot with what is expected. Exit code 125 stands for a refused setting
// and 124 for the tick limit; where those tests look at R, none may be left, while a normal end
// gives 0. SetUp writes the same data set for each test. The test then has to change the session's
// environment or script before it starts the run.
class MachineSettings : public ::testing::Test {
protected:
    void SetUp() override { writeDataSet(session.drive() / "DATA1", plainTile(320, 200)); }

    ViewerSession session;
};

}  // namespace

TEST_F(MachineSettings, UnusableValuesAreRefusedBeforeTheProgramStarts) {
    const std::pair<const char*, const char*> cases[] = {
        {"MOSAIC_DISPLAY", "projector"},
        {"MOSAIC_CLOCK", "sundial"},
        {"MOSAIC_CLOCK_STEP", "fast"},
        {"MOSAIC_CLOCK_STEP", "0.0000001"},
        {"MOSAIC_MAX_TICKS", "-3"},
        {"MOSAIC_STOP_TICKS", "soon"},
        {"MOSAIC_SCRIPT", "/nonexistent/script"},
        {"MOSAIC_VIDEO_MODE", "xyz"},
        {"MOSAIC_SCREEN", "/nonexistent.png"},
        {"MOSAIC_MOUSE", "trackball"},
        {"MOSAIC_DRIVE", "/nonexistent/drive"},
        {"MOSAIC_QUIET", "yes"},
        {"MOSAIC_MEMORY", "lots"},
        {"MOSAIC_SCREENSHOT", "/nonexistent/x.png"},
        {"MOSAIC_START_KEYS", "Escape"},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(std::string(name) + "=" + value);
        auto environment = session.environment();
        environment[name] = value;
        const RunResult result = runMosaic(session.drive(), {"-c"}, environment);
        EXPECT_EQ(result.exitCode, 125);
        EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
        EXPECT_FALSE(session.hasR());
    }
}

TEST_F(MachineSettings, ScriptLineThatCannotBeReadIsRefusedWithItsNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"0 key 0x1B\n5 wiggle 3\n", "line 2"},
        {"0 key 0x1B\n# fine\n\n5 mouse 400 10\n", "line 4"},
        {"10 key 27\n5 key 27\n", "line 2"},
        {"0 buttons\n", "line 1"},
        {"0 key 300\n", "line 1"},
        {"0 key 0x1B\n9 shot /nonexistent/x.png\n", "line 2"},
    };
    for (const auto& [script, where] : cases) {
        SCOPED_TRACE(script);
        session.writeScript(script);
        const RunResult result = session.runViewer();
        EXPECT_EQ(result.exitCode, 125);
        EXPECT_NE(result.err.find("MOSAIC_SCRIPT"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(where), std::string::npos) << result.err;
    }
}

TEST_F(MachineSettings, TickLimitSwitchesTheMachineOffWithoutR) {
    // No script is written here, so no Esc ends the viewer and the limit of 20 ticks has to.
    session.environment()["MOSAIC_MAX_TICKS"] = "20";
    const RunResult result = session.runViewer();
    EXPECT_EQ(result.exitCode, 124);
    EXPECT_NE(result.err, "");
    EXPECT_FALSE(session.hasR());
    EXPECT_TRUE(fileExists(session.output("screen.png"))) << "the screenshot is written however the run ends";
}

TEST_F(MachineSettings, ControllersScreenInGraphicsModeStaysAsItWas) {
    IndexedImage controller;
    controller.width = 320;
    controller.height = 200;
    controller.pixels.assign(320 * 200, 7);
    // Red differs from entry to entry while green and blue stay at 4 and 8, so a colour read back
    // shows which entry it came from. Entry 31 is {31, 4, 8}, which the 6-bit DAC holds as 7, 1
    // and 2.
    for (int i = 0; i < 256; ++i) {
        controller.palette.push_back({static_cast<std::uint8_t>(i), 4, 8});
    }
    writeIndexedPng(session.output("controller.png"), controller);
    session.environment()["MOSAIC_SCREEN"] = session.output("controller.png").string();
    session.writeScript(escapeAtStart);

    const RunResult result = session.runViewer();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto video = eventsStartingWith(session.trace(), "video");
    // Two mode reads and no other video event prove that the mode was not set again; a mode set
    // would have cleared the controller's picture.
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0], "video get-mode -> 13");
    EXPECT_EQ(video[1], "video get-mode -> 13");
    const IndexedImage screen = session.screenshot();
    // The default viewport covers (48, 16) to (303, 175), so this point lies to its left and below
    // it.
    EXPECT_EQ(screen.at(10, 190), 7) << "the controller's picture around the viewport";
    // Its colours 0..31 stay; the DAC keeps 6 bits of each 8-bit value.
    EXPECT_EQ(screen.palette[31],
              (std::array<std::uint8_t, 3>{dacToEightBit(31 >> 2), dacToEightBit(1), dacToEightBit(2)}));
}

TEST_F(MachineSettings, ScreenshotThatCannotBeWrittenIsRefusedEvenWhenQuiet) {
    session.environment()["MOSAIC_SCREENSHOT"] = "/nonexistent/x.png";
    session.environment()["MOSAIC_QUIET"] = "1";
    session.writeScript(escapeAtStart);
    const RunResult result = session.runViewer();
    EXPECT_EQ(result.exitCode, 125);
    // The whole text is compared, so MOSAIC_QUIET must neither suppress this message nor let
    // another one join it.
    EXPECT_EQ(result.err,
              "mosaic: MOSAIC_SCREENSHOT: \"/nonexistent/x.png\" cannot be created: no directory /nonexistent\n");
    EXPECT_FALSE(session.hasR());
}

TEST_F(MachineSettings, TraceThatCannotBeWrittenIsReported) {
    // On Linux /dev/full can be opened but refuses every write with "no space left". The failure
    // therefore shows only while the trace is being written, and the run keeps its exit code 0 and
    // its R.
    session.environment()["MOSAIC_TRACE"] = "/dev/full";
    session.writeScript(escapeAtStart);
    const RunResult result = session.runViewer();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "mosaic: MOSAIC_TRACE: the trace could not be written to the end\n");
    EXPECT_EQ(session.r(), (Bytes{0, 0}));
}
