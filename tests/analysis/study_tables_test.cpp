// The analysis subcommands over a results folder as mosaic-study keeps it:
// every row joined to its trial by the sidecar's columns, the trials taken
// by default and on request, figures per group, one heatmap per data set,
// the time before the first record, and standard output as "-".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "analysis/recording.h"
#include "csv_rows.h"
#include "mosaic_run.h"
#include "test_files.h"
#include "trajectory_bytes.h"
#include "viewer_session.h"

namespace {

using namespace testing_support;

// Seconds in one tick of the PC timer, 65536 counts at 1193182 Hz, about 0.0549 s. Expected times
// are written as whole ticks times this value, so 10 ticks are about 0.549 s.
constexpr double tick = 65536.0 / 1193182.0;

// The tests name their inputs and outputs relative to directory, which is why the messages they
// expect contain RESULTS/... and not a temporary path.
RunResult runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory) {
    return runProgram(MOSAIC_TOOL_BINARY, directory, arguments, {});
}

// A CSV without quoted fields, each row by its header's names.
struct Csv {
    // Keeps the columns in file order, which the maps in rows lose by sorting their keys; checks
    // on order or on repeated columns must use this.
    std::vector<std::string> header;
    std::vector<std::map<std::string, std::string>> rows;
};

// Takes the first row as the header and the others as data. Empty text gives a Csv with neither,
// without a failure, so callers check the number of rows themselves.
Csv readTable(const std::string& text) {
    Csv csv;
    for (const std::vector<std::string>& fields : readCsv(text)) {
        if (csv.header.empty()) {
            csv.header = fields;
            continue;
        }
        // A row of the wrong length is recorded as a failure but still read as far as both sides
        // reach. ASSERT_EQ cannot stand here, because it returns without a value.
        EXPECT_EQ(fields.size(), csv.header.size());
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < fields.size() && k < csv.header.size(); ++k) row[csv.header[k]] = fields[k];
        csv.rows.push_back(row);
    }
    return csv;
}

// Reads a figure that must be present. A missing column or an empty field records a failure and
// gives NAN, which equals nothing, so the caller's comparison fails too and the test runs on.
// Fields that are meant to be empty have to be compared as text instead.
double number(const std::map<std::string, std::string>& row, const std::string& column) {
    const auto found = row.find(column);
    if (found == row.end() || found->second.empty()) {
        ADD_FAILURE() << "no " << column;
        return NAN;
    }
    return std::stod(found->second);
}

// One run of a trial as mosaic-study keeps it: RESULTS/ID/NAME.TRJ and its
// sidecar on 320 x 200 tiles in the default viewport.
struct Trial {
    // Used twice by writeTrial: as the folder's name and as the sidecar's participant value.
    std::string participant;
    std::string name;
    std::vector<Record> records;
    // Put between a comma and the closing brace, so it must hold at least one member and must not
    // end in a comma.
    std::string keys;  // JSON members of the sidecar besides the geometry
};

// Writes the recording and its sidecar under the same stem, creating the participant's folder if
// needed. The strings go into the JSON unescaped, so a quote or backslash in them would break the
// sidecar.
void writeTrial(const std::filesystem::path& results, const Trial& trial) {
    const std::filesystem::path folder = results / trial.participant;
    std::filesystem::create_directories(folder);
    writeBytes(folder / (trial.name + ".TRJ"), encodeRecords(trial.records));
    // The unnamed stream is closed at the end of this statement, so the whole sidecar is on disk
    // before a test starts the tool.
    std::ofstream(folder / (trial.name + ".json"))
        << R"({"participant": ")" << trial.participant
        << R"(", "tile_size": {"width": 320, "height": 200}, "viewport": {"width": 256, "height": 160, "x": 48, "y": 16}, )"
        << trial.keys << "}";
}

// Two participants under two conditions; P02 also left a trial cut off by
// the operator, and watched a replay.
class ResultsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* const complete = R"("mode": "explore", "complete": true, "end_reason": "participant", )";
        const char* const cutOff = R"("mode": "explore", "complete": false, "end_reason": "operator", )";
        const char* const replay = R"("mode": "replay", "complete": true, "end_reason": "participant", )";
        const struct {
            const char* participant;
            const char* name;
            std::vector<Record> records;
            const char* outcome;
            const char* keys;
        } trials[] = {
            {"P01",
             "R0000001",
             {{0, 0, 0, 0}, {10, 0, 0, 5}, {10, 0, 0, 10}},
             complete,
             R"("trial": 1, "attempt": 1, "vars": {"condition": "near"})"},
            {"P01",
             "R0000002",
             {{0, 0, 0, 0}, {0, 0, 4, 20}},
             complete,
             R"("trial": 2, "attempt": 1, "vars": {"condition": "far"})"},
            {"P02",
             "R0000003",
             {{0, 0, 0, 0}, {30, 40, 0, 20}, {30, 40, 0, 40}},
             complete,
             R"("trial": 1, "attempt": 1, "vars": {"condition": "near", "hint": "on"})"},
            {"P02",
             "R0000004",
             {{0, 0, 0, 0}, {0, 0, 0, 5}},
             cutOff,
             R"("trial": 2, "attempt": 1, "vars": {"condition": "far"})"},
            {"P02",
             "R0000005",
             {{0, 0, 0, 0}, {0, 0, 0, 8}},
             complete,
             R"("trial": 2, "attempt": 2, "vars": {"condition": "far"})"},
            {"P02",
             "R0000006",
             {{0, 0, 0, 0}, {0, 0, 0, 2}},
             replay,
             R"("trial": 3, "attempt": 1, "vars": {"condition": "near"})"},
        };
        for (const auto& t : trials) {
            writeTrial(dir / "RESULTS", {t.participant, t.name, t.records,
                                         std::string(R"("data_set": "EARTH", )") + t.outcome + t.keys});
        }
        std::ofstream(dir / "RESULTS" / "trials.csv") << "participant,trial\n";
        std::ofstream(dir / "areas.toml") << "[[data_set.EARTH.area]]\nname = \"all\"\n"
                                          << "rectangle = { x = 0, y = 0, width = 640, height = 400 }\n";
    }

    TempDir dir;
};

}  // namespace

TEST_F(ResultsFolder, EveryTableCarriesTheTrialsColumnsAndTheUnionOfItsVariables) {
    const RunResult stats = runTool({"stats", "RESULTS", "--csv"}, dir.path());
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    const Csv table = readTable(stats.out);
    const std::vector<std::string> joined{"participant", "trial",     "attempt", "data_set", "mode",  "complete",
                                          "end_reason",  "condition", "hint",    "position", "block", "group"};
    ASSERT_GE(table.header.size(), joined.size());
    EXPECT_EQ(std::vector<std::string>(table.header.end() - static_cast<long>(joined.size()), table.header.end()),
              joined);
    ASSERT_EQ(table.rows.size(), 4u);
    const std::map<std::string, std::string> first{
        {"file", "RESULTS/P01/R0000001.TRJ"},
        {"participant", "P01"},
        {"trial", "1"},
        {"attempt", "1"},
        {"data_set", "EARTH"},
        {"mode", "explore"},
        {"complete", "true"},
        {"end_reason", "participant"},
        {"condition", "near"},
        {"hint", ""},
    };
    for (const auto& [column, value] : first) EXPECT_EQ(table.rows[0].at(column), value) << column;
    EXPECT_EQ(table.rows[2].at("file"), "RESULTS/P02/R0000003.TRJ");
    EXPECT_EQ(table.rows[2].at("hint"), "on");
    EXPECT_EQ(table.rows[3].at("file"), "RESULTS/P02/R0000005.TRJ");
    EXPECT_EQ(table.rows[3].at("attempt"), "2");

    // export: the same columns on every record's row, null in JSON where a
    // trial has no value.
    const RunResult exported = runTool({"export", "RESULTS", "--format", "jsonl"}, dir.path());
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::vector<nlohmann::json> rows;
    std::istringstream lines(exported.out);
    for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
    // Three records for each near trial, two for each far one.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0]["participant"], "P01");
    EXPECT_EQ(rows[0]["complete"], true);
    EXPECT_TRUE(rows[0]["hint"].is_null());
    EXPECT_EQ(rows[5]["hint"], "on");
    EXPECT_EQ(rows[5]["trial"], 1);

    // aoi: the same columns after its own, whose data_set it keeps.
    const RunResult areas = runTool({"aoi", "RESULTS", "--aois", "areas.toml"}, dir.path());
    ASSERT_EQ(areas.exitCode, 0) << areas.err;
    const Csv figures = readTable(areas.out);
    ASSERT_EQ(figures.rows.size(), 4u);
    EXPECT_EQ(std::count(figures.header.begin(), figures.header.end(), "data_set"), 1);
    EXPECT_EQ(figures.rows[2].at("participant"), "P02");
    EXPECT_EQ(figures.rows[2].at("condition"), "near");
    EXPECT_EQ(figures.rows[2].at("hint"), "on");
}

// A trial that kept no recording (record = "participant", R never pressed)
// is named, not silently absent; one that would be left out anyway is not.
TEST_F(ResultsFolder, ATrialWithoutARecordingIsNamedByEveryTable) {
    std::ofstream(dir / "RESULTS" / "P01" / "R0000007.json")
        << R"({"participant": "P01", "trial": 3, "data_set": "EARTH", "mode": "explore", "complete": true, )"
        << R"("end_reason": "participant", "recording": null, "records": 0})";
    std::ofstream(dir / "RESULTS" / "P01" / "R0000008.json")
        << R"({"participant": "P01", "trial": 3, "data_set": "EARTH", "mode": "explore", "complete": false, )"
        << R"("end_reason": "operator", "recording": null, "records": 0})";
    for (const std::string command : {"stats", "export", "aoi"}) {
        std::vector<std::string> arguments{command, "RESULTS"};
        if (command == "aoi") arguments.insert(arguments.end(), {"--aois", "areas.toml"});
        const RunResult result = runTool(arguments, dir.path());
        EXPECT_EQ(result.exitCode, 0) << command << ": " << result.err;
        EXPECT_NE(result.err.find("mosaic-tool: 1 trial has no recording (never started, or removed), so no rows: "
                                  "RESULTS/P01/R0000007.json\n"),
                  std::string::npos)
            << command << ": " << result.err;
    }
    const RunResult all = runTool({"stats", "RESULTS", "--include", "incomplete"}, dir.path());
    EXPECT_NE(all.err.find("2 trials have no recording (never started, or removed), so no rows: "
                           "RESULTS/P01/R0000007.json, RESULTS/P01/R0000008.json\n"),
              std::string::npos)
        << all.err;
}

TEST_F(ResultsFolder, StatsPerParticipantAverageEachParticipantFirst) {
    // With the cut-off attempt, durations in ticks: P01 near 10, far 20;
    // P02 near 40, far 5 and 8, so that P02's far mean is 6.5.
    const struct {
        std::vector<std::string> by;
        std::string group;  // the first column's value, or "" for one group
        int participants;
        int recordings;
        double mean;  // ticks
        double deviation;
        // Mosaic pixels a tick; far trials never pan, so they have none.
        std::optional<double> panSpeed;
    } cases[] = {
        // far: (20 + 6.5) / 2, and |20 - 6.5| / sqrt(2).
        {{"--by", "condition"}, "far", 2, 3, 13.25, 13.5 / std::sqrt(2.0), std::nullopt},
        // near pans: P01 10 pixels in 5 ticks, P02 50 in 20.
        {{"--by", "condition"}, "near", 2, 2, 25, 30 / std::sqrt(2.0), (2 + 2.5) / 2},
        // P01 (10 + 20) / 2 = 15, P02 (40 + 5 + 8) / 3 = 53 / 3; the speeds
        // of their near trials alone.
        {{}, "", 2, 5, (15 + 53.0 / 3) / 2, (53.0 / 3 - 15) / std::sqrt(2.0), (2 + 2.5) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        std::vector<std::string> arguments{"stats", "RESULTS", "--per-participant", "--include", "incomplete"};
        arguments.insert(arguments.end(), c.by.begin(), c.by.end());
        const RunResult result = runTool(arguments, dir.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Csv table = readTable(result.out);
        const std::size_t counts = c.by.empty() ? 0 : 1;
        ASSERT_EQ(table.header[counts], "participants");
        ASSERT_EQ(table.header[counts + 1], "n");
        const auto found = std::find_if(table.rows.begin(), table.rows.end(), [&](const auto& row) {
            return c.by.empty() || row.at("condition") == c.group;
        });
        ASSERT_NE(found, table.rows.end());
        const auto& row = *found;
        EXPECT_EQ(row.at("participants"), std::to_string(c.participants));
        EXPECT_EQ(row.at("n"), std::to_string(c.recordings));
        EXPECT_NEAR(number(row, "recorded_seconds_mean"), c.mean * tick, 1e-12);
        EXPECT_NEAR(number(row, "recorded_seconds_sd"), c.deviation * tick, 1e-12);
        EXPECT_NEAR(number(row, "recorded_seconds_se"), c.deviation / std::sqrt(2.0) * tick, 1e-12);
        if (c.panSpeed) {
            EXPECT_NEAR(number(row, "pan_speed_mean_mean"), *c.panSpeed / tick, 1e-9);
        } else {
            EXPECT_EQ(row.at("pan_speed_mean_mean"), "");
        }
    }
}

TEST_F(ResultsFolder, CompleteExploreTrialsAreTakenByDefaultAndTheOthersOnRequest) {
    const struct {
        // Extra arguments for the command. The last two cases check that one comma-separated list
        // and a repeated option, in the other order, add up to the same choice.
        std::vector<std::string> include;
        std::vector<std::string> files;
        // The whole of standard error, compared exactly; when nothing is left out the tool must
        // print nothing there.
        std::string err;
    } cases[] = {
        {{},
         {"R0000001", "R0000002", "R0000003", "R0000005"},
         "mosaic-tool: left out 2 of 6 recordings (1 incomplete, 1 replay); --include incomplete,replay takes "
         "them\n"},
        {{"--include", "incomplete"},
         {"R0000001", "R0000002", "R0000003", "R0000004", "R0000005"},
         "mosaic-tool: left out 1 of 6 recordings (1 replay); --include replay takes them\n"},
        {{"--include", "replay"},
         {"R0000001", "R0000002", "R0000003", "R0000005", "R0000006"},
         "mosaic-tool: left out 1 of 6 recordings (1 incomplete); --include incomplete takes them\n"},
        {{"--include", "incomplete,replay"},
         {"R0000001", "R0000002", "R0000003", "R0000004", "R0000005", "R0000006"},
         ""},
        {{"--include", "replay", "--include", "incomplete"},
         {"R0000001", "R0000002", "R0000003", "R0000004", "R0000005", "R0000006"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.include));
        // The three commands must make the same choice with the same message, so one table of
        // cases serves them all.
        for (const std::string command : {"stats", "export", "aoi"}) {
            std::vector<std::string> arguments{command, "RESULTS"};
            // Without --csv, stats is not asked for a table that readTable can take; aoi needs its
            // areas file; export gives CSV by default.
            if (command == "stats") arguments.emplace_back("--csv");
            if (command == "aoi") arguments.insert(arguments.end(), {"--aois", "areas.toml"});
            arguments.insert(arguments.end(), c.include.begin(), c.include.end());
            const RunResult result = runTool(arguments, dir.path());
            ASSERT_EQ(result.exitCode, 0) << command << ": " << result.err;
            EXPECT_EQ(result.err, c.err) << command;
            std::vector<std::string> files;
            for (const auto& row : readTable(result.out).rows) {
                const std::string name = std::filesystem::path(row.at("file")).stem().string();
                // Export gives a row per record, so neighbouring rows of one recording are folded
                // into one name. A recording that came back later in the output would still show
                // up twice and fail.
                if (files.empty() || files.back() != name) files.push_back(name);
            }
            EXPECT_EQ(files, c.files) << command;
        }
    }
    // A file named alone is held to the same rule.
    const RunResult alone = runTool({"stats", "RESULTS/P02/R0000004.TRJ", "--csv"}, dir.path());
    EXPECT_EQ(alone.exitCode, 0);
    // Leaving out the sole recording is no error: the exit code stays 0 and the table has no rows.
    EXPECT_EQ(readTable(alone.out).rows.size(), 0u);
    EXPECT_EQ(alone.err, "mosaic-tool: left out 1 of 1 recordings (1 incomplete); --include incomplete takes them\n");

    const RunResult wrong = runTool({"stats", "RESULTS", "--include", "pending"}, dir.path());
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_NE(wrong.err.find("--include pending: expected incomplete, replay or both"), std::string::npos) << wrong.err;
}

TEST_F(ResultsFolder, AFolderWithoutRecordingsIsReported) {
    std::filesystem::create_directories(dir / "EMPTY" / "P09");
    const RunResult result = runTool({"stats", "EMPTY", "RESULTS/P01", "--csv"}, dir.path());
    // One bad argument does not stop the others. Code 2 reports the empty folder, while the two
    // trials of P01 are still printed.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "mosaic-tool: EMPTY: holds no recordings (*.TRJ), nor participant folders with any\n");
    EXPECT_EQ(readTable(result.out).rows.size(), 2u);
}

TEST_F(ResultsFolder, StatsByAGroupGiveSumMeanSampleDeviationAndCount) {
    // Durations in ticks: near 10 (P01), 40 (P02); far 20 (P01), 8 (P02,
    // its second attempt). Path lengths: near 10 and 50 mosaic pixels (a
    // 3-4-5 step of 30, 40), far 0 and 0.
    const RunResult result = runTool({"stats", "RESULTS", "--by", "condition"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Csv table = readTable(result.out);
    ASSERT_EQ(table.header[0], "condition");
    ASSERT_EQ(table.header[1], "n");
    ASSERT_EQ(table.rows.size(), 2u);
    const auto& far = table.rows[0];
    const auto& near = table.rows[1];
    EXPECT_EQ(far.at("condition"), "far");
    EXPECT_EQ(near.at("condition"), "near");
    EXPECT_EQ(far.at("n"), "2");
    EXPECT_EQ(near.at("n"), "2");
    EXPECT_DOUBLE_EQ(number(near, "recorded_seconds_sum"), 50 * tick);
    EXPECT_DOUBLE_EQ(number(near, "recorded_seconds_mean"), 25 * tick);
    // sqrt(((10 - 25)^2 + (40 - 25)^2) / 1) = 15 * sqrt(2) ticks
    EXPECT_NEAR(number(near, "recorded_seconds_sd"), 15 * std::sqrt(2.0) * tick, 1e-12);
    EXPECT_DOUBLE_EQ(number(near, "path_length_sum"), 60);
    EXPECT_DOUBLE_EQ(number(near, "path_length_mean"), 30);
    EXPECT_NEAR(number(near, "path_length_sd"), 20 * std::sqrt(2.0), 1e-12);
    EXPECT_DOUBLE_EQ(number(far, "recorded_seconds_sum"), 28 * tick);
    EXPECT_NEAR(number(far, "recorded_seconds_sd"), 6 * std::sqrt(2.0) * tick, 1e-12);
    EXPECT_DOUBLE_EQ(number(far, "records_sum"), 4);
    // P01's far trial spent its 20 ticks at zoom 0, P02's 8 ticks too.
    EXPECT_DOUBLE_EQ(number(far, "seconds_zoom_0_sum"), 28 * tick);

    // A group of one has no standard deviation.
    const RunResult byBoth = runTool({"stats", "RESULTS", "--by", "participant,condition"}, dir.path());
    ASSERT_EQ(byBoth.exitCode, 0) << byBoth.err;
    const Csv groups = readTable(byBoth.out);
    ASSERT_EQ(groups.rows.size(), 4u);
    EXPECT_EQ(groups.header[0], "participant");
    EXPECT_EQ(groups.header[1], "condition");
    EXPECT_EQ(groups.rows[0].at("participant"), "P01");
    EXPECT_EQ(groups.rows[0].at("condition"), "far");
    EXPECT_EQ(groups.rows[0].at("n"), "1");
    EXPECT_DOUBLE_EQ(number(groups.rows[0], "recorded_seconds_mean"), 20 * tick);
    EXPECT_EQ(groups.rows[0].at("recorded_seconds_sd"), "");

    const RunResult unknown = runTool({"stats", "RESULTS", "--by", "colour"}, dir.path());
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_NE(unknown.err.find("--by colour: no such column; expected one of participant, trial, attempt, "
                               "data_set, mode, complete, end_reason, condition, hint, position, block, group"),
              std::string::npos)
        << unknown.err;
}

namespace {

// Two data sets' recordings in one results folder: EARTH's keeps its
// window at the mosaic's top-left corner, NIGHT's at the bottom-right.
class TwoDataSets : public ::testing::Test {
protected:
    void SetUp() override {
        // Ends at the trial's colon, so each use below has to begin with the number.
        const char* const keys = R"("mode": "explore", "complete": true, "trial": )";
        writeTrial(dir / "RESULTS",
                   {"P01", "R0000001", {{0, 0, 0, 0}, {0, 0, 0, 10}}, std::string(keys) + R"(1, "data_set": "EARTH")"});
        // At zoom 0 the window is 256 x 160, so from (384, 240) it reaches exactly (640, 400), the
        // mosaic's far corner. It shares no pixel with EARTH's window, which ends before (256,
        // 160).
        writeTrial(dir / "RESULTS", {"P01",
                                     "R0000002",
                                     {{384, 240, 0, 0}, {384, 240, 0, 30}},
                                     std::string(keys) + R"(2, "data_set": "NIGHT")"});
    }

    // The grid's cells as numbers, rows of the mosaic.
    std::vector<std::vector<double>> grid(const std::string& name) const {
        std::vector<std::vector<double>> cells;
        std::istringstream lines(dir.readFile(name));
        for (std::string line; std::getline(lines, line);) {
            std::vector<double> row;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, ',');) row.push_back(std::stod(field));
            cells.push_back(row);
        }
        return cells;
    }

    TempDir dir;
};

}  // namespace

TEST_F(TwoDataSets, HeatmapDrawsOnePicturePerDataSet) {
    const RunResult result =
        runTool({"heatmap", "RESULTS", "-o", "heat-{data_set}.png", "--grid", "grid-{data_set}.csv"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* picture : {"heat-EARTH.png", "heat-NIGHT.png"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / picture)) << picture;
    }
    const auto earth = grid("grid-EARTH.csv");
    const auto night = grid("grid-NIGHT.csv");
    // The sizes are asserted first because the corners are then read without a bounds check.
    ASSERT_EQ(earth.size(), 400u);
    ASSERT_EQ(night.size(), 400u);
    // Each window stays still for its whole recording, so its corner pixel holds the full time, 10
    // ticks for EARTH and 30 for NIGHT. The zeros opposite show that neither data set leaks into
    // the other's grid.
    EXPECT_DOUBLE_EQ(earth[0][0], 10 * tick);
    EXPECT_DOUBLE_EQ(earth[399][639], 0);
    EXPECT_DOUBLE_EQ(night[0][0], 0);
    EXPECT_DOUBLE_EQ(night[399][639], 30 * tick);
    EXPECT_NE(result.out.find("heat-EARTH.png: 1 recordings"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("heat-NIGHT.png: 1 recordings"), std::string::npos) << result.out;
}

TEST_F(TwoDataSets, PicturesOfManyDataSetsUnderOneNameAreRefused) {
    // The rule covers each output by itself: the picture's name, the grid's name even when the
    // picture's has the placeholder, and standard output, which cannot hold two pictures.
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"heatmap", "RESULTS", "-o", "heat.png"},
         "mosaic-tool: heat.png: the recordings are of 2 data sets (EARTH, NIGHT); put {data_set} in the name for "
         "one picture each; nothing written\n"},
        {{"heatmap", "RESULTS", "-o", "heat-{data_set}.png", "--grid", "grid.csv"},
         "mosaic-tool: grid.csv: the recordings are of 2 data sets (EARTH, NIGHT); put {data_set} in the name for "
         "one picture each; nothing written\n"},
        {{"path", "RESULTS", "-o", "-"},
         "mosaic-tool: -: the recordings are of 2 data sets (EARTH, NIGHT); put {data_set} in the name for one "
         "picture each; nothing written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[3]);
        // Taken before the run and compared after it, to prove the refusal came before any file
        // was created.
        const std::set<std::string> before = namesIn(dir.path());
        const RunResult result = runTool(c.arguments, dir.path());
        EXPECT_NE(result.exitCode, 0);
        // Code 2 is what the tool gives when it skips one input and carries on, as with the empty
        // folder above; a refusal of the whole command must be distinguishable from that.
        EXPECT_NE(result.exitCode, 2);
        EXPECT_EQ(result.err, c.line);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(namesIn(dir.path()), before);
    }
    // One data set alone needs no placeholder.
    const RunResult one = runTool({"path", "RESULTS/P01/R0000002.TRJ", "-o", "path.png"}, dir.path());
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "path.png"));
}

TEST_F(TwoDataSets, ADataSetNameThatIsNoPlainFileNameFillsNoOutputName) {
    // The name comes from the sidecar, and its slashes would turn the output name into a path
    // through other folders.
    writeTrial(dir / "RESULTS", {"P02",
                                 "R0000003",
                                 {{0, 0, 0, 0}, {0, 0, 0, 10}},
                                 R"("mode": "explore", "complete": true, "trial": 1, "data_set": "../../OUT")"});
    const RunResult result = runTool({"heatmap", "RESULTS", "-o", "heat-{data_set}.png"}, dir.path());
    // The recording is left out and reported by code 2, yet the pictures of the other two data
    // sets are still drawn.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("RESULTS/P02/R0000003.TRJ: its data set name \"../../OUT\" cannot be part of a file "
                              "name; left out"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "heat-EARTH.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "heat-NIGHT.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path().parent_path() / "OUT.png"));
}

namespace {

// Three records after 10 ticks without one: zoom 3 at (5, 5) from tick 10,
// still at tick 30, zoom 5 at tick 50.
const std::vector<Record> lateFirstRecord{{5, 5, 3, 10}, {5, 5, 3, 30}, {5, 5, 5, 50}};

// A sidecar variant and what it means for the 10 ticks before lateFirstRecord begins.
struct LeadCase {
    const char* name;
    std::string keys;
    bool startingView;  // the viewer's starting view fills the first 10 ticks
};

// A sidecar without recording_start is treated like a recording the participant started: the view
// before the first record is unknown, so it is not assumed.
const LeadCase leadCases[] = {
    {"recording with the trial", R"("recording_start": "trial")", true},
    {"recording from the participant's R", R"("recording_start": "participant")", false},
    {"a sidecar that does not say", R"("complete": true)", false},
};

}  // namespace

TEST(LeadTime, TheStartingViewFillsTheTimeBeforeTheFirstRecordOnlyWhenRecordingStartedWithTheTrial) {
    for (const LeadCase& c : leadCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeTrial(dir / "RESULTS", {"P01", "R0000001", lateFirstRecord, c.keys});
        const RunResult stats = runTool({"stats", "RESULTS", "--csv"}, dir.path());
        ASSERT_EQ(stats.exitCode, 0) << stats.err;
        const Csv table = readTable(stats.out);
        ASSERT_EQ(table.rows.size(), 1u);
        const auto& row = table.rows[0];
        const double lead = c.startingView ? 10 * tick : 0.0;
        EXPECT_EQ(row.at("records"), "3");
        EXPECT_DOUBLE_EQ(number(row, "recorded_seconds"), 50 * tick);
        EXPECT_DOUBLE_EQ(number(row, "seconds_zoom_0"), lead);
        EXPECT_DOUBLE_EQ(number(row, "seconds_zoom_3"), 40 * tick);
        EXPECT_DOUBLE_EQ(number(row, "seconds_before_first_record"), 10 * tick - lead);
        double atZooms = 0.0;
        for (int level = 0; level < 26; ++level) atZooms += number(row, "seconds_zoom_" + std::to_string(level));
        EXPECT_NEAR(atZooms + number(row, "seconds_before_first_record"), 50 * tick, 1e-12);
        // Weighted by the time in each view: 1 / 1 for the starting view,
        // 1 / 0.94 at zoom 3.
        const double atThree = 40 * tick / static_cast<double>(0.94f);
        EXPECT_NEAR(number(row, "mean_magnification"), (lead + atThree) / (lead + 40 * tick), 1e-12);
        // From the centre of the starting view, (128, 80), to that of zoom 3
        // at (5, 5), (125, 80); the last record, at zoom 5, is shown for no
        // time and is no part of the path.
        EXPECT_DOUBLE_EQ(number(row, "path_length"), c.startingView ? 3.0 : 0.0);

        const RunResult exported = runTool({"export", "RESULTS"}, dir.path());
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const Csv rows = readTable(exported.out);
        ASSERT_EQ(rows.rows.size(), c.startingView ? 4u : 3u);
        const auto& first = rows.rows[0];
        EXPECT_EQ(first.at("record"), c.startingView ? "" : "0");
        EXPECT_DOUBLE_EQ(number(first, "seconds"), c.startingView ? 0.0 : 10 * tick);
        EXPECT_EQ(first.at("view_x"), c.startingView ? "0" : "5");
        EXPECT_EQ(first.at("zoom_level"), c.startingView ? "0" : "3");
        EXPECT_EQ(first.at("window_width"), c.startingView ? "256" : "240");
        EXPECT_DOUBLE_EQ(number(first, "dwell_seconds"), c.startingView ? 10 * tick : 20 * tick);
        EXPECT_EQ(rows.rows.back().at("record"), "2");

        const RunResult heat = runTool({"heatmap", "RESULTS", "-o", "heat.png", "--grid", "grid.csv"}, dir.path());
        ASSERT_EQ(heat.exitCode, 0) << heat.err;
        std::istringstream grid(dir.readFile("grid.csv"));
        std::string line;
        std::getline(grid, line);
        // (0, 0) lies only in the starting view; (100, 99) in it and in the
        // window of zoom 3 from (5, 5).
        EXPECT_DOUBLE_EQ(std::stod(line.substr(0, line.find(','))), lead);
        for (int skipped = 1; skipped < 100; ++skipped) std::getline(grid, line);
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) cells.push_back(field);
        ASSERT_EQ(cells.size(), 640u);
        EXPECT_DOUBLE_EQ(std::stod(cells[100]), lead + 40 * tick);
    }
}

// Ties the analysis constants for the starting view to the viewer itself: if the viewer's first
// position or zoom changed, the time filled in before the first record would be wrong, and this
// test would fail.
TEST(LeadTime, TheStartingViewIsTheViewersFirstRecord) {
    ViewerSession session;
    writePatternDataSet(session.drive() / "DATA1");
    session.writeScript(
        "0 mouse 160 100\n"
        "0 key r\n"
        "3 key 0x1B\n");
    const RunResult result = session.runViewer();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<Record> records = decodeRecords(readBytes(session.drive() / "DATA1" / "test"));
    // Stops here on an empty recording, since front() of an empty vector is undefined.
    ASSERT_FALSE(records.empty());
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(records.front(), (Record{analysis::viewerStartX, analysis::viewerStartY, analysis::viewerStartZoom, 0}));
}

TEST(StandardOutput, DashWritesStandardOutputWithTheSameBytesAsAFileAndNoFileNamedDash) {
    const struct {
        // The command without its output name; one case ends in --grid, whose value is still to be
        // added.
        std::vector<std::string> arguments;
        std::string output;  // the file the same command writes instead
    } cases[] = {
        {{"export", "RESULTS"}, "out.csv"},
        {{"export", "RESULTS", "--format", "json"}, "out.json"},
        {{"stats", "RESULTS", "--csv"}, "stats.csv"},
        {{"stats", "RESULTS", "--by", "participant"}, "groups.csv"},
        {{"heatmap", "RESULTS"}, "heat.png"},
        {{"heatmap", "RESULTS", "-o", "heat.png", "--grid"}, "grid.csv"},
        {{"path", "RESULTS"}, "path.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.output);
        TempDir dir;
        // One trial without a data set name is enough, so plain names such as heat.png are
        // accepted.
        writeTrial(dir / "RESULTS", {"P01", "R0000001", lateFirstRecord, R"("complete": true)"});
        std::vector<std::string> toFile = c.arguments;
        std::vector<std::string> toOutput = c.arguments;
        // When the arguments end in --grid, the name appended next is that option's value, and -o
        // is already given; in the other cases -o has to come first.
        if (toFile.back() != "--grid") {
            toFile.emplace_back("-o");
            toOutput.emplace_back("-o");
        }
        toFile.push_back(c.output);
        toOutput.emplace_back("-");
        const RunResult written = runTool(toFile, dir.path());
        ASSERT_EQ(written.exitCode, 0) << written.err;
        const RunResult shown = runTool(toOutput, dir.path());
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        const Bytes file = readBytes(dir / c.output);
        // Two empty outputs would compare equal, so the file must have content for the next check
        // to mean anything.
        ASSERT_FALSE(file.empty());
        // Compares each byte, PNG data included. The summary line that heatmap prints to standard
        // output when writing files must therefore not be mixed in here.
        EXPECT_EQ(Bytes(shown.out.begin(), shown.out.end()), file);
        EXPECT_FALSE(std::filesystem::exists(dir / "-"));
    }
}

// Two outputs on one stream could not be told apart, so the command fails with code 1 and leaves
// standard output empty.
TEST(StandardOutput, TheHeatmapAndItsGridCannotBothGoThere) {
    TempDir dir;
    writeTrial(dir / "RESULTS", {"P01", "R0000001", lateFirstRecord, R"("complete": true)"});
    const RunResult result = runTool({"heatmap", "RESULTS", "-o", "-", "--grid", "-"}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("the heatmap and its grid cannot both go to standard output"), std::string::npos)
        << result.err;
}

TEST(ResultsJson, StaysValidWhenAFolderNameIsNotUtf8) {
    TempDir dir;
    writeTrial(dir / "RESULTS", {"P01", "R0000001", lateFirstRecord, R"("complete": true, "vars": {"x": "1"})"});
    // The byte 0xFF occurs in no valid UTF-8 text. Renaming after writing leaves "P01" in the
    // sidecar, so the folder and the participant now differ.
    std::filesystem::rename(dir / "RESULTS" / "P01", dir / "RESULTS" / "P\xff");
    const RunResult result = runTool({"export", "RESULTS", "--format", "json"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    nlohmann::json rows;
    try {
        // parse throws on invalid JSON; catching it lets the failure show the output that could
        // not be read.
        rows = nlohmann::json::parse(result.out);
    } catch (const nlohmann::json::exception& error) {
        FAIL() << "not valid JSON: " << error.what() << "\n" << result.out;
    }
    // One row per record: the sidecar has no recording_start, so no row for the starting view is
    // added.
    ASSERT_EQ(rows.size(), 3u);
    // The three bytes EF BF BD are U+FFFD, the replacement character, standing where the folder's
    // invalid byte was. The participant column comes from the sidecar and is unaffected.
    EXPECT_EQ(rows[0]["file"], "RESULTS/P\xef\xbf\xbd/R0000001.TRJ");
    EXPECT_EQ(rows[0]["participant"], "P01");
    EXPECT_EQ(rows[0]["x"], "1");
}
