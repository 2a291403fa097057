// The runner's own files read back: a pending trial found at the start is
// finished into its sidecar and table row byte for byte, a pending file that
// is not the runner's is refused naming the key, and recording numbers go on
// from the results' own names only.
#include <gtest/gtest.h>

#include "study_harness.h"
#include "trajectory_bytes.h"

namespace study_test {
namespace {

using testing_support::readBytes;

// Sets up what a runner stopped between the viewer's end and the sidecar leaves behind: the
// recording still in the data set's folder and a record of the trial to be finished. Each test
// writes the pending file itself, so it can change the record first.
class PendingTrial : public ::testing::Test {
protected:
    void SetUp() override {
        s.addDataSet("ALPHA");
        s.writeScript("walk.txt", recordAndEnd);
        s.writeStudy(trialText("ALPHA", "walk.txt"));
        // Two records, while the pending record below says 0 and has no digest. The finished
        // sidecar must therefore take both facts from the recording and not copy them.
        recording = testing_support::encodeRecords({{0, 0, 0, 0}, {5, 6, 7, 8}});
        testing_support::writeBytes(s.sets() / "ALPHA" / "R0000007.TRJ", recording);
        // These are the keys the finished sidecar is built from. The last two, data_set_directory
        // and viewer_ended, serve only the finishing and must not turn up in the sidecar.
        pending = {
            {"participant", "P1"},
            {"trial", 1},
            {"data_set", "ALPHA"},
            {"data_set_number", 0},
            {"tile_size", {{"width", 320}, {"height", 200}}},
            {"viewport", {{"width", 200}, {"height", 160}, {"x", 8}, {"y", 20}}},
            {"options", {"T1", "T2", "T3", "T4", "-W200", "-H160", "-X8", "-Y20", "-SR0000007.TRJ"}},
            {"mode", "explore"},
            {"screen", "R0000007.png"},
            {"start_time", "2024-05-06T07:08:09Z"},
            {"duration_seconds", 3.25},
            {"status", 0},
            {"records", 0},
            {"sha256", nullptr},
            {"recording", "R0000007.TRJ"},
            {"complete", false},
            {"data_set_directory", std::filesystem::absolute(s.sets() / "ALPHA").string()},
            {"viewer_ended", true},
        };
        std::filesystem::create_directories(s.results() / "P1");
    }

    void writePending(const std::string& text) const { s.folder.writeFile("results/P1/R0000007.pending", text); }

    StudyFolder s;
    Bytes recording;
    nlohmann::json pending;
};

TEST_F(PendingTrial, IsFinishedIntoItsSidecarAndTableRow) {
    writePending(pending.dump(2));
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    EXPECT_EQ(readBytes(s.results() / "P1" / "R0000007.TRJ"), recording);
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "ALPHA" / "R0000007.TRJ"));
    EXPECT_FALSE(std::filesystem::exists(s.results() / "P1" / "R0000007.pending"));
    const std::string digest = sha256Hex(recording);
    EXPECT_EQ(s.folder.readFile("results/P1/R0000007.json"), R"({
  "attempt": 0,
  "complete": true,
  "completion_code": null,
  "data_set": "ALPHA",
  "data_set_number": 0,
  "end_reason": "participant",
  "end_time": null,
  "group": null,
  "instructions_seconds": null,
  "kept_records": null,
  "kept_seconds": null,
  "mode": "explore",
  "online": null,
  "options": [
    "T1",
    "T2",
    "T3",
    "T4",
    "-W200",
    "-H160",
    "-X8",
    "-Y20",
    "-SR0000007.TRJ"
  ],
  "participant": "P1",
  "participant_info": {},
  "position": 0,
  "recording": "R0000007.TRJ",
  "recording_start": "participant",
  "records": 2,
  "screen": "R0000007.png",
  "seconds_before_recording": null,
  "sha256": ")" + digest + R"(",
  "shown_records": null,
  "shown_seconds": null,
  "start_time": "2024-05-06T07:08:09Z",
  "status": 0,
  "tile_size": {
    "height": 200,
    "width": 320
  },
  "time_limit_seconds": null,
  "time_limit_ticks": null,
  "trial": 1,
  "vars": {},
  "viewport": {
    "height": 160,
    "width": 200,
    "x": 8,
    "y": 20
  },
  "wall_seconds": 3.25
}
)");
    EXPECT_EQ(s.folder.readFile("results/trials.csv"),
              "participant,trial,data_set,data_set_number,mode,start_time,wall_seconds,status,records,sha256,"
              "recording,complete,tile_width,tile_height,viewport_width,viewport_height,viewport_x,viewport_y,"
              "attempt,position,end_time,end_reason,recording_start,seconds_before_recording,instructions_seconds,"
              "time_limit_seconds,time_limit_ticks,shown_seconds,shown_records,kept_records,kept_seconds,group,"
              "completion_code\n"
              "P1,1,ALPHA,0,explore,2024-05-06T07:08:09Z,3.25,0,2," +
                  digest + ",R0000007.TRJ,true,320,200,200,160,8,20,0,0,,participant,participant,,,,,,,,,,\n");
}

// Each case spoils one key of a good record: left out, of the wrong shape or of the wrong type.
// The reasons are the JSON library's own messages, so a library release that words them otherwise
// fails this test with the runner unchanged.
TEST_F(PendingTrial, NotWrittenByTheRunnerIsRefusedNamingTheKey) {
    const struct {
        const char* key;
        nlohmann::json value;  // null: the key left out
        const char* reason;
    } cases[] = {
        {"trial", nullptr, "[json.exception.out_of_range.403] key 'trial' not found"},
        {"viewport", {1, 2}, "[json.exception.type_error.304] cannot use at() with array"},
        {"status", "0", "[json.exception.type_error.302] type must be number, but is string"},
        {"recording", 7, "[json.exception.type_error.302] type must be string, but is number"},
        {"viewer_ended", 1, "[json.exception.type_error.302] type must be boolean, but is number"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so one case's spoiled key does not carry over and hide the
        // next one's message.
        nlohmann::json changed = pending;
        if (c.value.is_null()) {
            changed.erase(c.key);
        } else {
            changed[c.key] = c.value;
        }
        writePending(changed.dump());
        const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
        EXPECT_EQ(run.exitCode, 1) << c.key;
        // The whole error output is compared, so the refusal must be this single line with nothing
        // before or after it.
        EXPECT_EQ(run.err, std::string("mosaic-study: results/P1/R0000007.pending: not a trial record this runner "
                                       "wrote (") +
                               c.reason + ")\n")
            << c.key;
        // A refused record must leave no sidecar, which would count as a trial's result and would
        // also change what the next case starts from.
        EXPECT_FALSE(std::filesystem::exists(s.results() / "P1" / "R0000007.json")) << c.key;
    }
}

TEST(RecordingNumbers, GoOnFromTheResultsNamesAndNothingElse) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    s.folder.makeDirectory("results/OTHER");
    s.folder.makeDirectory("results/P1");
    // Only the first name has the right form: R, seven digits and a known extension in its own
    // case. The others each miss it in one way, such as a lower-case extension, eight or six
    // digits, a letter among the digits, another first letter or something after the extension.
    // Most would give a far higher number if they were counted.
    for (const char* name : {"R0000041.png", "R9999999.trj", "R99999999.TRJ", "R999999.TRJ", "R99999x9.TRJ",
                             "S9999999.TRJ", "R9999999.TRJ.bak", "R9999999.jsonl", "R9999999_TRJ", "R9999999."}) {
        s.folder.writeFile(std::string("results/OTHER/") + name, "");
    }
    // Not a sidecar by its name, so never read as one.
    s.folder.writeFile("results/P1/R0000001.json~", "not JSON");
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // 41 + 1 = 42: a screen alone is enough to take a number, and numbers are shared by all
    // participants, as the 41 lies in OTHER's folder and the run is P1's.
    EXPECT_EQ(s.sidecar("P1", "R0000042")["recording"], "R0000042.TRJ");
    // The heading and the one trial just run; the empty files in OTHER add no rows.
    EXPECT_EQ(s.csvLines().size(), 2u);
}

}  // namespace
}  // namespace study_test
