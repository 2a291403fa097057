// The sidecar: the runner's record written with its keys sorted and read back
// whole, a missing or mistyped key refused with nlohmann's words, and the
// analysis loader taking only the keys a hand-written sidecar gives while it
// reports one that is of the wrong type.
#include "common/sidecar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "analysis/recording.h"
#include "test_files.h"
#include "trajectory_bytes.h"

namespace {

using nlohmann::json;
using testing_support::TempDir;

study::TrialSidecar finishedTrial() {
    study::TrialSidecar trial;
    trial.participant = "P07";
    trial.trial = 2;
    trial.dataSet = "ALPHA";
    trial.dataSetNumber = 0;
    trial.tileWidth = 320;
    trial.tileHeight = 200;
    trial.viewport = {100, 160, 30, 20};
    trial.options = {"TILE1", "-W100", "-LR0000002.TRJ"};
    trial.mode = study::TrialMode::replay;
    trial.screen = "R0000002.png";
    trial.startTime = "2024-05-06T07:08:09Z";
    trial.durationSeconds = 12.5;
    trial.status = 0;
    trial.records = 41;
    trial.sha256 = "ab12";
    trial.recording = "R0000002.TRJ";
    trial.complete = true;
    return trial;
}

const char* const finishedText = R"({
  "complete": true,
  "data_set": "ALPHA",
  "data_set_number": 0,
  "duration_seconds": 12.5,
  "mode": "replay",
  "options": [
    "TILE1",
    "-W100",
    "-LR0000002.TRJ"
  ],
  "participant": "P07",
  "recording": "R0000002.TRJ",
  "records": 41,
  "screen": "R0000002.png",
  "sha256": "ab12",
  "start_time": "2024-05-06T07:08:09Z",
  "status": 0,
  "tile_size": {
    "height": 200,
    "width": 320
  },
  "trial": 2,
  "viewport": {
    "height": 160,
    "width": 100,
    "x": 30,
    "y": 20
  }
})";

TEST(Sidecar, TheRunnersRecordIsWrittenWithItsKeysSorted) { EXPECT_EQ(json(finishedTrial()).dump(2), finishedText); }

TEST(Sidecar, ARecordNotYetKeptHasNullsWhereNothingIsKnown) {
    study::TrialSidecar trial = finishedTrial();
    trial.durationSeconds.reset();
    trial.status.reset();
    trial.sha256.reset();
    const json written = trial;
    EXPECT_TRUE(written["duration_seconds"].is_null());
    EXPECT_TRUE(written["status"].is_null());
    EXPECT_TRUE(written["sha256"].is_null());
    // Its name is known, but no recording is kept under it.
    EXPECT_TRUE(written["recording"].is_null());

    const auto read = written.get<study::TrialSidecar>();
    EXPECT_FALSE(read.durationSeconds);
    EXPECT_FALSE(read.status);
    EXPECT_FALSE(read.sha256);
    EXPECT_EQ(read.recording, "");
}

TEST(Sidecar, ReadingBackGivesEveryKey) {
    const auto read = json::parse(finishedText).get<study::TrialSidecar>();
    EXPECT_EQ(read.participant, "P07");
    EXPECT_EQ(read.trial, 2);
    EXPECT_EQ(read.dataSet, "ALPHA");
    EXPECT_EQ(read.tileWidth, 320);
    EXPECT_EQ(read.tileHeight, 200);
    EXPECT_EQ(read.viewport.width, 100);
    EXPECT_EQ(read.viewport.height, 160);
    EXPECT_EQ(read.viewport.x, 30);
    EXPECT_EQ(read.viewport.y, 20);
    EXPECT_EQ(read.options, (std::vector<std::string>{"TILE1", "-W100", "-LR0000002.TRJ"}));
    EXPECT_EQ(read.mode, study::TrialMode::replay);
    EXPECT_EQ(read.screen, "R0000002.png");
    EXPECT_EQ(read.startTime, "2024-05-06T07:08:09Z");
    EXPECT_EQ(read.durationSeconds, 12.5);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.records, 41);
    EXPECT_EQ(read.sha256, "ab12");
    EXPECT_EQ(read.recording, "R0000002.TRJ");
    EXPECT_TRUE(read.complete);
}

TEST(Sidecar, TheRunnersReadingRefusesAMissingOrMistypedKey) {
    const struct {
        const char* change;
        const char* key;
        json value;  // null with key "": the key removed
        const char* message;
    } cases[] = {
        {"no trial", "trial", json(), "[json.exception.out_of_range.403] key 'trial' not found"},
        {"trial as text", "trial", "2", "[json.exception.type_error.302] type must be number, but is string"},
        {"tile size a number", "tile_size", 5, "[json.exception.type_error.304] cannot use at() with number"},
        {"viewport without y", "viewport", json{{"width", 1}, {"height", 1}, {"x", 1}},
         "[json.exception.out_of_range.403] key 'y' not found"},
        {"options a text", "options", "TILE1", "[json.exception.type_error.302] type must be array, but is string"},
        {"mode a number", "mode", 1, "[json.exception.type_error.302] type must be string, but is number"},
        {"no complete", "complete", json(), "[json.exception.out_of_range.403] key 'complete' not found"},
    };
    for (const auto& c : cases) {
        json sidecar = json::parse(finishedText);
        if (c.value.is_null()) {
            sidecar.erase(c.key);
        } else {
            sidecar[c.key] = c.value;
        }
        try {
            sidecar.get<study::TrialSidecar>();
            ADD_FAILURE() << c.change << ": read";
        } catch (const json::exception& error) {
            EXPECT_STREQ(error.what(), c.message) << c.change;
        }
    }
}

// Recordings read by the analysis loader beside sidecars written by hand.
class HandWrittenSidecars : public ::testing::Test {
protected:
    analysis::Recording load(const std::string& sidecar, const analysis::GeometryOptions& options = {}) {
        testing_support::writeBytes(dir / "REC.TRJ", testing_support::encodeRecords({{0, 0, 0, 0}, {1, 0, 0, 5}}));
        std::ofstream(dir / "REC.TRJ.json") << sidecar;
        return analysis::loadRecording(dir / "REC.TRJ", options);
    }

    TempDir dir;
};

TEST_F(HandWrittenSidecars, OnlyTheKeysGivenAreTaken) {
    analysis::GeometryOptions options;
    options.viewport = "100x60+1+2";
    const auto recording = load(R"({"tile_size": {"width": 320, "height": 200}, "viewport": {"width": 256, "x": null},
                                    "trial": "not read", "records": 2})",
                                options);
    ASSERT_TRUE(recording.usable);
    EXPECT_TRUE(recording.problems.empty()) << analysis::describe(recording.problems.front());
    EXPECT_EQ(recording.geometry.tileWidth, 320);
    EXPECT_EQ(recording.geometry.viewWidth, 256);
    EXPECT_EQ(recording.geometry.viewHeight, 60);
    EXPECT_EQ(recording.geometry.screenX, 1);
    EXPECT_EQ(recording.geometry.screenY, 2);
    ASSERT_TRUE(recording.sidecar);
    EXPECT_FALSE(recording.sidecar->screen);
    EXPECT_FALSE(recording.dataSet);
}

TEST_F(HandWrittenSidecars, TheDataSetAndScreenAreTakenFromWhereTheSidecarIs) {
    testing_support::writePatternDataSet(dir / "SETS" / "RINGS", 160, 100);
    analysis::GeometryOptions options;
    options.dataRoot = dir / "SETS";
    const auto recording = load(R"({"data_set": "RINGS", "screen": "R1.png"})", options);
    ASSERT_TRUE(recording.usable);
    EXPECT_EQ(recording.dataSet, dir / "SETS" / "RINGS");
    EXPECT_EQ(recording.geometry.tileWidth, 160);
    ASSERT_TRUE(recording.sidecar && recording.sidecar->screen);
    EXPECT_EQ(*recording.sidecar->screen, dir / "R1.png");
}

TEST_F(HandWrittenSidecars, AKeyOfTheWrongTypeIsReportedAndTheSidecarNotUsed) {
    const struct {
        const char* sidecar;
        const char* problem;
    } cases[] = {
        {R"({"tile_size": 5})", R"("tile_size" is not an object)"},
        {R"({"tile_size": {"width": "320", "height": 200}})", R"("width" is not a whole number)"},
        {R"({"tile_size": {"width": 320.5, "height": 200}})", R"("width" is not a whole number)"},
        {R"({"viewport": [1]})", R"("viewport" is not an object)"},
        {R"({"viewport": {"y": true}})", R"("y" is not a whole number)"},
        {R"({"data_set": 5})", R"("data_set" is not a text)"},
        {R"({"data_set_number": "0"})", R"("data_set_number" is not a whole number)"},
        {R"({"records": "2"})", R"("records" is not a whole number)"},
        {R"({"sha256": 7})", R"("sha256" is not a text)"},
        {R"({"screen": 1})", R"("screen" is not a text)"},
        // Of two faults, the first in the loader's order is named.
        {R"({"data_set": 5, "tile_size": 5})", R"("tile_size" is not an object)"},
        {R"({"screen": 1, "records": "2"})", R"("records" is not a whole number)"},
        {R"([1])", "is not a JSON object"},
        {R"({"a": )", "is not JSON: [json.exception.parse_error.101]"},
    };
    for (const auto& c : cases) {
        const auto recording = load(c.sidecar);
        EXPECT_FALSE(recording.sidecar) << c.sidecar;
        ASSERT_FALSE(recording.problems.empty()) << c.sidecar;
        const std::string expected = "the sidecar " + (dir / "REC.TRJ.json").string() + " " + c.problem;
        EXPECT_EQ(recording.problems.front().text.substr(0, expected.size()), expected) << c.sidecar;
        EXPECT_NE(recording.problems.front().text.find("; not used"), std::string::npos) << c.sidecar;
    }
}

TEST_F(HandWrittenSidecars, CountAndDigestAreHeldAgainstTheFile) {
    const auto recording = load(R"({"tile_size": {"width": 320, "height": 200}, "records": 3, "sha256": "00"})");
    ASSERT_EQ(recording.problems.size(), 2u);
    EXPECT_NE(recording.problems[0].text.find("counts 3 records, the file holds 2"), std::string::npos);
    EXPECT_NE(recording.problems[1].text.find("gives another SHA-256 than the file's"), std::string::npos);
}

}  // namespace
