// The live loop driven by scripts on the virtual clock: with the default step
// turn k starts at tick k, so every record's position and time is known.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <random>

#include "trajectory_bytes.h"
#include "viewer_session.h"

using namespace testing_support;

namespace {

class Exploration : public ::testing::Test {
protected:
    void SetUp() override { writePatternDataSet(session.drive() / "DATA1"); }

    std::vector<Record> recorded(const std::string& name = "test") const {
        return decodeRecords(readBytes(session.drive() / "DATA1" / name));
    }

    ViewerSession session;
};

}  // namespace

TEST_F(Exploration, ScriptedPathIsRecordedTurnByTurn) {
    session.writeScript(
        "0 mouse 200 100\n"  // 40 pixels right: one mosaic pixel a turn
        "0 key r\n"
        "10 mouse 160 100\n"
        "12 buttons 1\n"
        "15 buttons 0\n"
        "17 mouse 160 60\n"  // 40 rows up: one row a turn, from row 0 nothing
        "18 mouse 160 140\n"
        "20 mouse 160 100\n"
        "22 key 0x1B\n");
    const RunResult result = session.runViewer({"-X0", "-Y0", "-W200", "-H120"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<Record> expected;
    expected.reserve(16);
    for (int turn = 0; turn < 10; ++turn) {
        expected.push_back({turn + 1, 0, 0, turn});
    }
    for (int turn = 12; turn < 15; ++turn) {
        expected.push_back({10, 0, turn - 11, turn});
    }
    expected.push_back({10, 1, 3, 18});
    expected.push_back({10, 2, 3, 19});
    expected.push_back({10, 2, 3, 23});  // the final record, after the Esc turn's wait
    EXPECT_EQ(recorded(), expected);
}

TEST_F(Exploration, FirstTurnDrawsAndAStillPointerDrawsNothingMore) {
    session.writeScript("0 key r\n30 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    // Recording started in turn 0, whose drawing came after 'R': one record
    // of the first picture, then only the final one.
    EXPECT_EQ(recorded(), (std::vector<Record>{{0, 0, 0, 0}, {0, 0, 0, 31}}));
}

TEST_F(Exploration, RAmongTheStartKeysRecordsFromTheFirstTurnAsAScriptedRAtTickZeroDoes) {
    const std::string path = "0 mouse 200 100\n10 mouse 160 60\n14 mouse 160 100\n20 key 0x1B\n";
    session.writeScript("0 key r\n" + path);
    ASSERT_EQ(session.runViewer().exitCode, 0);
    const std::vector<Record> scripted = recorded();
    ASSERT_EQ(scripted.front(), (Record{1, 0, 0, 0}));

    std::filesystem::remove(session.drive() / "DATA1" / "test");
    session.writeScript(path);
    session.environment()["MOSAIC_START_KEYS"] = "r";
    ASSERT_EQ(session.runViewer().exitCode, 0);
    EXPECT_EQ(recorded(), scripted);
    const auto keys = eventsStartingWith(session.trace(), "start key");
    EXPECT_EQ(keys, (std::vector<std::string>{"start key 114"}));
}

TEST_F(Exploration, StartKeysComeBeforeTheScriptsKeys) {
    // Esc waiting in the buffer ends the live loop at its first key read,
    // before the script's R arrives: nothing is recorded.
    session.writeScript("0 key r\n30 key 0x1B\n");
    session.environment()["MOSAIC_START_KEYS"] = "Esc";
    const RunResult result = session.runViewer();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(session.r(), (Bytes{0, 0}));
    EXPECT_FALSE(fileExists(session.drive() / "DATA1" / "test"));
}

TEST_F(Exploration, RecordingStartedLaterHoldsOnlyTheFinalRecordWhenNothingChanges) {
    session.writeScript("5 key R\n9 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    EXPECT_EQ(recorded(), (std::vector<Record>{{0, 0, 0, 5}}));
}

TEST_F(Exploration, PanStopsAtTheMosaicEdges) {
    // Far left and up from the corner: nothing moves. Then far right and
    // down for long enough to reach the far corner at zoom 0.
    session.writeScript("0 key r\n0 mouse 0 0\n5 mouse 319 199\n200 mouse 160 100\n205 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    const auto records = recorded();
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0], (Record{0, 0, 0, 0}));
    EXPECT_EQ(records[1].ticks, 5) << "turns 1 to 4 pulled the pan back to 0 without drawing";
    EXPECT_EQ(records.back(), (Record{640 - 256, 400 - 160, 0, 206}));
    for (const Record& r : records) {
        EXPECT_LE(r.x, 384);
        EXPECT_LE(r.y, 240);
    }
}

TEST_F(Exploration, ZoomRunsFrom0To25AndBackAndTheRightButtonWaitsForTheLeft) {
    session.writeScript("0 key r\n1 buttons 3\n40 buttons 2\n80 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    const auto records = recorded();
    ASSERT_EQ(records.size(), 1u + 25 + 25 + 1);
    for (int step = 1; step <= 25; ++step) {
        EXPECT_EQ(records[static_cast<std::size_t>(step)], (Record{0, 0, step, step}));
        EXPECT_EQ(records[static_cast<std::size_t>(25 + step)], (Record{0, 0, 25 - step, 39 + step}));
    }
}

TEST_F(Exploration, ZoomingOutAtTheCornerPullsTheWindowBackInTheSameTurn) {
    // Zoom to 25 at the origin, pan to the far corner, zoom out once.
    session.writeScript(
        "0 key r\n0 buttons 1\n25 buttons 0\n26 mouse 319 199\n"
        "180 mouse 160 100\n181 buttons 2\n182 buttons 0\n185 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    const auto records = recorded();
    const Record& zoomedOut = records[records.size() - 2];
    EXPECT_EQ(zoomedOut.zoom, 24);
    // At level 24 the window is 133 x 83 (256 and 160 times 0.52 truncated).
    EXPECT_EQ(zoomedOut.x, 640 - 133);
    EXPECT_EQ(zoomedOut.y, 400 - 83);
}

TEST_F(Exploration, SlowArithmeticKeepsTheZoomAtZero) {
    session.environment()["MOSAIC_CLOCK_STEP"] = "2";
    session.writeScript("0 key r\n0 buttons 1\n0 mouse 240 100\n40 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    const auto records = recorded();
    ASSERT_GT(records.size(), 5u);
    for (const Record& r : records) {
        EXPECT_EQ(r.zoom, 0);
    }
    EXPECT_GT(records.back().x, 0) << "panning still works";
}

TEST_F(Exploration, SpaceRecentresFromTheNextTurn) {
    session.writeScript("0 key r\n0 mouse 200 100\n3 key 32\n9 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    EXPECT_EQ(recorded(), (std::vector<Record>{{1, 0, 0, 0}, {2, 0, 0, 1}, {3, 0, 0, 2}, {4, 0, 0, 3}, {4, 0, 0, 10}}));
    EXPECT_EQ(eventsStartingWith(session.trace(), "mouse set-pos 320 100").size(), 2u);
}

TEST_F(Exploration, ScanCodesOfExtendedKeysAreNotTakenForCharacters) {
    // Each arrives as 0 and a scan code that equals a command's character:
    // Insert 52h is 'R', Ctrl+PrtSc 72h is 'r', Alt+D 20h is space, Alt+] 1Bh
    // is Esc.
    for (const char* scanCode : {"0x52", "0x72", "0x20", "0x1B"}) {
        SCOPED_TRACE(scanCode);
        session.writeScript(std::string("0 mouse 200 100\n2 key 0\n2 key ") + scanCode + "\n6 key r\n8 key 0x1B\n");
        ASSERT_EQ(session.runViewer().exitCode, 0);
        // Recording starts only at the real 'r' of turn 6, the pointer is never
        // re-centred, and the run goes on to the real Esc.
        EXPECT_EQ(recorded(), (std::vector<Record>{{7, 0, 0, 0}, {8, 0, 0, 1}, {9, 0, 0, 2}, {9, 0, 0, 3}}));
        EXPECT_EQ(eventsStartingWith(session.trace(), "mouse set-pos 320 100").size(), 1u);
    }
}

TEST_F(Exploration, EscIsActedOnAfterItsTurnDrew) {
    session.writeScript("0 key r\n4 mouse 240 100\n5 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    EXPECT_EQ(recorded(), (std::vector<Record>{{0, 0, 0, 0}, {2, 0, 0, 4}, {4, 0, 0, 5}, {4, 0, 0, 6}}));
}

TEST_F(Exploration, RecordingSwapsIndicatorColoursOnce) {
    session.writeScript("0 key r\n1 key R\n2 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    const IndexedImage recordingScreen = session.screenshot();
    session.writeScript("2 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    const IndexedImage plainScreen = session.screenshot();
    for (const auto& [a, b] : {std::pair{18, 12}, std::pair{10, 19}}) {
        EXPECT_EQ(recordingScreen.palette[static_cast<std::size_t>(a)],
                  plainScreen.palette[static_cast<std::size_t>(b)]);
        EXPECT_EQ(recordingScreen.palette[static_cast<std::size_t>(b)],
                  plainScreen.palette[static_cast<std::size_t>(a)]);
    }
    EXPECT_EQ(recordingScreen.pixels, plainScreen.pixels);
}

TEST_F(Exploration, UncreatableTrajectoryFileLeavesExploringUnrecorded) {
    session.writeScript("0 key r\n0 mouse 200 100\n3 key r\n5 key 0x1B\n");
    const RunResult result = session.runViewer({"-Snot8.3name"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("cannot record"), std::string::npos) << result.err;
    EXPECT_EQ(eventsStartingWith(session.trace(), "dac load").size(), 1u) << "only the tile palette was loaded";
    session.writeScript("5 key 0x1B\n");
    session.runViewer({"-Snot8.3name"});
    EXPECT_EQ(eventsStartingWith(session.trace(), "file open \"C:\\\\DATA1\\not8.3name\" wb").size(), 0u);
}

TEST_F(Exploration, TrajectoryPathTooLongForRecordingIsReportedAtR) {
    session.writeScript("0 key r\n2 key 0x1B\n");
    const RunResult result = session.runViewer({"-SABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("does not fit in 49"), std::string::npos) << result.err;
}

TEST_F(Exploration, ViewportLargerThanTheMosaicShowsTheMosaicAndPansNowhere) {
    writePatternDataSet(session.drive() / "DATA1", 40, 30);
    session.writeScript("0 key r\n0 mouse 319 199\n0 buttons 1\n30 buttons 0\n31 key 0x1B\n");
    const RunResult result = session.runViewer();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const Record& r : recorded()) {
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
    }
    const IndexedImage screen = session.screenshot();
    EXPECT_EQ(screen.at(48 + 255, 16 + 159), 0) << "beyond the mosaic the view is black";
}

TEST_F(Exploration, OutlinesOfAViewportLargerThanTheMosaicStayInTheMapArea) {
    // A 200 x 100 viewport over an 80 x 60 mosaic, zoomed in and out: at
    // most the whole mosaic is outlined, 85 x 52 map units from (220, 53).
    writePatternDataSet(session.drive() / "DATA1", 40, 30);
    session.writeScript("0 mouse 200 150\n0 buttons 1\n12 buttons 2\n20 buttons 1\n30 buttons 0\n31 key 0x1B\n");
    ASSERT_EQ(session.runViewer({"-W200", "-H100", "-X0", "-Y0"}).exitCode, 0);
    const IndexedImage screen = session.screenshot();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool inViewport = x < 200 && y < 100;
            const bool inMapArea = x >= 220 && x <= 305 && y >= 53 && y <= 105;
            if (!inViewport && !inMapArea) {
                ASSERT_EQ(screen.at(x, y), 0) << "outline trail at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(screen.at(220, 53), 15);
    EXPECT_EQ(screen.at(305, 105), 15);
}

TEST_F(Exploration, ViewportPartlyOffTheScreenIsClipped) {
    session.writeScript("0 mouse 200 100\n5 key 0x1B\n");
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-X200", "-Y150"}, {"-X-100", "-Y-100"}, {"-X0", "-Y300"}}) {
        const RunResult result = session.runViewer(options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    session.runViewer({"-X200", "-Y150"});
    const IndexedImage screen = session.screenshot();
    EXPECT_NE(screen.at(319, 199), 0);
    EXPECT_EQ(screen.at(10, 10), 0) << "nothing wrapped onto other rows";
}

TEST_F(Exploration, RecordBytesAsWritten) {
    // Right 2 and down 1 a turn until (300, 40), then zoom 3 at tick 182.
    session.writeScript(
        "0 key r\n0 mouse 240 140\n40 mouse 240 100\n150 mouse 160 100\n180 buttons 1\n183 buttons 0\n185 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    const Bytes bytes = readBytes(session.drive() / "DATA1" / "test");
    ASSERT_EQ(bytes.size() % 8, 0u);
    const Bytes example = {0x2C, 0x01, 0x28, 0x00, 0x03, 0x00, 0xB6, 0x00};
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(Bytes(bytes.end() - 16, bytes.end() - 8), example);
}

TEST_F(Exploration, TerminationRequestEndsTheRecordingAsEscDoes) {
    session.environment()["MOSAIC_MAX_TICKS"] = "2000000000";
    session.writeScript("0 key r\n0 mouse 200 110\n");
    for (const int request : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(request);
        std::filesystem::remove(session.drive() / "DATA1" / "test");
        std::filesystem::remove(session.drive() / "r");
        const pid_t child = startMosaic(session.drive(), {"T1", "T2", "T3", "T4"}, session.environment());
        // Once the file exists the viewer is recording and its handlers are in place.
        for (int wait = 0; wait < 1000 && !fileExists(session.drive() / "DATA1" / "test"); ++wait) {
            usleep(10 * 1000);
        }
        usleep(100 * 1000);
        kill(child, request);
        EXPECT_EQ(waitForExit(child), 0);
        EXPECT_EQ(session.r(), (Bytes{0, 0}));
        const auto records = recorded();
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records.back().x, records[records.size() - 2].x) << "the final record repeats the last view";
        EXPECT_GT(records.back().ticks, 0);
    }
}

TEST_F(Exploration, OverviewMapOutlinesTheViewWhereTheViewportLeavesItVisible) {
    // 200 x 120 at the origin: the map area (220..305, 53..105) stays visible.
    // At (0, 0) the window is (85 * 200 / 320) / 2 = 26 by (52 * 120 / 200) / 2 = 15
    // map units; 64 mosaic pixels right is (85 * 64 / 320) / 2 = 8 units.
    session.writeScript("0 mouse 240 100\n32 mouse 160 100\n40 shot " + session.output("moved.png").string() +
                        "\n40 buttons 1\n50 buttons 0\n52 key 0x1B\n");
    ASSERT_EQ(session.runViewer({"-X0", "-Y0", "-W200", "-H120"}).exitCode, 0);
    const IndexedImage moved = readIndexedPng(session.output("moved.png"));
    EXPECT_EQ(moved.at(220, 53), 20) << "the first outline, erased";
    EXPECT_EQ(moved.at(228, 53), 15);
    EXPECT_EQ(moved.at(228 + 26, 53 + 15), 15);
    EXPECT_EQ(moved.at(228 + 13, 53 + 15), 15);
    EXPECT_EQ(moved.at(228 + 13, 53 + 7), 0) << "the map has no background";
    // Zoomed ten levels the window is 160 x 96: the outer rectangle of the
    // unzoomed extent is drawn around it, pushed back into the map area.
    const IndexedImage zoomed = session.screenshot();
    EXPECT_EQ(zoomed.at(228, 53), 15);
    EXPECT_EQ(zoomed.at(228 + 21, 53 + 12), 15) << "inner: (85 * 160 / 320) / 2 by (52 * 96 / 200) / 2";
    // Outer: 26 x 15 centred on the inner one, at (228 - 2, 53 - 1), the top clamped to 53.
    EXPECT_EQ(zoomed.at(226, 53), 15);
    EXPECT_EQ(zoomed.at(226 + 26, 53 + 15), 15);
    EXPECT_EQ(zoomed.at(228 + 26, 53 + 15), 20) << "the unzoomed outline, erased";
}

TEST_F(Exploration, ArbitraryViewportsOnSmallTilesNeverReachOutsideTheBuffers) {
    writePatternDataSet(session.drive() / "DATA1", 30, 20);
    session.writeScript("0 mouse 319 199\n0 buttons 1\n30 mouse 0 0\n40 buttons 2\n70 key 0x1B\n");
    std::mt19937 random(1220);
    std::uniform_int_distribution<int> size(-20, 400);
    std::uniform_int_distribution<int> place(-400, 400);
    for (int run = 0; run < 12; ++run) {
        const std::vector<std::string> options = {
            "-W" + std::to_string(size(random)), "-H" + std::to_string(size(random)),
            "-X" + std::to_string(place(random)), "-Y" + std::to_string(place(random))};
        SCOPED_TRACE(options[0] + " " + options[1] + " " + options[2] + " " + options[3]);
        const RunResult result = session.runViewer(options);
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 52) << result.exitCode << " " << result.err;
    }
}

TEST_F(Exploration, TilesWiderThanHalfTheSixteenBitRangeStillPan) {
    // Two 20,000-pixel tiles make a mosaic wider than 32,767 columns.
    writePatternDataSet(session.drive() / "DATA1", 20000, 3);
    session.writeScript("0 key r\n0 mouse 319 100\n20 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    EXPECT_EQ(recorded().back().x, 83) << "turns 0 to 20, 3.975 columns each";
}
