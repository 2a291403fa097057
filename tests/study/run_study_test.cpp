// A study run to its end: results tree, table, sidecars, the numbering of
// data sets, and the controlling screen the viewer is started on.
#include <gtest/gtest.h>

#include "study_harness.h"

namespace study_test {
namespace {

using testing_support::readBytes;
using testing_support::readIndexedPng;

// Follows three trials through everything they leave: sidecar, screen, recording, digest and table
// row, which must all agree with each other.
TEST(StudyRun, ThreeTrialsRunToTheEnd) {
    StudyFolder s;
    for (const char* name : {"ALPHA", "BETA", "GAMMA"}) s.addDataSet(name);
    s.writeScript("walk.txt", recordAndEnd);
    // The first trial writes its data set in lower case and must still find GAMMA. The second
    // gives only width and x of its viewport, so the rest has to come from defaults.
    s.writeStudy(trialText("gamma", "walk.txt") + trialText("ALPHA", "walk.txt", "viewport = { width = 100, x = 30 }") +
                 trialText("BETA", "walk.txt"));
    const RunResult run = s.run({"run", "study.toml", "--participant", "P07"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::vector<nlohmann::json> sidecars = s.sidecars("P07");
    ASSERT_EQ(sidecars.size(), 3u);
    // Numbers follow the sorted names, ALPHA 0, BETA 1, GAMMA 2, and not the order of the trials.
    // A width of 200 is what a trial without a viewport of its own gets.
    const struct {
        int trial;
        const char* dataSet;
        int number;
        int viewportWidth;
    } expected[] = {{1, "GAMMA", 2, 200}, {2, "ALPHA", 0, 100}, {3, "BETA", 1, 200}};
    for (std::size_t i = 0; i < 3; ++i) {
        const nlohmann::json& sidecar = sidecars[i];
        SCOPED_TRACE(sidecar.dump());
        EXPECT_EQ(sidecar["participant"], "P07");
        EXPECT_EQ(sidecar["trial"], expected[i].trial);
        EXPECT_EQ(sidecar["data_set"], expected[i].dataSet);
        EXPECT_EQ(sidecar["data_set_number"], expected[i].number);
        EXPECT_EQ(sidecar["tile_size"], (nlohmann::json{{"width", 320}, {"height", 200}}));
        EXPECT_EQ(sidecar["viewport"]["width"], expected[i].viewportWidth);
        EXPECT_EQ(sidecar["mode"], "explore");
        EXPECT_EQ(sidecar["status"], 0);
        EXPECT_EQ(sidecar["complete"], true);
        EXPECT_TRUE(std::filesystem::exists(s.results() / "P07" / sidecar["screen"].get<std::string>()));
        const Bytes recording = readBytes(s.results() / "P07" / sidecar["recording"].get<std::string>());
        EXPECT_GT(recording.size(), 8u);
        // A record takes 8 bytes, so a recording of 80 bytes must be listed with 10 records. The
        // check above asks for more than one record.
        EXPECT_EQ(sidecar["records"], recording.size() / 8);
        EXPECT_EQ(sidecar["sha256"], sha256Hex(recording));
        EXPECT_EQ(sidecar["options"].back(), "-S" + sidecar["recording"].get<std::string>());
    }
    // Every recording name is new, and none stays in the data sets.
    EXPECT_NE(sidecars[0]["recording"], sidecars[1]["recording"]);
    // Any file left in a data set with another extension fails, be it a recording or a screen. The
    // comparison minds case.
    for (const char* name : {"ALPHA", "BETA", "GAMMA"}) {
        for (const auto& entry : std::filesystem::directory_iterator(s.sets() / name)) {
            EXPECT_EQ(entry.path().extension(), ".dmp") << entry.path();
        }
    }
    const std::vector<std::string> csv = s.csvLines();
    ASSERT_EQ(csv.size(), 4u);
    // Searching backwards from position 0 can match only at the start of the line, so this tests a
    // prefix. Row 0 is the header, which puts trial 2 in csv[2].
    EXPECT_EQ(csv[0].rfind("participant,trial,data_set,data_set_number,mode,", 0), 0u) << csv[0];
    EXPECT_EQ(csv[2].rfind("P07,2,ALPHA,0,explore,", 0), 0u) << csv[2];
    EXPECT_NE(csv[2].find(sidecars[1]["sha256"].get<std::string>()), std::string::npos);

    // A second run finds nothing left to do and repeats nothing.
    const RunResult again = s.run({"run", "study.toml", "--participant", "P07"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("has completed all 3 trials"), std::string::npos) << again.out;
    EXPECT_EQ(s.sidecars("P07").size(), 3u);
}

TEST(StudyRun, RandomOrderIsKeptWithItsSeed) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.folder.writeFile("study.toml", "data = \"sets\"\norder = \"random\"\ninstructions = \"Go.\"\n" +
                                         trialText("ALPHA", "walk.txt") + trialText("ALPHA", "walk.txt") +
                                         trialText("ALPHA", "walk.txt") + trialText("ALPHA", "walk.txt"));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "A", "--seed", "11"}).exitCode, 0);
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "B", "--seed", "11"}).exitCode, 0);
    const nlohmann::json orderA = nlohmann::json::parse(s.folder.readFile("results/A/order.json"));
    const nlohmann::json orderB = nlohmann::json::parse(s.folder.readFile("results/B/order.json"));
    EXPECT_EQ(orderA["order"], orderB["order"]);
    EXPECT_EQ(orderA["seed"], 11);
    EXPECT_EQ(orderB["seed"], 11);
    EXPECT_EQ(orderA["group_arrival"], 0);
    EXPECT_EQ(orderB["group_arrival"], 1);
    std::vector<int> trials;
    for (const nlohmann::json& sidecar : s.sidecars("A")) trials.push_back(sidecar["trial"]);
    EXPECT_EQ(orderA["order"].get<std::vector<int>>(), trials);
}

// Each plain data set is filled with one value, so a single pixel of the shot tells which picture
// was shown.
TEST(StudyRun, DataSetAddedBetweenRunsStillShowsTheNamedPicture) {
    StudyFolder s;
    s.addPlainDataSet("BB", 77);
    s.writeScript("look.txt", "0 key r\n5 shot " + s.folder.at("look.png") + "\n10 key 0x1B\n");
    s.writeStudy(trialText("BB", "look.txt"));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "FIRST"}).exitCode, 0);
    EXPECT_EQ(readIndexedPng(s.folder / "look.png").at(100, 100), 77);

    s.addPlainDataSet("AA", 99);  // sorts before BB and takes its number
    const RunResult run = s.run({"run", "study.toml", "--participant", "SECOND"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(s.sidecars("FIRST")[0]["data_set_number"], 0);
    // BB has moved from 0 to 1, while the first participant's sidecar keeps the number that held
    // when that trial ran. A runner still using 0 would show AA, and the pixel below would be 99.
    EXPECT_EQ(s.sidecars("SECOND")[0]["data_set_number"], 1);
    EXPECT_EQ(readIndexedPng(s.folder / "look.png").at(100, 100), 77);
}

TEST(StudyRun, ScreenShowsRecordingAndKeepsTheMapClean) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    // The first shot comes one tick before R. The pointer then stays in the bottom right corner
    // from tick 3 to 150, time for the view to reach the end of its way, and is back in the middle
    // ten ticks before the second shot.
    s.writeScript("look.txt", "1 shot " + s.folder.at("before.png") +
                                  "\n2 key r\n3 mouse 319 199\n150 mouse 160 100\n160 shot " +
                                  s.folder.at("after.png") + "\n170 key 0x1B\n");
    // Recording has to wait for R, or the first shot would not show the screen before it.
    s.writeStudy("record = \"participant\"\n" + trialText("ALPHA", "look.txt"));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "P1"}).exitCode, 0);
    const auto before = readIndexedPng(s.folder / "before.png");
    const auto after = readIndexedPng(s.folder / "after.png");

    // The indicator: pixels of entry 18, the background's colour before 'R'
    // and entry 12's after it.
    int indicatorPixels = 0;
    // This area holds 78 by 9, or 702 pixels, and more than 300 of them must belong to the
    // indicator.
    for (int y = 3; y < 12; ++y) {
        for (int x = 236; x < 314; ++x) {
            if (after.at(x, y) == 18) ++indicatorPixels;
        }
    }
    EXPECT_GT(indicatorPixels, 300);
    EXPECT_EQ(before.palette[18], before.palette[1]);
    // The indicator appears by a palette change, so its new colour is compared with entry 12 as it
    // was in the first shot. The next check makes sure that it stands out from the background.
    EXPECT_EQ(after.palette[18], before.palette[12]);
    EXPECT_NE(after.palette[18], after.palette[1]);

    // The view moved to the bottom right: every map pixel is outline or erase colour.
    int outline = 0;
    // The map is 85 by 52 pixels. Any value but 15 and 20 would be something else drawn into it,
    // and the first such pixel ends the test with its position.
    for (int y = 53; y <= 104; ++y) {
        for (int x = 220; x <= 304; ++x) {
            const int value = after.at(x, y);
            ASSERT_TRUE(value == 15 || value == 20) << x << "," << y << ": " << value;
            outline += value == 15;
        }
    }
    // Without this a map erased completely would pass the loop above.
    EXPECT_GT(outline, 0);
    // The first outline, at the top left, was erased into the background.
    EXPECT_EQ(before.at(220, 53), 15);
    // Erasing writes entry 20 and does not bring back an earlier pixel, so the old corner must
    // hold exactly that.
    EXPECT_EQ(after.at(220, 53), 20);
}

}  // namespace
}  // namespace study_test
