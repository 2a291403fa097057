// mosaic-tool's areas of interest end to end: the figures and transitions
// of a path through areas, a recording whose data set has none, dwell events
// named by their areas, and the outlines drawn over the mosaic.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "csv_rows.h"
#include "mosaic_run.h"
#include "png_image.h"
#include "test_files.h"
#include "trajectory_bytes.h"

namespace {

using namespace testing_support;

constexpr double tick = 65536.0 / 1193182.0;

// The tool runs with directory as its working directory, so the tests can pass bare names such as
// R1.TRJ and find the outputs in the same temporary folder.
RunResult runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory) {
    return runProgram(MOSAIC_TOOL_BINARY, directory, arguments, {});
}

// A and B side by side, C a small disc inside A around the first view's
// centre; the area named in the file a second time for another data set.
const char* const areasText = R"(
[[data_set.SET.area]]
name = "A"
rectangle = { x = 0, y = 0, width = 200, height = 200 }

[[data_set.SET.area]]
name = "B"
rectangle = { x = 300, y = 0, width = 200, height = 200 }

[[data_set.SET.area]]
name = "C"
ellipse = { cx = 64, cy = 40, rx = 10, ry = 10 }

[[data_set.PLAIN.area]]
name = "Box"
rectangle = { x = 10, y = 10, width = 20, height = 30 }

[[data_set.PLAIN.area]]
name = "Wedge"
polygon = { points = [[100, 100], [160.5, 100], [100, 160.5]] }
)";

// Each test starts from a folder with the areas file and two recordings. Tests that need another
// path or sidecar add their own through writeRecording.
class AreasOfInterest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.writeFile("areas.toml", areasText);
        // At zoom 25 the window is 128 x 80 with its centre 64 right and 40
        // down of the view: in A and C for 10 ticks, outside for 5, in B
        // for 20, in A and C for 8.
        writeRecording("R1.TRJ", "SET",
                       {{0, 0, 25, 0}, {150, 0, 25, 10}, {250, 0, 25, 15}, {0, 0, 25, 35}, {0, 0, 25, 43}});
        // areasText has no section for NIGHT, and the tests that pass R2 rely on that to reach the
        // case of a recording without areas.
        writeRecording("R2.TRJ", "NIGHT", {{0, 0, 25, 0}, {0, 0, 25, 10}});
    }
    // The sidecar is put together as text and sidecarExtra goes in right before the closing brace,
    // so it must be empty or start with a comma. Each record is x, y, zoom level and the tick at
    // which that view begins.
    void writeRecording(const std::string& name, const std::string& dataSet, const std::vector<Record>& records,
                        const std::string& sidecarExtra = "") const {
        writeBytes(dir / name, encodeRecords(records));
        dir.writeFile(
            name + ".json",
            R"({"data_set": ")" + dataSet +
                R"(", "tile_size": {"width": 320, "height": 200}, "viewport": {"width": 256, "height": 160, "x": 48, "y": 16})" +
                sidecarExtra + "}");
    }
    TempDir dir;
};

TEST_F(AreasOfInterest, FiguresAndTransitionsOfAPathThroughAreasAndARecordingWithoutAreasSkipped) {
    const RunResult result = runTool({"aoi", "--aois", "areas.toml", "R1.TRJ", "R2.TRJ", "-o", "areas.csv",
                                      "--transitions", "moves.csv", "--visits", "visits.csv"},
                                     dir.path());
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("R2.TRJ: the areas file areas.toml has no areas for data set NIGHT (only for PLAIN, "
                              "SET); skipped"),
              std::string::npos)
        << result.err;
    const auto rows = readCsv(dir.readFile("areas.csv"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"file",
                                                 "data_set",
                                                 "area",
                                                 "dwell_centre_seconds",
                                                 "dwell_share_seconds",
                                                 "first_entry_seconds",
                                                 "entries",
                                                 "mean_visit_seconds",
                                                 "first_visit_seconds",
                                                 "revisits",
                                                 "area_pixels",
                                                 "dwell_centre_seconds_per_pixel",
                                                 "dwell_centre_uniform_ratio",
                                                 "participant",
                                                 "trial",
                                                 "attempt",
                                                 "mode",
                                                 "complete",
                                                 "end_reason",
                                                 "position",
                                                 "block",
                                                 "group"}));
    const double disc = M_PI * 100;
    const struct {
        const char* area;
        double centreTicks;
        double shareTicks;
        std::string firstEntryTicks;
        int entries;
        double firstVisitTicks;
        double pixels;
    } expected[] = {
        // A holds 128 x 80 of its 40,000 pixels in view at (0, 0), 50 x 80 at
        // (150, 0); B 78 x 80 at (250, 0); C is wholly in view at (0, 0).
        {"A", 18, (18 * 10240.0 + 5 * 4000.0) / 40000, "0", 2, 10, 40000},
        {"B", 20, 20 * 6240.0 / 40000, "15", 1, 20, 40000},
        {"C", 18, 18, "0", 2, 10, disc},
    };
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& row = rows[k + 1];
        const auto& e = expected[k];
        ASSERT_EQ(row.size(), 22u);
        EXPECT_EQ(row[0], "R1.TRJ");
        EXPECT_EQ(row[1], "SET");
        EXPECT_EQ(row[2], e.area);
        EXPECT_NEAR(std::stod(row[3]), e.centreTicks * tick, 1e-12) << e.area;
        EXPECT_NEAR(std::stod(row[4]), e.shareTicks * tick, 1e-12) << e.area;
        EXPECT_NEAR(std::stod(row[5]), std::stod(e.firstEntryTicks) * tick, 1e-12) << e.area;
        EXPECT_EQ(std::stoi(row[6]), e.entries) << e.area;
        EXPECT_NEAR(std::stod(row[7]), e.centreTicks / e.entries * tick, 1e-12) << e.area;
        EXPECT_NEAR(std::stod(row[8]), e.firstVisitTicks * tick, 1e-12) << e.area;
        EXPECT_EQ(std::stoi(row[9]), e.entries - 1) << e.area;
        EXPECT_NEAR(std::stod(row[10]), e.pixels, 1e-9) << e.area;
        EXPECT_NEAR(std::stod(row[11]), e.centreTicks * tick / e.pixels, 1e-12) << e.area;
        // A centre spread evenly over the 640 x 400 mosaic for the 43 ticks
        // shown would spend 43 x pixels / 256,000 ticks in the area.
        EXPECT_NEAR(std::stod(row[12]), e.centreTicks / (43 * e.pixels / 256000), 1e-9) << e.area;
    }
    const auto visits = readCsv(dir.readFile("visits.csv"));
    ASSERT_EQ(visits.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(visits[0].begin(), visits[0].begin() + 7),
              (std::vector<std::string>{"file", "data_set", "visit", "area", "entry_seconds", "exit_seconds",
                                        "duration_seconds"}));
    const struct {
        const char* area;
        int entry;  // ticks
        int exit;
    } expectedVisits[] = {{"A", 0, 10}, {"C", 0, 10}, {"B", 15, 35}, {"A", 35, 43}, {"C", 35, 43}};
    for (std::size_t k = 0; k < 5; ++k) {
        const auto& row = visits[k + 1];
        EXPECT_EQ(row[0], "R1.TRJ");
        EXPECT_EQ(row[2], std::to_string(k));
        EXPECT_EQ(row[3], expectedVisits[k].area) << k;
        EXPECT_NEAR(std::stod(row[4]), expectedVisits[k].entry * tick, 1e-12) << k;
        EXPECT_NEAR(std::stod(row[5]), expectedVisits[k].exit * tick, 1e-12) << k;
        EXPECT_NEAR(std::stod(row[6]), (expectedVisits[k].exit - expectedVisits[k].entry) * tick, 1e-12) << k;
    }
    // From A and C together to outside each count, and so into both from B.
    const std::map<std::pair<std::string, std::string>, int> moved{
        {{"A", "outside"}, 1}, {{"C", "outside"}, 1}, {{"outside", "B"}, 1}, {{"B", "A"}, 1}, {{"B", "C"}, 1}};
    const auto transitions = readCsv(dir.readFile("moves.csv"));
    EXPECT_EQ(transitions[0],
              (std::vector<std::string>{"file", "data_set", "from", "to", "transitions", "participant", "trial",
                                        "attempt", "mode", "complete", "end_reason", "position", "block", "group"}));
    ASSERT_EQ(transitions.size(), 1u + 4 * 3);
    for (std::size_t k = 1; k < transitions.size(); ++k) {
        const auto& row = transitions[k];
        ASSERT_EQ(row.size(), 14u);
        const auto found = moved.find({row[2], row[3]});
        EXPECT_EQ(std::stoi(row[4]), found == moved.end() ? 0 : found->second) << row[2] << " to " << row[3];
    }
}

TEST_F(AreasOfInterest, TimeBinsCutTheRecordingAtTicksAndTheirFiguresAddUp) {
    // R1: in A and C from tick 0, outside from 10, in B from 15, in A and C
    // from 35 to the end at 43; 150, 100 and 250 pixels moved at 10, 15, 35.
    const struct {
        const char* bins;
        std::vector<std::array<int, 2>> edges;  // ticks
        std::vector<int> records;
        std::vector<double> path;
    } statsCases[] = {
        // 1 s is 18.2 ticks: edges at 18 and 36, then the end.
        {"1s", {{0, 18}, {18, 36}, {36, 43}}, {3, 1, 1}, {250, 250, 0}},
        // Halves of 43 ticks: 21.5 goes to 22.
        {"2", {{0, 22}, {22, 43}}, {3, 2}, {250, 250}},
        // 0.824 s is 15.002 ticks: the move into B at tick 15 is the second
        // bin's, though the view it left is carried in for no time.
        {"0.824s", {{0, 15}, {15, 30}, {30, 43}}, {2, 1, 2}, {150, 100, 250}},
    };
    for (const auto& c : statsCases) {
        SCOPED_TRACE(c.bins);
        const RunResult result = runTool({"stats", "R1.TRJ", "--bins", c.bins}, dir.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto rows = readCsv(result.out);
        ASSERT_EQ(rows.size(), c.edges.size() + 1);
        EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 7),
                  (std::vector<std::string>{"file", "bin", "bin_start_seconds", "bin_end_seconds", "records",
                                            "recorded_seconds", "path_length"}));
        for (std::size_t k = 0; k < c.edges.size(); ++k) {
            const auto& row = rows[k + 1];
            EXPECT_EQ(row[1], std::to_string(k));
            EXPECT_NEAR(std::stod(row[2]), c.edges[k][0] * tick, 1e-12) << k;
            EXPECT_NEAR(std::stod(row[3]), c.edges[k][1] * tick, 1e-12) << k;
            EXPECT_EQ(std::stoi(row[4]), c.records[k]) << k;
            EXPECT_NEAR(std::stod(row[5]), (c.edges[k][1] - c.edges[k][0]) * tick, 1e-12) << k;
            EXPECT_NEAR(std::stod(row[6]), c.path[k], 1e-9) << k;
        }
    }

    const RunResult areas = runTool(
        {"aoi", "--aois", "areas.toml", "R1.TRJ", "--bins", "0.824s", "--transitions", "moves.csv"}, dir.path());
    ASSERT_EQ(areas.exitCode, 0) << areas.err;
    const auto figures = readCsv(areas.out);
    ASSERT_EQ(figures.size(), 1u + 3 * 3);
    EXPECT_EQ(std::vector<std::string>(figures[0].begin(), figures[0].begin() + 7),
              (std::vector<std::string>{"file", "data_set", "bin", "bin_start_seconds", "bin_end_seconds", "area",
                                        "dwell_centre_seconds"}));
    const struct {
        const char* area;
        double centreTicks;
        long entries;
        std::string firstEntryTicks;  // since the bin's start
    } expected[] = {
        {"A", 10, 1, "0"}, {"B", 0, 0, ""},   {"C", 10, 1, "0"},  // 0 to 15
        {"A", 0, 0, ""},   {"B", 15, 1, "0"}, {"C", 0, 0, ""},    // 15 to 30
        {"A", 8, 1, "5"},  {"B", 5, 1, "0"},  {"C", 8, 1, "5"},   // 30 to 43, B carried in
    };
    for (std::size_t k = 0; k < 9; ++k) {
        const auto& row = figures[k + 1];
        EXPECT_EQ(row[2], std::to_string(k / 3));
        EXPECT_EQ(row[5], expected[k].area);
        EXPECT_NEAR(std::stod(row[6]), expected[k].centreTicks * tick, 1e-12) << k;
        EXPECT_EQ(std::stol(row[9]), expected[k].entries) << k;
        if (expected[k].firstEntryTicks.empty()) {
            EXPECT_EQ(row[8], "") << k;
        } else {
            EXPECT_NEAR(std::stod(row[8]), std::stod(expected[k].firstEntryTicks) * tick, 1e-12) << k;
        }
    }
    std::map<std::string, std::map<std::pair<std::string, std::string>, int>> moved;
    const auto transitions = readCsv(dir.readFile("moves.csv"));
    for (std::size_t k = 1; k < transitions.size(); ++k) {
        const auto& row = transitions[k];
        if (row[7] != "0") moved[row[2]][{row[5], row[6]}] = std::stoi(row[7]);
    }
    using Moves = std::map<std::pair<std::string, std::string>, int>;
    EXPECT_EQ(moved["0"], (Moves{{{"A", "outside"}, 1}, {{"C", "outside"}, 1}}));
    EXPECT_EQ(moved["1"], (Moves{{{"outside", "B"}, 1}}));
    EXPECT_EQ(moved["2"], (Moves{{{"B", "A"}, 1}, {{"B", "C"}, 1}}));
}

TEST_F(AreasOfInterest, SimilarityComparesEveryPairOfOneDataSetByAreasVisitedAndByTimeNormalisedCentres) {
    // R1 visits A (with C inside it, which counts as A, the first in the
    // file), B, A: "ABA"; R3 A, B: "AB"; R4 stays in A: "A".
    writeRecording("R3.TRJ", "SET", {{0, 0, 25, 0}, {250, 0, 25, 10}, {250, 0, 25, 20}});
    writeRecording("R4.TRJ", "SET", {{0, 0, 25, 0}, {0, 0, 25, 30}});
    const RunResult result =
        runTool({"similarity", "--aois", "areas.toml", "R1.TRJ", "R3.TRJ", "R4.TRJ", "R2.TRJ"}, dir.path());
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("R2.TRJ: the areas file areas.toml has no areas for data set NIGHT"), std::string::npos)
        << result.err;
    const auto rows = readCsv(result.out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 9),
              (std::vector<std::string>{"file_a", "file_b", "data_set", "aoi_edit_distance", "aoi_distance",
                                        "aoi_length_a", "aoi_length_b", "position_distance", "a_participant"}));
    // The centre x at 101 points of each span, y always 40: R1 (0 to 43
    // ticks, k x 0.43) is 64 for k 0-23, 214 for 24-34, 314 for 35-81, 64
    // for 82-100; R3 (k x 0.2) 64 for k 0-49 and 314 for 50-100; R4 64.
    const struct {
        const char* a;
        const char* b;
        int edits;
        double distance;
        int lengthA;
        int lengthB;
        double position;
    } expected[] = {
        {"R1.TRJ", "R3.TRJ", 1, 1.0 / 3, 3, 2, (11 * 150 + 15 * 250 + 19 * 250) / 101.0},
        {"R1.TRJ", "R4.TRJ", 2, 2.0 / 3, 3, 1, (11 * 150 + 47 * 250) / 101.0},
        {"R3.TRJ", "R4.TRJ", 1, 1.0 / 2, 2, 1, 51 * 250 / 101.0},
    };
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& row = rows[k + 1];
        const auto& e = expected[k];
        EXPECT_EQ(row[0], e.a);
        EXPECT_EQ(row[1], e.b);
        EXPECT_EQ(row[2], "SET");
        EXPECT_EQ(std::stoi(row[3]), e.edits) << k;
        EXPECT_DOUBLE_EQ(std::stod(row[4]), e.distance) << k;
        EXPECT_EQ(std::stoi(row[5]), e.lengthA) << k;
        EXPECT_EQ(std::stoi(row[6]), e.lengthB) << k;
        EXPECT_NEAR(std::stod(row[7]), e.position, 1e-9) << k;
    }
    // Without areas the pairs of each data set have the positions alone.
    const RunResult plain = runTool({"similarity", "R1.TRJ", "R2.TRJ", "R3.TRJ"}, dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const auto positions = readCsv(plain.out);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[1][1], "R3.TRJ");
    EXPECT_EQ(positions[1][3], "");
    EXPECT_NEAR(std::stod(positions[1][7]), expected[0].position, 1e-9);
}

TEST_F(AreasOfInterest, EachTableGoesToAFileOfItsOwn) {
    const struct {
        std::vector<std::string> outputs;
        const char* refusal;
    } cases[] = {
        {{"-o", "same.csv", "--transitions", "same.csv"}, "--transitions same.csv: -o writes there already"},
        {{"-o", "same.csv", "--visits", "./same.csv"}, "--visits ./same.csv: -o writes there already"},
        {{"--transitions", "same.csv", "--visits", "same.csv"},
         "--visits same.csv: --transitions writes there already"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"aoi", "--aois", "areas.toml", "R1.TRJ"};
        arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
        dir.writeFile("same.csv", "kept\n");
        const RunResult result = runTool(arguments, dir.path());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.refusal), std::string::npos) << result.err;
        EXPECT_EQ(dir.readFile("same.csv"), "kept\n");
    }
}

TEST_F(AreasOfInterest, AnAreaNeverEnteredHasNoFirstEntryOrMeanVisitAndTheDataSetMayComeFromItsFolder) {
    writeDataSet(dir / "PLAIN", plainTile(320, 200, 50));
    // BARE gets no sidecar, so its data set and viewport have to come from the command line, and
    // the path ./PLAIN/ must come down to the name PLAIN to match the areas file.
    writeBytes(dir / "BARE", encodeRecords({{0, 0, 25, 0}, {0, 0, 25, 30}}));
    const RunResult result =
        runTool({"aoi", "--aois", "areas.toml", "BARE", "--data-set", "./PLAIN/", "--viewport", "256x160"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto rows = readCsv(result.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][1], "PLAIN");
    EXPECT_EQ(rows[1][2], "Box");
    // Box lies wholly inside the 128 x 80 window, so its share is the full 30 ticks although the
    // centre (64, 40) is not in it.
    EXPECT_NEAR(std::stod(rows[1][4]), 30 * tick, 1e-12);
    EXPECT_EQ(rows[2][2], "Wedge");
    EXPECT_EQ(rows[2][3], "0");
    // Wedge begins at y = 100, below the window's 80 rows. Its first entry stays empty because a 0
    // would read as entered at the start, and a mean over no visits has no value.
    EXPECT_EQ(rows[2][5], "");
    EXPECT_EQ(rows[2][6], "0");
    EXPECT_EQ(rows[2][7], "");
}

TEST_F(AreasOfInterest, ARecordingThatStartedWithTheTrialIsInItsStartingViewUntilItsFirstRecord) {
    // The starting view, (0, 0) at zoom 0, has its centre (128, 80) in A;
    // the first record, 10 ticks on, moves it to (364, 40), outside.
    const std::vector<Record> records{{300, 0, 25, 10}, {300, 0, 25, 20}};
    // Both recordings hold the same records and differ only in recording_start, so a difference
    // between their rows comes from that field.
    writeRecording("TRIAL.TRJ", "SET", records, R"(, "recording_start": "trial")");
    writeRecording("LATER.TRJ", "SET", records, R"(, "recording_start": "participant")");
    const RunResult result = runTool({"aoi", "--aois", "areas.toml", "TRIAL.TRJ", "LATER.TRJ"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto rows = readCsv(result.out);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1][0], "TRIAL.TRJ");
    EXPECT_EQ(rows[1][2], "A");
    EXPECT_NEAR(std::stod(rows[1][3]), 10 * tick, 1e-12);
    EXPECT_EQ(rows[1][5], "0");
    EXPECT_EQ(rows[1][6], "1");
    EXPECT_EQ(rows[4][0], "LATER.TRJ");
    EXPECT_EQ(rows[4][2], "A");
    // Without the starting view, the 10 ticks before the first record do not count for A, which
    // then has neither dwell nor an entry.
    EXPECT_EQ(rows[4][3], "0");
    EXPECT_EQ(rows[4][5], "");
    EXPECT_EQ(rows[4][6], "0");
}

TEST_F(AreasOfInterest, DwellEventsNameTheAreasAtTheirCentres) {
    const RunResult result = runTool(
        {"export", "R1.TRJ", "--events", "--min-dwell", "300", "--aois", "areas.toml", "--format", "csv"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto rows = readCsv(result.out);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"file",
                                                 "event",
                                                 "start_seconds",
                                                 "end_seconds",
                                                 "duration_seconds",
                                                 "view_x",
                                                 "view_y",
                                                 "zoom_level",
                                                 "centre_x",
                                                 "centre_y",
                                                 "areas",
                                                 "dispersion_pixels",
                                                 "zoom_tolerance",
                                                 "min_dwell_ms",
                                                 "participant",
                                                 "trial",
                                                 "attempt",
                                                 "data_set",
                                                 "mode",
                                                 "complete",
                                                 "end_reason",
                                                 "position",
                                                 "block",
                                                 "group"}));
    // The 5 ticks outside, 275 ms, are too short.
    const struct {
        int start;
        int end;
        int viewX;
        const char* areas;
    } expected[] = {{0, 10, 0, "A;C"}, {15, 35, 250, "B"}, {35, 43, 0, "A;C"}};
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& row = rows[k + 1];
        ASSERT_EQ(row.size(), 24u);
        EXPECT_EQ(row[1], std::to_string(k));
        EXPECT_NEAR(std::stod(row[2]), expected[k].start * tick, 1e-12);
        EXPECT_NEAR(std::stod(row[3]), expected[k].end * tick, 1e-12);
        EXPECT_NEAR(std::stod(row[4]), (expected[k].end - expected[k].start) * tick, 1e-12);
        EXPECT_EQ(std::stoi(row[5]), expected[k].viewX);
        EXPECT_EQ(row[7], "25");
        EXPECT_EQ(std::stod(row[8]), expected[k].viewX + 64.0);
        EXPECT_EQ(std::stod(row[9]), 40.0);
        EXPECT_EQ(row[10], expected[k].areas);
        EXPECT_EQ(row[11], "0");
        EXPECT_EQ(row[12], "0");
        EXPECT_EQ(row[13], "300");
    }
    const RunResult stated =
        runTool({"export", "R1.TRJ", "--events", "--dispersion", "2.5", "--zoom-tolerance", "1", "--format", "jsonl"},
                dir.path());
    ASSERT_EQ(stated.exitCode, 0) << stated.err;
    const auto firstEvent = nlohmann::json::parse(stated.out.substr(0, stated.out.find('\n')));
    EXPECT_EQ(firstEvent.at("dispersion_pixels"), 2.5);
    EXPECT_EQ(firstEvent.at("zoom_tolerance"), 1);
    EXPECT_EQ(firstEvent.at("min_dwell_ms"), 100);
    const RunResult withoutEvents = runTool({"export", "R1.TRJ", "--aois", "areas.toml"}, dir.path());
    EXPECT_NE(withoutEvents.exitCode, 0);
    EXPECT_NE(withoutEvents.err.find("--aois requires --events"), std::string::npos) << withoutEvents.err;
}

TEST_F(AreasOfInterest, ShowDrawsEachAreasOutlineOnItsEdgePixelsOverTheMosaicInItsColours) {
    writeDataSet(dir / "PLAIN", plainTile(320, 200, 50));
    // The same mosaic without areas gives the colours of the pixels that the outlines must leave
    // alone.
    ASSERT_EQ(runTool({"show", "PLAIN", "plain.png"}, dir.path()).exitCode, 0);
    const RunResult result = runTool({"show", "--aois", "areas.toml", "PLAIN", "outlined.png"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const IndexedImage plain = readIndexedPng(dir / "plain.png");
    const RgbImage outlined = readRgbPng(dir / "outlined.png");
    ASSERT_EQ(outlined.width, 640);
    ASSERT_EQ(outlined.height, 400);
    const std::array<std::uint8_t, 3> box{255, 64, 64};
    const std::array<std::uint8_t, 3> wedge{64, 200, 255};
    const std::array<std::uint8_t, 3> shadow{0, 0, 0};
    // The points step across an edge: in row 25, column 29 is outline, 30 shadow and 31 mosaic
    // again. On the slanted side (129, 130) has its centre at 129.5 + 130.5 = 260, inside 260.5,
    // while (130, 130) comes to 261 and is outside.
    const struct {
        int x;
        int y;
        const std::array<std::uint8_t, 3>* outline;  // the mosaic's own colour when null
    } pixels[] = {
        // The box covers pixels 10..29 x 10..39; its name sits at its top-left.
        {29, 25, &box},
        {25, 39, &box},
        {30, 25, &shadow},
        {25, 40, &shadow},
        {31, 25, nullptr},
        {25, 41, nullptr},
        {24, 26, nullptr},
        // The wedge holds the pixels whose centres lie below x + y = 260.5.
        {140, 100, &wedge},
        {140, 99, &shadow},
        {100, 150, &wedge},
        {129, 130, &wedge},
        {130, 130, &shadow},
        {131, 130, nullptr},
        {120, 120, nullptr},
    };
    for (const auto& p : pixels) {
        const auto expected = p.outline != nullptr ? *p.outline : plain.palette[plain.at(p.x, p.y)];
        EXPECT_EQ(outlined.at(p.x, p.y), expected) << p.x << ", " << p.y;
    }
    // Here the output is the areas file itself. The run has to fail before it writes anything,
    // which the unchanged text shows.
    const RunResult overAreas = runTool({"show", "--aois", "areas.toml", "PLAIN", "areas.toml"}, dir.path());
    EXPECT_EQ(overAreas.exitCode, 1);
    EXPECT_NE(overAreas.err.find("would write over the input areas.toml"), std::string::npos) << overAreas.err;
    EXPECT_EQ(dir.readFile("areas.toml"), areasText);
}

TEST_F(AreasOfInterest, HeatmapAndPathDrawTheOutlinesOfTheirDataSetsAreas) {
    // This view covers x from 300 and y from 200, far from Box, so neither the heat nor the path
    // reaches the pixels read below.
    writeRecording("P.TRJ", "PLAIN", {{300, 200, 25, 0}, {300, 200, 25, 10}});
    for (const auto& [command, scale] : {std::pair{"heatmap", 1}, std::pair{"path", 2}}) {
        std::vector<std::string> arguments{command,      "P.TRJ", "--aois",
                                           "areas.toml", "-o",    std::string(command) + ".png"};
        if (scale != 1) arguments.insert(arguments.end(), {"--scale", std::to_string(scale)});
        const RunResult result = runTool(arguments, dir.path());
        ASSERT_EQ(result.exitCode, 0) << command << ": " << result.err;
        const RgbImage picture = readRgbPng(dir / (std::string(command) + ".png"));
        // At scale 2 mosaic column 29 becomes columns 58 and 59, and 29 * 2 + 2 - 1 = 59 is the
        // outer one, right at the edge of Box.
        EXPECT_EQ(picture.at(29 * scale + scale - 1, 25 * scale), (std::array<std::uint8_t, 3>{255, 64, 64}))
            << command;
        EXPECT_NE(picture.at(24 * scale, 26 * scale), (std::array<std::uint8_t, 3>{255, 64, 64})) << command;
    }
    // Unlike aoi, heatmap still writes its output for a data set without areas, and only the exit
    // code and the message tell of it.
    const RunResult other = runTool({"heatmap", "R2.TRJ", "--aois", "areas.toml", "-o", "night.png"}, dir.path());
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_NE(other.err.find("no areas for data set NIGHT"), std::string::npos) << other.err;
    EXPECT_TRUE(fileExists(dir / "night.png"));
}

}  // namespace
