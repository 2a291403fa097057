// The sidecar: the runner's record written with its keys sorted and read back
// whole, a missing or mistyped key refused with nlohmann's words, and the
// analysis loader taking only the keys a hand-written sidecar gives while it
// reports one that is of the wrong type.
#include "study_model/sidecar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "analysis/recording.h"
#include "common/tool_error.h"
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
    trial.wallSeconds = 12.5;
    trial.status = 0;
    trial.records = 41;
    trial.sha256 = "ab12";
    trial.recording = "R0000002.TRJ";
    trial.complete = true;
    trial.attempt = 1;
    trial.position = 3;
    trial.endTime = "2024-05-06T07:08:21.500Z";
    trial.endReason = study::EndReason::timeLimit;
    trial.recordingStart = study::RecordingStart::trial;
    trial.secondsBeforeRecording = 0;
    trial.instructionsSeconds = 4.25;
    trial.timeLimitSeconds = 12.5;
    trial.timeLimitTicks = 228;
    trial.vars = {{"contrast", "high"}, {"size", "2"}};
    trial.group = "B";
    trial.participantInfo = {{"age", {31}}};
    return trial;
}

// A sidecar as the runner wrote it before the keys of attempts, end reasons,
// conditions and participants.
const char* const olderText = R"({"complete": true, "data_set": "ALPHA", "data_set_number": 0,
  "duration_seconds": 12.5, "mode": "explore", "options": ["TILE1"], "participant": "P07",
  "recording": "R0000002.TRJ", "records": 41, "screen": "R0000002.png", "sha256": "ab12",
  "start_time": "2024-05-06T07:08:09Z", "status": 0, "tile_size": {"height": 200, "width": 320},
  "trial": 2, "viewport": {"height": 160, "width": 100, "x": 30, "y": 20}})";

const char* const finishedText = R"({
  "attempt": 1,
  "complete": true,
  "completion_code": null,
  "data_set": "ALPHA",
  "data_set_number": 0,
  "end_reason": "time_limit",
  "end_time": "2024-05-06T07:08:21.500Z",
  "group": "B",
  "instructions_seconds": 4.25,
  "kept_records": null,
  "kept_seconds": null,
  "mode": "replay",
  "online": null,
  "options": [
    "TILE1",
    "-W100",
    "-LR0000002.TRJ"
  ],
  "participant": "P07",
  "participant_info": {
    "age": 31
  },
  "position": 3,
  "recording": "R0000002.TRJ",
  "recording_start": "trial",
  "records": 41,
  "screen": "R0000002.png",
  "seconds_before_recording": 0.0,
  "sha256": "ab12",
  "shown_records": null,
  "shown_seconds": null,
  "start_time": "2024-05-06T07:08:09Z",
  "status": 0,
  "tile_size": {
    "height": 200,
    "width": 320
  },
  "time_limit_seconds": 12.5,
  "time_limit_ticks": 228,
  "trial": 2,
  "vars": {
    "contrast": "high",
    "size": "2"
  },
  "viewport": {
    "height": 160,
    "width": 100,
    "x": 30,
    "y": 20
  },
  "wall_seconds": 12.5
})";

TEST(Sidecar, TheRunnersRecordIsWrittenWithItsKeysSorted) { EXPECT_EQ(json(finishedTrial()).dump(2), finishedText); }

TEST(Sidecar, ARecordNotYetKeptHasNullsWhereNothingIsKnown) {
    study::TrialSidecar trial = finishedTrial();
    trial.wallSeconds.reset();
    trial.status.reset();
    trial.sha256.reset();
    const json written = trial;
    EXPECT_TRUE(written["wall_seconds"].is_null());
    EXPECT_TRUE(written["status"].is_null());
    EXPECT_TRUE(written["sha256"].is_null());
    // Its name is known, but no recording is kept under it.
    EXPECT_TRUE(written["recording"].is_null());

    const auto read = written.get<study::TrialSidecar>();
    EXPECT_FALSE(read.wallSeconds);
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
    EXPECT_EQ(read.wallSeconds, 12.5);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.records, 41);
    EXPECT_EQ(read.sha256, "ab12");
    EXPECT_EQ(read.recording, "R0000002.TRJ");
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(read.attempt, 1);
    EXPECT_EQ(read.position, 3);
    EXPECT_EQ(read.endTime, "2024-05-06T07:08:21.500Z");
    EXPECT_EQ(read.endReason, study::EndReason::timeLimit);
    EXPECT_EQ(read.recordingStart, study::RecordingStart::trial);
    EXPECT_EQ(read.secondsBeforeRecording, 0.0);
    EXPECT_EQ(read.instructionsSeconds, 4.25);
    EXPECT_EQ(read.timeLimitSeconds, 12.5);
    EXPECT_EQ(read.timeLimitTicks, 228);
    EXPECT_FALSE(read.keptRecords);
    EXPECT_FALSE(read.keptSeconds);
    EXPECT_FALSE(read.shownSeconds);
    EXPECT_FALSE(read.shownRecords);
    EXPECT_EQ(read.vars, (std::map<std::string, std::string>{{"contrast", "high"}, {"size", "2"}}));
    EXPECT_EQ(read.group, "B");
    EXPECT_EQ(read.participantInfo, (study::ParticipantAnswers{{"age", {31}}}));
    // An earlier runner kept the answer as text, which is read as it is.
    json asText = json::parse(finishedText);
    asText["participant_info"]["age"] = "31";
    EXPECT_EQ(asText.get<study::TrialSidecar>().participantInfo, (study::ParticipantAnswers{{"age", {"31"}}}));
    EXPECT_EQ(read.online, "");

    json online = json::parse(finishedText);
    online["online"] = {{"user_agent", "Firefox"}, {"window", {{"width", 800}, {"height", 600}}}};
    const auto withOnline = online.get<study::TrialSidecar>();
    EXPECT_EQ(json(withOnline)["online"], online["online"]);
}

TEST(Sidecar, AnOlderSidecarIsReadWithTheLaterKeysUnknown) {
    const auto read = json::parse(olderText).get<study::TrialSidecar>();
    EXPECT_EQ(read.trial, 2);
    EXPECT_EQ(read.startTime, "2024-05-06T07:08:09Z");
    EXPECT_TRUE(read.complete);
    // Its duration_seconds was the runner's wall time.
    EXPECT_EQ(read.wallSeconds, 12.5);
    EXPECT_FALSE(read.timeLimitTicks);
    EXPECT_EQ(read.attempt, 0);
    EXPECT_EQ(read.position, 0);
    EXPECT_FALSE(read.endTime);
    EXPECT_FALSE(read.endReason);
    // The participant pressed R in every trial of the runner that wrote it.
    EXPECT_EQ(read.recordingStart, study::RecordingStart::participant);
    EXPECT_FALSE(read.secondsBeforeRecording);
    EXPECT_FALSE(read.instructionsSeconds);
    EXPECT_TRUE(read.vars.empty());
    EXPECT_FALSE(read.group);
    EXPECT_TRUE(read.participantInfo.empty());
}

TEST(Sidecar, EveryEndReasonIsWrittenByItsNameAndReadBack) {
    // The last column is what endsComplete must answer: true for the participant's own ending and
    // for the time limit, false for the other six.
    const struct {
        study::EndReason reason;
        const char* name;
        bool complete;
    } cases[] = {
        {study::EndReason::participant, "participant", true},
        {study::EndReason::timeLimit, "time_limit", true},
        {study::EndReason::byOperator, "operator", false},
        {study::EndReason::viewerFailed, "viewer_failed", false},
        {study::EndReason::crashed, "crashed", false},
        {study::EndReason::killed, "killed", false},
        {study::EndReason::switchedOff, "switched_off", false},
        {study::EndReason::interrupted, "interrupted", false},
    };
    for (const auto& c : cases) {
        // complete stays true in each copy, even for reasons such as "crashed" that do not end a
        // trial complete. Neither writing nor reading refuses that pairing; endsComplete judges by
        // the reason alone.
        study::TrialSidecar trial = finishedTrial();
        trial.endReason = c.reason;
        const json written = trial;
        EXPECT_EQ(written["end_reason"], c.name);
        EXPECT_EQ(written.get<study::TrialSidecar>().endReason, c.reason) << c.name;
        EXPECT_EQ(study::endsComplete(c.reason), c.complete) << c.name;
    }
    // A trial without an end yet: reason and time are both written as null, and the reason is read
    // back as empty.
    study::TrialSidecar pending = finishedTrial();
    pending.endReason.reset();
    pending.endTime.reset();
    const json written = pending;
    EXPECT_TRUE(written["end_reason"].is_null());
    EXPECT_TRUE(written["end_time"].is_null());
    EXPECT_FALSE(written.get<study::TrialSidecar>().endReason);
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
        {"an unknown end reason", "end_reason", "bored", "\"bored\" is no end reason"},
        {"an unknown recording start", "recording_start", "later", "\"later\" is no recording start"},
        {"vars a text", "vars", "high", "[json.exception.type_error.302] type must be object, but is string"},
        {"attempt as text", "attempt", "1", "[json.exception.type_error.302] type must be number, but is string"},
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
        } catch (const tool::InputError& error) {  // a name it does not know
            EXPECT_STREQ(error.what(), c.message) << c.change;
        }
    }
}

// Recordings read by the analysis loader beside sidecars written by hand.
class HandWrittenSidecars : public ::testing::Test {
protected:
    // Writes a recording of two records with the sidecar beside it, named by adding ".json" to the
    // recording's full name, and loads the recording. A second call in the same test overwrites
    // both files.
    analysis::Recording load(const std::string& sidecar, const analysis::GeometryOptions& options = {}) {
        // Tests rely on there being two records: a sidecar that says "records": 2 agrees with the
        // file, and one that says 3 does not.
        testing_support::writeBytes(dir / "REC.TRJ", testing_support::encodeRecords({{0, 0, 0, 0}, {1, 0, 0, 5}}));
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before loadRecording opens it.
        std::ofstream(dir / "REC.TRJ.json") << sidecar;
        return analysis::loadRecording(dir / "REC.TRJ", options);
    }

    // GoogleTest builds a new fixture object for each test, so no files pass from one test to
    // another.
    TempDir dir;
};

TEST_F(HandWrittenSidecars, OnlyTheKeysGivenAreTaken) {
    analysis::GeometryOptions options;
    // Stands in for whatever the sidecar leaves out. The sidecar's width of 256 wins over the 100
    // here, while its missing height and y and its null x leave 60, 2 and 1 from this option.
    options.viewport = "100x60+1+2";
    // "options" is a text where the runner writes an array; the loader does not read that key, so
    // it causes no problem.
    const auto recording = load(R"({"tile_size": {"width": 320, "height": 200}, "viewport": {"width": 256, "x": null},
                                    "options": "not read", "records": 2})",
                                options);
    ASSERT_TRUE(recording.usable);
    // The streamed part is evaluated only when the expectation fails, that is, when problems has a
    // front() to describe.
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

TEST_F(HandWrittenSidecars, TheTrialsKeysAreTakenWhenGiven) {
    const auto given = load(R"({"participant": "P3", "trial": 4, "attempt": 2, "position": 1, "mode": "replay",
                                "complete": false, "end_reason": "operator", "recording_start": "trial",
                                "vars": {"contrast": "low"}, "group": "A"})");
    ASSERT_TRUE(given.sidecar) << analysis::describe(given.problems.front());
    const study::FoundSidecar& found = *given.sidecar;
    // given yields an optional that is empty when the sidecar lacks the key. endReason and group
    // are optional already, and vars is a map, so they are read directly.
    EXPECT_EQ(found.given(found.trial.participant), "P3");
    EXPECT_EQ(found.given(found.trial.trial), 4);
    EXPECT_EQ(found.given(found.trial.attempt), 2);
    EXPECT_EQ(found.given(found.trial.position), 1);
    EXPECT_EQ(found.given(found.trial.mode), study::TrialMode::replay);
    EXPECT_EQ(found.given(found.trial.complete), false);
    EXPECT_EQ(found.trial.endReason, study::EndReason::byOperator);
    EXPECT_EQ(found.given(found.trial.recordingStart), study::RecordingStart::trial);
    EXPECT_EQ(found.trial.vars, (std::map<std::string, std::string>{{"contrast", "low"}}));
    EXPECT_EQ(found.trial.group, "A");

    // An empty object is a sidecar in its own right: it is found and used, with nothing given.
    const auto bare = load("{}");
    ASSERT_TRUE(bare.sidecar);
    EXPECT_FALSE(bare.sidecar->given(bare.sidecar->trial.trial));
    // Reading the older sidecar shows that recordingStart has a default, so the field alone cannot
    // tell whether the key was there.
    EXPECT_FALSE(bare.sidecar->given(bare.sidecar->trial.recordingStart));
    EXPECT_FALSE(bare.sidecar->trial.endReason);
}

TEST_F(HandWrittenSidecars, TheDataSetAndScreenAreTakenFromWhereTheSidecarIs) {
    testing_support::writePatternDataSet(dir / "SETS" / "RINGS", 160, 100);
    analysis::GeometryOptions options;
    // The folder in which the name "RINGS" is looked up.
    options.dataRoot = dir / "SETS";
    const auto recording = load(R"({"data_set": "RINGS", "screen": "R1.png"})", options);
    ASSERT_TRUE(recording.usable);
    EXPECT_EQ(recording.dataSet, dir / "SETS" / "RINGS");
    // The sidecar gives no tile_size, so the width comes from the data set, written above as 160
    // by 100.
    EXPECT_EQ(recording.geometry.tileWidth, 160);
    ASSERT_TRUE(recording.sidecar && recording.sidecar->screen);
    // A relative screen name is joined to the folder of the sidecar, not to the working directory.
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
        {R"({"trial": "2"})", R"("trial" is not a whole number)"},
        {R"({"attempt": 0})", R"("attempt" 0 is not within 1 to 2147483647)"},
        {R"({"mode": "watch"})", R"("mode" "watch" is not known)"},
        {R"({"complete": "yes"})", R"("complete" is not true or false)"},
        {R"({"end_reason": "bored"})", R"("end_reason" "bored" is not known)"},
        {R"({"recording_start": 1})", R"("recording_start" is not a text)"},
        {R"({"vars": ["a"]})", R"("vars" is not an object)"},
        {R"({"vars": {"size": 2}})", R"("vars.size" is not a text)"},
        {R"({"group": 1})", R"("group" is not a text)"},
        // Of two faults, the first in the loader's order (the result
        // schema's) is named.
        {R"({"tile_size": 5, "data_set": 5})", R"("data_set" is not a text)"},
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
    // The file holds two records against the 3 claimed, and "00" cannot equal a digest of 64 hex
    // digits, so both checks must object.
    const auto recording = load(R"({"tile_size": {"width": 320, "height": 200}, "records": 3, "sha256": "00"})");
    // Both entries are indexed below, so a different count has to stop the test here. The record
    // count is reported before the digest.
    ASSERT_EQ(recording.problems.size(), 2u);
    EXPECT_NE(recording.problems[0].text.find("counts 3 records, the file holds 2"), std::string::npos);
    EXPECT_NE(recording.problems[1].text.find("gives another SHA-256 than the file's"), std::string::npos);
}

}  // namespace
