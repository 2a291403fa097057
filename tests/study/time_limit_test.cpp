// A trial's time limit counts the viewer's own clock, the emulated PC's
// ticks, on the virtual clock as on the real one: an explored trial's
// recording ends at the limit, and a replay ends there whatever the gaps
// between its records, complete at its first attempt. A replay stopped by a
// stop request while it waits for a record far off is complete too.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "study_harness.h"
#include "trajectory_bytes.h"

namespace study_test {
namespace {

using testing_support::decodeRecords;
using testing_support::encodeRecords;
using testing_support::readBytes;
using testing_support::Record;
using testing_support::waitForExit;

std::string replayTrial(const std::string& more = "") {
    return "[[trial]]\ndata_set = \"ALPHA\"\nmode = \"replay\"\nreplay = \"path.trj\"\n" + more + "\n";
}

// One record a tick for 200 ticks.
std::vector<Record> steadyPath() {
    std::vector<Record> path;
    path.reserve(200);
    for (int tick = 0; tick < 200; ++tick) path.push_back({tick, 0, 0, tick});
    return path;
}

TEST(TimeLimit, EndsTheTrialAtTheLimitOnTheViewersClock) {
    const struct {
        const char* what;
        const char* clock;
        const char* limit;
        std::vector<Record> path;  // empty: explore on recordForever
        // The last record kept: explored, the final one written at the Esc;
        // replayed, the last one shown.
        int lastFrom;
        int lastTo;
        std::size_t shown;  // replays only
    } cases[] = {
        // 3 s is 55 ticks: the Esc comes at tick 55, the final record with it.
        {"explore, virtual clock", "virtual", "3", {}, 55, 56, 0},
        {"explore, real clock", "real", "1", {}, 19, 21, 0},
        // Waiting for the record of tick 546 the replay cannot read the Esc;
        // it is switched off a second later and has lost nothing.
        {"replay with a gap, virtual clock",
         "virtual",
         "3",
         {{0, 0, 0, 0}, {20, 0, 0, 36}, {40, 0, 0, 546}},
         36,
         36,
         2},
        {"replay with a gap, real clock", "real", "1", {{0, 0, 0, 0}, {20, 0, 0, 10}, {40, 0, 0, 546}}, 10, 10, 2},
        // Without gaps it reads the Esc at the next record and ends then.
        {"replay without gaps", "virtual", "3", steadyPath(), 55, 58, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StudyFolder s;
        s.addDataSet("ALPHA");
        s.environment = {{"MOSAIC_CLOCK", c.clock}};
        const std::string limit = std::string("time_limit_seconds = ") + c.limit;
        if (c.path.empty()) {
            s.writeScript("walk.txt", recordForever());
            s.writeStudy(trialText("ALPHA", "walk.txt", limit));
        } else {
            testing_support::writeBytes(s.folder / "path.trj", encodeRecords(c.path));
            s.writeStudy(replayTrial(limit));
        }
        const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

        const nlohmann::json sidecar = s.sidecar("P1", "R0000001");
        EXPECT_EQ(sidecar["end_reason"], "time_limit");
        EXPECT_EQ(sidecar["complete"], true);
        EXPECT_EQ(sidecar["attempt"], 1);
        const std::vector<Record> kept = decodeRecords(readBytes(s.results() / "P1" / "R0000001.TRJ"));
        ASSERT_FALSE(kept.empty());
        EXPECT_GE(kept.back().ticks, c.lastFrom);
        EXPECT_LE(kept.back().ticks, c.lastTo);
        if (c.shown > 0) {
            EXPECT_EQ(sidecar["shown_records"], c.shown);
            EXPECT_EQ(kept.size(), c.shown);
        }
        // Complete at once: a resume has nothing to repeat.
        const RunResult resumed = s.run({"run", "study.toml", "--participant", "P1"});
        EXPECT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
        EXPECT_EQ(s.sidecars("P1").size(), 1u);
    }
}

TEST(TimeLimit, ReplayStoppedWhileItWaitsForARecordFarOffIsComplete) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.environment = {{"MOSAIC_CLOCK", "real"}};
    testing_support::writeBytes(s.folder / "path.trj", encodeRecords({{0, 0, 0, 0}, {20, 0, 0, 546}}));
    s.writeStudy(replayTrial());
    const int runner = s.start({"run", "study.toml", "--participant", "P1"});
    ASSERT_GT(runner, 0);
    // The path is put in the data set just before the trial's viewer starts,
    // after the check's count of data sets has ended.
    ASSERT_TRUE(waitForFile(s.sets() / "ALPHA" / "R0000001.TRJ", 16));
    int viewer = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (viewer == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        viewer = onlyChildOf(runner);
    }
    ASSERT_GT(viewer, 0);
    // As the window's close or Ctrl+C in it would ask, once it is replaying.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ::kill(viewer, SIGINT);
    EXPECT_EQ(waitForExit(runner), 0);
    const nlohmann::json sidecar = s.sidecar("P1", "R0000001");
    EXPECT_EQ(sidecar["end_reason"], "participant");
    EXPECT_EQ(sidecar["complete"], true);
    EXPECT_EQ(sidecar["shown_records"], 1);
}

TEST(TimeLimit, StopTickOfTheRunnersEnvironmentNeverReachesATrialWithoutALimit) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.environment = {{"MOSAIC_STOP_TICKS", "5"}};
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(s.sidecar("P1", "R0000001")["end_reason"], "participant");
    const std::vector<Record> kept = decodeRecords(readBytes(s.results() / "P1" / "R0000001.TRJ"));
    ASSERT_FALSE(kept.empty());
    EXPECT_GE(kept.back().ticks, 60) << "the script's Esc at tick 60 ended it";
}

}  // namespace
}  // namespace study_test
