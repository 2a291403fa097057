// Replaying trajectory files: timing, late records, Esc, damaged files, and a
// recording replayed against the screens of the run that made it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "trajectory_bytes.h"
#include "viewer_session.h"

using namespace testing_support;

namespace {

// Writes a trajectory file of records (x, y, zoom, time), lets the viewer replay it with -L, and
// reads the views back from screenshots. The data set is a pattern in which patternPixel(x, y)
// gives the value at a mosaic position, so one screen pixel tells which record is showing. A test
// writes the trajectory and the script first, then runs the viewer, then reads the shots. Most
// runs put the viewport at the screen's corner with -X0 -Y0, so that screen pixel (0, 0) is the
// record's own position.
class Replay : public ::testing::Test {
protected:
    void SetUp() override { writePatternDataSet(session.drive() / "DATA1"); }

    void writeTrajectory(const Bytes& bytes) { writeBytes(session.drive() / "DATA1" / "RUN1", bytes); }

    // Screenshots at the given ticks, merged in tick order with more events.
    void shootAt(const std::vector<int>& ticks, const std::string& more = "") {
        std::vector<std::pair<int, std::string>> lines;
        std::istringstream events(more);
        // The number at the start of an event line is its tick; stoi stops at the blank after it.
        // A line without a leading number, even an empty one, would make stoi throw.
        for (std::string line; std::getline(events, line);) {
            lines.emplace_back(std::stoi(line), line);
        }
        for (int tick : ticks) {
            lines.emplace_back(
                tick, std::to_string(tick) + " shot " + session.output("at" + std::to_string(tick) + ".png").string());
        }
        // The script reader refuses ticks that go backwards, so the lines have to be sorted. The
        // sort is stable and the events were added first, so at equal ticks an event stays ahead
        // of the shot, and events of one tick keep their order.
        std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string script;
        for (const auto& line : lines) {
            script += line.second + "\n";
        }
        session.writeScript(script);
    }

    // The file name depends on the tick alone, so a second run with the same ticks overwrites the
    // shots of the first.
    IndexedImage shotAt(int tick) const { return readIndexedPng(session.output("at" + std::to_string(tick) + ".png")); }

    ViewerSession session;
};

}  // namespace

TEST_F(Replay, RecordsAreDrawnWhenTheirTimeHasCome) {
    writeTrajectory(encodeRecords({{10, 20, 0, 5}, {30, 40, 0, 8}, {50, 60, 0, 8}}));
    // Tick 3 falls before the first record's time of 5, and tick 6 between it and the two records
    // that share time 8. Of those two, the later one in the file is left on the screen.
    shootAt({3, 6});
    const RunResult result = session.runViewer({"-LRUN1", "-X0", "-Y0", "-W200", "-H120"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(shotAt(3).at(0, 0), 0) << "nothing drawn before the first record's time";
    EXPECT_EQ(shotAt(6).at(0, 0), patternPixel(10, 20));
    const IndexedImage end = session.screenshot();
    EXPECT_EQ(end.at(0, 0), patternPixel(50, 60)) << "records of one time follow each other";
    EXPECT_EQ(end.at(199, 119), patternPixel(50 + 199, 60 + 119));
    EXPECT_EQ(session.r(), (Bytes{0, 0}));
}

TEST_F(Replay, IndicatorColoursAreSwappedBeforeTheFirstPicture) {
    writeTrajectory(encodeRecords({{0, 0, 0, 3}}));
    // The only record is due at time 3, so a shot at tick 1 catches the palette before a picture
    // is drawn.
    shootAt({1});
    ASSERT_EQ(session.runViewer({"-LRUN1"}).exitCode, 0);
    const IndexedImage before = shotAt(1);
    // The second run has no -L and serves as the reference. Entries 10 and 19 must have changed
    // places between the two runs, while entry 12 must be the same in both.
    session.writeScript("0 key 0x1B\n");
    ASSERT_EQ(session.runViewer().exitCode, 0);
    const IndexedImage live = session.screenshot();
    EXPECT_EQ(before.palette[10], live.palette[19]);
    EXPECT_EQ(before.palette[19], live.palette[10]);
    EXPECT_EQ(before.palette[12], live.palette[12]);
}

TEST_F(Replay, EmptyFileDrawsNothingAndTrailingBytesAreIgnored) {
    writeTrajectory({});
    ASSERT_EQ(session.runViewer({"-LRUN1"}).exitCode, 0);
    EXPECT_EQ(session.screenshot().at(0, 0), 0) << "the overview map never ran";

    Bytes bytes = encodeRecords({{100, 50, 0, 2}});
    // A record takes 8 bytes, so these five cannot form another one.
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
    writeTrajectory(bytes);
    ASSERT_EQ(session.runViewer({"-LRUN1"}).exitCode, 0);
    EXPECT_EQ(session.screenshot().at(48, 16), patternPixel(100, 50));
}

TEST_F(Replay, LateRecordsFollowOneAnotherWithoutSkipping) {
    // Times above 32,767 read as negative: those records are due at once.
    writeTrajectory(encodeRecords({{1, 0, 0, 4}, {2, 0, 0, -30000}, {3, 0, 0, -2}, {4, 0, 0, 6}}));
    // The records keep their file order: the two negative times wait behind the first record, due
    // at 4, so tick 3 still shows nothing. By tick 5 the first three have all been drawn and the
    // third is showing; the last one waits for time 6.
    shootAt({3, 5});
    ASSERT_EQ(session.runViewer({"-LRUN1", "-X0", "-Y0", "-W200", "-H120"}).exitCode, 0);
    EXPECT_EQ(shotAt(3).at(0, 0), 0);
    EXPECT_EQ(shotAt(5).at(0, 0), patternPixel(3, 0));
    EXPECT_EQ(session.screenshot().at(0, 0), patternPixel(4, 0));
}

TEST_F(Replay, EscIsActedOnAfterTheRecordOfItsTurn) {
    writeTrajectory(encodeRecords({{1, 0, 0, 2}, {2, 0, 0, 4}, {3, 0, 0, 6}, {4, 0, 0, 8}}));
    // Esc arrives while the replay waits for the second record: the next
    // turn reads it, and still waits for and draws its own record.
    session.writeScript("3 key 0x1B\n");
    ASSERT_EQ(session.runViewer({"-LRUN1", "-X0", "-Y0", "-W200", "-H120"}).exitCode, 0);
    // The second record is drawn at time 4. The third turn reads Esc but still draws its record at
    // time 6, and the fourth record is not reached.
    EXPECT_EQ(session.screenshot().at(0, 0), patternPixel(3, 0));
}

TEST_F(Replay, OtherKeysDoNothing) {
    writeTrajectory(encodeRecords({{1, 0, 0, 2}, {2, 0, 0, 4}}));
    // In the recording test below, r is pressed in a live run that leaves a trajectory file. Here
    // it must leave the replay and its file alone; two records make the 16 bytes.
    session.writeScript("0 key r\n1 key 32\n1 key R\n");
    ASSERT_EQ(session.runViewer({"-LRUN1", "-X0", "-Y0", "-W200", "-H120"}).exitCode, 0);
    EXPECT_EQ(session.screenshot().at(0, 0), patternPixel(2, 0));
    EXPECT_EQ(readBytes(session.drive() / "DATA1" / "RUN1").size(), 16u) << "the file is only read";
}

TEST_F(Replay, AnExtendedKeyWhoseScanCodeEqualsEscDoesNotEndIt) {
    writeTrajectory(encodeRecords({{1, 0, 0, 2}, {2, 0, 0, 4}, {3, 0, 0, 6}}));
    // A PC keyboard read delivers an extended key as a 0 followed by its scan code, so these two
    // bytes are one key. Taken singly, the 0x1B would count as Esc and end the replay before its
    // third record.
    session.writeScript("0 key 0\n0 key 0x1B\n");
    ASSERT_EQ(session.runViewer({"-LRUN1", "-X0", "-Y0", "-W200", "-H120"}).exitCode, 0);
    EXPECT_EQ(session.screenshot().at(0, 0), patternPixel(3, 0)) << "the replay ran to its last record";
}

TEST_F(Replay, RecordsOutsideTheMosaicOrZoomRangeAreShownClamped) {
    writeTrajectory(
        encodeRecords({{-5, -7, 0, 1}, {10000, 10000, 0, 2}, {0, 0, 40, 3}, {600, 390, -3, 4}, {600, 390, 25, 5}}));
    // A shot is taken before the picture due at its own tick is drawn: the one at tick 2 shows the
    // record of time 1, and so on. The record of time 5 is therefore checked in the final
    // screenshot.
    shootAt({2, 3, 4, 5});
    const RunResult result = session.runViewer({"-LRUN1", "-X0", "-Y0", "-W200", "-H120"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("record 1"), std::string::npos) << result.err;
    EXPECT_EQ(shotAt(2).at(0, 0), patternPixel(0, 0));
    // The mosaic is 640 x 400 and the window 200 x 120 at zoom 0, so the furthest origin is (640 -
    // 200, 400 - 120) = (440, 280).
    EXPECT_EQ(shotAt(3).at(0, 0), patternPixel(440, 280));
    EXPECT_EQ(shotAt(3).at(199, 119), patternPixel(639, 399));
    EXPECT_EQ(shotAt(4).at(0, 0), patternPixel(0, 0)) << "zoom 40 is shown at zoom 25";
    // At zoom 25 the window covers 100 x 60 mosaic pixels on 200 x 120 screen pixels, so each one
    // fills a 2 x 2 block and (1, 1) repeats (0, 0).
    EXPECT_EQ(shotAt(4).at(1, 1), patternPixel(0, 0));
    EXPECT_EQ(shotAt(5).at(0, 0), patternPixel(440, 280)) << "zoom -3 is shown at zoom 0";
    // At zoom 25 the 100 x 60 window fits up to (540, 340).
    EXPECT_EQ(session.screenshot().at(0, 0), patternPixel(540, 340));
}

TEST_F(Replay, ReplayOfARecordingShowsTheSameViewsAtTheSameTicks) {
    const std::vector<int> ticks = {1, 4, 8, 13, 17, 22, 26, 31};
    shootAt(ticks,
            "0 mouse 230 150\n0 key r\n6 buttons 1\n12 buttons 0\n14 mouse 100 60\n"
            "20 buttons 2\n24 buttons 0\n25 mouse 160 100\n33 key 0x1B\n");
    ASSERT_EQ(session.runViewer({"-X0", "-Y0", "-W200", "-H120"}).exitCode, 0);
    std::vector<IndexedImage> live;
    live.reserve(ticks.size());
    for (int tick : ticks) {
        // The images have to be in memory before the replay starts, because it writes its shots to
        // the same files.
        live.push_back(shotAt(tick));
    }
    const auto records = decodeRecords(readBytes(session.drive() / "DATA1" / "test"));
    ASSERT_GT(records.size(), 20u);

    // This script holds only shots, so any movement in the second run has to come from the
    // recorded file.
    shootAt(ticks);
    ASSERT_EQ(session.runViewer({"-Ltest", "-X0", "-Y0", "-W200", "-H120"}).exitCode, 0);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(ticks[i]);
        // Only pixels are compared: a replay swaps two palette entries, so the palettes differ
        // from those of the live run.
        EXPECT_EQ(shotAt(ticks[i]).pixels, live[i].pixels);
    }
    // The last picture of the replay is the final record's view.
    const IndexedImage end = session.screenshot();
    EXPECT_EQ(end.pixels, live.back().pixels);
}

TEST_F(Replay, ArbitraryRecordsNeverReachOutsideTheBuffers) {
    // The fixed seed repeats the same records on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> word(-32768, 32767);
    std::uniform_int_distribution<int> byte(-128, 127);
    std::vector<Record> records;
    records.reserve(300);
    for (int i = 0; i < 300; ++i) {
        // Positions span the full signed 16-bit range and zoom the full signed byte. Times run
        // from 0 to 29 with ten records each, which keeps the replay short.
        records.push_back({word(random), word(random), byte(random), i / 10});
    }
    writeTrajectory(encodeRecords(records));
    // The three runs use the default viewport, the whole 320 x 200 screen and a single pixel, so
    // clamping is tried at both extremes of window size.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-LRUN1"}, {"-LRUN1", "-X0", "-Y0", "-W320", "-H200"}, {"-LRUN1", "-W1", "-H1"}}) {
        const RunResult result = session.runViewer(options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
}
