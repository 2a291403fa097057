// Recordings read for analysis: the worked record, time across the wrap,
// every kind of bad input reported with its record, the heatmap and the
// summary figures of small recordings whose answers are known.
#include "analysis/recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "analysis/heatmap.h"
#include "analysis/statistics.h"
#include "test_files.h"
#include "trajectory_bytes.h"

namespace {

using testing_support::Bytes;
using testing_support::Record;
using testing_support::TempDir;

// About 0.0549 seconds, or 18.2 ticks a second, so 182 ticks are just under ten seconds.
constexpr double tick = 65536.0 / 1193182.0;

// A recording beside a sidecar saying 320 x 200 tiles and the default viewport.
class Recordings : public ::testing::Test {
protected:
    // The sidecar's text is left open after the viewport, so sidecarExtra has to begin with a
    // comma to add keys before the closing brace. The stream closes at the end of its statement,
    // so the sidecar is complete when load reads it.
    std::filesystem::path write(const std::string& name, const Bytes& bytes, const std::string& sidecarExtra = "") {
        auto file = dir / name;
        testing_support::writeBytes(file, bytes);
        std::ofstream(file.string() + ".json")
            << R"({"tile_size": {"width": 320, "height": 200}, "viewport": {"width": 256, "height": 160, "x": 48, "y": 16})"
            << sidecarExtra << "}";
        return file;
    }
    analysis::Recording load(const std::string& name, const Bytes& bytes, const std::string& sidecarExtra = "") {
        return analysis::loadRecording(write(name, bytes, sidecarExtra), {});
    }
    // The record must match exactly, while the words may stand anywhere in the text. Problems of
    // the file as a whole carry the record -1.
    static bool mentions(const analysis::Recording& recording, long record, const std::string& words) {
        for (const auto& problem : recording.problems) {
            if (problem.record == record && problem.text.find(words) != std::string::npos) return true;
        }
        return false;
    }

    TempDir dir;
};

}  // namespace

TEST_F(Recordings, TheWorkedRecordGivesItsWindowAndTime) {
    // Four 16-bit values, low byte first: 0x012C is 300, 0x0028 is 40, then 3, and 0x00B6 is 182.
    const auto recording = load("WORKED", {0x2C, 0x01, 0x28, 0x00, 0x03, 0x00, 0xB6, 0x00});
    ASSERT_TRUE(recording.usable);
    EXPECT_TRUE(recording.problems.empty());
    ASSERT_EQ(recording.steps.size(), 1u);
    const auto& step = recording.steps[0];
    EXPECT_EQ(step.storedX, 300);
    EXPECT_EQ(step.storedY, 40);
    EXPECT_EQ(step.zoom, 3);
    EXPECT_EQ(step.storedTicks, 182);
    EXPECT_EQ(step.ticks, 182);
    EXPECT_DOUBLE_EQ(step.seconds(), 182 * tick);
    // (50 - 3) / 50 in single precision; 256 x 0.94 and 160 x 0.94 truncated.
    EXPECT_EQ(step.zoomScale, 0.94f);
    EXPECT_EQ(step.windowWidth, 240);
    EXPECT_EQ(step.windowHeight, 150);
    EXPECT_DOUBLE_EQ(step.centreX(), 420.0);
    EXPECT_DOUBLE_EQ(step.centreY(), 115.0);
    // A record's dwell lasts until the next one, so the last, here the only one, has none.
    EXPECT_EQ(step.dwellSeconds, 0.0);
}

TEST_F(Recordings, WindowsFollowTheSinglePrecisionScale) {
    // Levels 5 and 15: 230 x 143 and 179 x 111, not 230 x 144 and 179 x 112.
    const auto recording = load("LEVELS", testing_support::encodeRecords({{0, 0, 5, 0}, {0, 0, 15, 1}, {0, 0, 25, 2}}));
    ASSERT_EQ(recording.steps.size(), 3u);
    EXPECT_EQ(recording.steps[0].windowWidth, 230);
    // In single precision 0.9 comes out slightly low, so 160 times it is 143.999996 and truncates
    // to 143. The product must not be rounded back to single precision, which would make it 144
    // again. Level 25 has the exact scale 0.5 and loses nothing.
    EXPECT_EQ(recording.steps[0].windowHeight, 143);
    EXPECT_EQ(recording.steps[1].windowWidth, 179);
    EXPECT_EQ(recording.steps[1].windowHeight, 111);
    EXPECT_EQ(recording.steps[2].windowWidth, 128);
    EXPECT_EQ(recording.steps[2].windowHeight, 80);
}

TEST_F(Recordings, TicksUnwrapPastSixtyFiveThousandFiveHundredThirtySix) {
    // 32,767 and beyond read back negative; 65,536 wraps to 0.
    const auto recording = load(
        "LONG",
        testing_support::encodeRecords(
            {{0, 0, 0, 30000}, {1, 0, 0, 32767}, {2, 0, 0, -32768}, {3, 0, 0, -100}, {4, 0, 0, 50}, {5, 0, 0, 20000}}));
    EXPECT_TRUE(recording.problems.empty());
    const std::int64_t expected[] = {30000, 32767, 32768, 65436, 65586, 85536};
    ASSERT_EQ(recording.steps.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(recording.steps[k].ticks, expected[k]) << k;
    EXPECT_EQ(recording.steps[3].storedTicks, 65436);
    EXPECT_DOUBLE_EQ(recording.steps[3].dwellSeconds, 150 * tick);
    EXPECT_DOUBLE_EQ(recording.recordedSeconds(), 85536 * tick);
}

TEST_F(Recordings, EachBadInputIsReportedWithItsRecordAndTheRestIsKept) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string sidecar;
        long record;
        const char* words;
        std::size_t steps;
    };
    Bytes cutShort = testing_support::encodeRecords({{0, 0, 0, 0}, {1, 0, 0, 5}});
    // Records are eight bytes, so these three are the start of a third, reported as record 2 and
    // not kept.
    cutShort.insert(cutShort.end(), {1, 2, 3});
    // At zoom 0 the 256 x 160 window on a 640 x 400 picture can start no further right than 640 -
    // 256 = 384 and no higher than 0, hence (384, 0) for (500, -7). The last record of ZOOM is out
    // of range too; only the problem named in the row is looked for.
    const Case cases[] = {
        {"CUT", cutShort, "", 2, "3 bytes after the last whole record", 2},
        {"BACK", testing_support::encodeRecords({{0, 0, 0, 100}, {1, 0, 0, 90}, {2, 0, 0, 120}}), "", 1,
         "going back in time", 3},
        {"ZOOM", testing_support::encodeRecords({{0, 0, 0, 0}, {0, 0, 40, 1}, {0, 0, -3, 2}}), "", 1,
         "zoom level 40, shown as 25", 3},
        {"NEGZOOM", testing_support::encodeRecords({{0, 0, -3, 2}}), "", 0, "zoom level -3, shown as 0", 1},
        {"OUTSIDE", testing_support::encodeRecords({{0, 0, 0, 0}, {500, -7, 0, 1}}), "", 1,
         "view (500, -7) at zoom 0, shown at (384, 0)", 2},
        {"EMPTY", {}, "", -1, "holds no records", 0},
        {"COUNT", testing_support::encodeRecords({{0, 0, 0, 0}}), R"(, "records": 4)", -1,
         "counts 4 records, the file holds 1", 1},
        {"HASH", testing_support::encodeRecords({{0, 0, 0, 0}}), R"(, "sha256": "00")", -1, "another SHA-256", 1},
    };
    for (const Case& c : cases) {
        const auto recording = load(c.name, c.bytes, c.sidecar);
        // None of these faults makes a recording unusable, not even the absence of records.
        EXPECT_TRUE(recording.usable) << c.name;
        EXPECT_TRUE(mentions(recording, c.record, c.words))
            << c.name << ": " << (recording.problems.empty() ? "no problem" : recording.problems.front().text);
        EXPECT_EQ(recording.steps.size(), c.steps) << c.name;
        // COUNT and HASH differ only in what the sidecar says, yet the recording is the file
        // named.
        for (const auto& problem : recording.problems) EXPECT_EQ(problem.file.filename(), c.name);
    }
}

TEST_F(Recordings, TimeGoingBackIsShownAtOnceAsTheReplayDoes) {
    const auto recording =
        load("BACK", testing_support::encodeRecords({{0, 0, 0, 100}, {1, 0, 0, 90}, {2, 0, 0, 120}}));
    ASSERT_EQ(recording.steps.size(), 3u);
    // 90 after 100 counts as no time passed, so it is shown at 100. The next step is measured from
    // the stored 90, not from the shown 100: 120 - 90 = 30, giving 130.
    EXPECT_EQ(recording.steps[1].ticks, 100);
    EXPECT_EQ(recording.steps[2].ticks, 130);
    EXPECT_EQ(recording.steps[0].dwellSeconds, 0.0);
}

TEST_F(Recordings, ManyFaultsOfOneKindAreCountedBeyondTheFirstFive) {
    std::vector<Record> records;
    records.reserve(12);
    for (int k = 0; k < 12; ++k) records.push_back({0, 0, 30, k});
    const auto recording = load("MANY", testing_support::encodeRecords(records));
    int listed = 0;
    // Listed faults carry a record number; the line that sums up the other 12 - 5 = 7 carries -1
    // and is left out of the count.
    for (const auto& problem : recording.problems) listed += problem.record >= 0 ? 1 : 0;
    EXPECT_EQ(listed, 5);
    EXPECT_TRUE(mentions(recording, -1, "7 more records with a zoom level outside 0..25"));
}

TEST_F(Recordings, WithoutSidecarOrDataSetNothingIsGuessed) {
    const auto file = dir / "BARE";
    // Written directly, as the fixture's write would put a sidecar beside it.
    testing_support::writeBytes(file, testing_support::encodeRecords({{0, 0, 0, 0}}));
    const auto recording = analysis::loadRecording(file, {});
    EXPECT_FALSE(recording.usable);
    EXPECT_TRUE(mentions(recording, -1, "no usable tile size"));
}

TEST_F(Recordings, OptionsGiveTheGeometryWhenThereIsNoSidecar) {
    testing_support::writePatternDataSet(dir / "SET", 160, 100);
    const auto file = dir / "BARE";
    testing_support::writeBytes(file, testing_support::encodeRecords({{10, 20, 0, 0}}));
    analysis::GeometryOptions options;
    // At zoom 0 the window is the whole viewport, 100 x 60, while the tile size of 160 x 100 comes
    // from the data set.
    options.viewport = "100x60+0+0";
    options.dataSet = dir / "SET";
    const auto recording = analysis::loadRecording(file, options);
    ASSERT_TRUE(recording.usable);
    EXPECT_EQ(recording.geometry.tileWidth, 160);
    EXPECT_EQ(recording.geometry.tileHeight, 100);
    EXPECT_EQ(recording.steps[0].windowWidth, 100);
    EXPECT_EQ(recording.steps[0].windowHeight, 60);
}

TEST_F(Recordings, TheHeatmapOfAStillRecordIsItsDwellInsideTheWindowAndZeroOutside) {
    // Still at (10, 20) for 91 ticks, then the final record.
    const auto recording = load("STILL", testing_support::encodeRecords({{10, 20, 25, 9}, {10, 20, 25, 100}}));
    analysis::HeatGrid grid(640, 400);
    analysis::addHeat(grid, recording);
    const auto cells = grid.totals();
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            const bool inside = x >= 10 && x < 10 + 128 && y >= 20 && y < 20 + 80;
            // The 91 is 100 - 9, the first record's dwell, the last adding none. At level 25 the
            // window is 128 x 80, covering columns 10 to 137 and rows 20 to 99. ASSERT leaves at
            // the first wrong cell instead of reporting up to 256,000 of them.
            ASSERT_EQ(cells[static_cast<std::size_t>(y) * 640 + x], inside ? 91 : 0) << x << ", " << y;
        }
    }
}

TEST_F(Recordings, SummaryFiguresOfAKnownPath) {
    // 10 ticks at zoom 0 on tile 1, then 30 ticks at zoom 25 straddling
    // tiles 1 and 2 evenly, then the final record.
    const auto recording =
        load("KNOWN", testing_support::encodeRecords({{0, 0, 0, 0}, {256, 0, 25, 10}, {256, 0, 25, 40}}));
    const auto figures = analysis::statisticsOf(recording);
    EXPECT_EQ(figures.records, 3);
    EXPECT_DOUBLE_EQ(figures.recordedSeconds, 40 * tick);
    // Centres (128, 80) and (320, 40).
    EXPECT_DOUBLE_EQ(figures.pathLength, std::hypot(192.0, 40.0));
    EXPECT_DOUBLE_EQ(figures.secondsAtZoom[0], 10 * tick);
    EXPECT_DOUBLE_EQ(figures.secondsAtZoom[25], 30 * tick);
    EXPECT_DOUBLE_EQ(figures.meanMagnification, (10 * 1.0 + 30 * 2.0) / 40);
    // 256 x 160 plus the 128 x 80 of the second window beside it.
    EXPECT_DOUBLE_EQ(figures.coverage, (256.0 * 160 + 128 * 80) / (640 * 400));
    EXPECT_DOUBLE_EQ(figures.tileShare[0], (10 + 15) / 40.0);
    EXPECT_DOUBLE_EQ(figures.tileShare[1], 15 / 40.0);
    EXPECT_DOUBLE_EQ(figures.tileShare[2], 0.0);
}

TEST_F(Recordings, ExplorationMeasuresCountOnlyTheViewsShownForSomeTime) {
    // Pans at zoom 0, 2 and 3, zooming in from 0 to 2 and from 2 to 3; the
    // view at zoom 1 at tick 7 is shown for no time (the next record has the
    // same tick), nor is the last record.
    const auto recording = load("EXPLORED", testing_support::encodeRecords({{0, 0, 0, 0},
                                                                            {10, 0, 0, 2},
                                                                            {10, 0, 2, 4},
                                                                            {16, 8, 2, 5},
                                                                            {16, 8, 1, 7},
                                                                            {16, 8, 3, 7},
                                                                            {20, 11, 3, 10},
                                                                            {20, 11, 3, 16}}));
    const auto figures = analysis::statisticsOf(recording);
    EXPECT_EQ(figures.zoomChanges, 2);
    EXPECT_EQ(figures.zoomReversals, 0);
    // 10 pixels in 2 ticks, 10 (a 6-8 step) in 1, 5 (a 4-3 step) in 3.
    EXPECT_DOUBLE_EQ(figures.panSpeedMean, (5 + 10 + 5.0 / 3) / 3 / tick);
    EXPECT_DOUBLE_EQ(figures.panSpeedMedian, 5 / tick);
    // Still for 2 ticks or more: at ticks 0, 2, 5, 7 and 10.
    EXPECT_EQ(figures.stillViews, 5);
    // Centres (128, 80), (138, 80), (132.5, 76.5) at zoom 2's 245 x 153,
    // (138.5, 84.5), (136, 83) at zoom 3's 240 x 150, (140, 86).
    EXPECT_DOUBLE_EQ(figures.pathLength, 10 + std::hypot(5.5, 3.5) + 10 + std::hypot(2.5, 1.5) + 5);
    // The union of the six windows shown, counted pixel by pixel in numpy;
    // with the one at zoom 1 it would be 43,560.
    EXPECT_DOUBLE_EQ(figures.coverage, 42805.0 / (640 * 400));

    const auto still =
        analysis::statisticsOf(load("STILL", testing_support::encodeRecords({{5, 5, 0, 0}, {5, 5, 0, 9}})));
    EXPECT_TRUE(std::isnan(still.panSpeedMean));
    EXPECT_TRUE(std::isnan(still.panSpeedMedian));
    EXPECT_EQ(still.stillViews, 1);
    // In, out, in: two reversals.
    const auto back = analysis::statisticsOf(
        load("BACK",
             testing_support::encodeRecords({{0, 0, 0, 0}, {0, 0, 4, 1}, {0, 0, 2, 2}, {0, 0, 3, 3}, {0, 0, 3, 4}})));
    EXPECT_EQ(back.zoomChanges, 3);
    EXPECT_EQ(back.zoomReversals, 2);
}

TEST_F(Recordings, ARecordingThatStartedWithTheTrialBeginsInTheViewersStartingView) {
    const struct {
        const char* name;
        std::string keys;
        int firstTick;
        bool startingView;
    } cases[] = {
        {"with the trial", R"(, "recording_start": "trial")", 9, true},
        {"with the trial, first record at once", R"(, "recording_start": "trial")", 0, false},
        {"at the participant's R", R"(, "recording_start": "participant")", 9, false},
        {"not said", "", 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto recording =
            load("LATE", testing_support::encodeRecords({{10, 20, 25, c.firstTick}, {10, 20, 25, 100}}), c.keys);
        ASSERT_TRUE(recording.usable);
        EXPECT_TRUE(recording.problems.empty());
        EXPECT_EQ(recording.records(), 2);
        ASSERT_EQ(recording.steps.size(), c.startingView ? 3u : 2u);
        EXPECT_DOUBLE_EQ(recording.recordedSeconds(), 100 * tick);
        const auto& first = recording.steps.front();
        EXPECT_EQ(first.recorded, !c.startingView);
        if (c.startingView) {
            EXPECT_EQ(first.ticks, 0);
            EXPECT_EQ(first.viewX, 0);
            EXPECT_EQ(first.viewY, 0);
            EXPECT_EQ(first.zoom, 0);
            EXPECT_EQ(first.windowWidth, 256);
            EXPECT_EQ(first.windowHeight, 160);
            EXPECT_EQ(first.dwellTicks, c.firstTick);
            EXPECT_DOUBLE_EQ(recording.secondsBeforeFirstRecord(), 0.0);
        } else {
            EXPECT_EQ(first.ticks, c.firstTick);
            EXPECT_DOUBLE_EQ(recording.secondsBeforeFirstRecord(), c.firstTick * tick);
        }
        const auto figures = analysis::statisticsOf(recording);
        EXPECT_EQ(figures.records, 2);
        EXPECT_DOUBLE_EQ(figures.secondsAtZoom[0], c.startingView ? c.firstTick * tick : 0.0);
        EXPECT_DOUBLE_EQ(figures.secondsAtZoom[25], (100 - c.firstTick) * tick);
        EXPECT_DOUBLE_EQ(figures.secondsBeforeFirstRecord, c.startingView ? 0.0 : c.firstTick * tick);
    }
}
