// A study cut off by killing the viewer, killing the runner or Ctrl+C, and
// resumed: no trial repeated, none lost, the partial recording kept.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "study_harness.h"

namespace study_test {
namespace {

using testing_support::readBytes;
using testing_support::waitForExit;

class StudyResume : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"ALPHA", "BETA", "GAMMA"}) s.addDataSet(name);
        s.writeScript("walk.txt", recordAndEnd);
        s.writeScript("long.txt", recordForever());
        s.writeStudy(trialText("ALPHA", "walk.txt") + trialText("BETA", "long.txt") + trialText("GAMMA", "walk.txt"));
    }

    // Starts the runner and waits until trial 2's viewer has written records.
    int startUntilTrialTwoRecords() {
        const int runner = s.start({"run", "study.toml", "--participant", "P1"});
        EXPECT_GT(runner, 0);
        EXPECT_TRUE(waitForFile(s.sets() / "BETA" / "R0000002.TRJ", 8));
        return runner;
    }

    // The resumed run ends trial 2 normally, then checks what each trial left.
    void resumeAndExpectEveryTrialOnce() {
        s.writeScript("long.txt", recordAndEnd);
        const RunResult resumed = s.run({"run", "study.toml", "--participant", "P1"});
        ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
        const std::vector<nlohmann::json> sidecars = s.sidecars("P1");
        ASSERT_EQ(sidecars.size(), 4u);
        const struct {
            int trial;
            bool complete;
        } expected[] = {{1, true}, {2, false}, {2, true}, {3, true}};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(sidecars[i].dump());
            EXPECT_EQ(sidecars[i]["trial"], expected[i].trial);
            EXPECT_EQ(sidecars[i]["complete"], expected[i].complete);
        }
        // The cut-off recording is kept under its own name.
        EXPECT_EQ(sidecars[1]["recording"], "R0000002.TRJ");
        const Bytes partial = readBytes(s.results() / "P1" / "R0000002.TRJ");
        EXPECT_GT(partial.size(), 0u);
        EXPECT_EQ(sidecars[1]["sha256"], sha256Hex(partial));
        EXPECT_EQ(s.csvLines().size(), 5u);
    }

    StudyFolder s;
};

TEST_F(StudyResume, AfterTheViewerWasKilled) {
    const int runner = startUntilTrialTwoRecords();
    const int viewer = onlyChildOf(runner);
    ASSERT_GT(viewer, 0);
    ::kill(viewer, SIGKILL);
    EXPECT_EQ(waitForExit(runner), 1);
    const nlohmann::json cutOff = s.sidecar("P1", "R0000002");
    EXPECT_EQ(cutOff["complete"], false);
    EXPECT_TRUE(cutOff["status"].is_null());
    EXPECT_FALSE(std::filesystem::exists(s.results() / "P1" / "R0000003.json"));
    resumeAndExpectEveryTrialOnce();
}

TEST_F(StudyResume, AfterTheRunnerWasKilled) {
    const int runner = startUntilTrialTwoRecords();
    ::kill(runner, SIGKILL);
    EXPECT_EQ(waitForExit(runner), 128 + SIGKILL);
    EXPECT_TRUE(std::filesystem::exists(s.results() / "P1" / "R0000002.pending"));
    // The viewer it left ends on its own; the resumed runner waits for it.
    resumeAndExpectEveryTrialOnce();
    EXPECT_FALSE(std::filesystem::exists(s.results() / "P1" / "R0000002.pending"));
    // The runner never saw its viewer end: the trial was killed with it.
    EXPECT_EQ(s.sidecar("P1", "R0000002")["end_reason"], "killed");
    EXPECT_TRUE(s.sidecar("P1", "R0000002")["end_time"].is_null());
}

TEST_F(StudyResume, CtrlCEndsTheStudyAfterTheCurrentTrial) {
    const int runner = startUntilTrialTwoRecords();
    ::kill(runner, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int viewer = onlyChildOf(runner);
    EXPECT_GT(viewer, 0) << "the trial goes on after the first Ctrl+C";
    ::kill(runner, SIGINT);  // a second one asks the viewer to stop
    EXPECT_EQ(waitForExit(runner), 1);
    const nlohmann::json second = s.sidecar("P1", "R0000002");
    EXPECT_EQ(second["status"], 0);
    // The viewer ended as on Esc, but the operator cut the trial short.
    EXPECT_EQ(second["end_reason"], "operator");
    EXPECT_EQ(second["complete"], false);
    EXPECT_FALSE(std::filesystem::exists(s.results() / "P1" / "R0000003.json"));
    EXPECT_NE(s.folder.readFile("runner-errors.txt").find("stopping after this trial"), std::string::npos);
    resumeAndExpectEveryTrialOnce();
}

}  // namespace
}  // namespace study_test
