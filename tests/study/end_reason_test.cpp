// Every way a trial ends, reached through the real runner and viewer: the
// reason written to the sidecar and table, whether the trial is complete,
// the recording kept either way, and a resumed run that repeats exactly the
// trials that are not complete.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "study_harness.h"

namespace study_test {
namespace {

using testing_support::readBytes;
using testing_support::waitForExit;

// The runner started on a trial that records until something ends it.
struct Started {
    int runner = 0;
    int viewer = 0;
};

// Starts the runner and waits until its viewer has written records.
Started startRecording(const StudyFolder& s) {
    Started started;
    started.runner = s.start({"run", "study.toml", "--participant", "P1"});
    EXPECT_GT(started.runner, 0);
    EXPECT_TRUE(waitForFile(s.sets() / "ALPHA" / "R0000001.TRJ", 8));
    started.viewer = onlyChildOf(started.runner);
    EXPECT_GT(started.viewer, 0);
    return started;
}

TEST(EndReasons, EachIsWrittenWithWhetherTheTrialIsCompleteAndAResumeRepeatsOnlyIncompleteOnes) {
    const struct {
        const char* reason;
        bool complete;
        const char* studyKeys;
        std::map<std::string, std::string> environment;
        // Ends the trial of a started runner; none: the run ends on its own.
        std::function<void(const Started&)> end;
        bool recorded;
    } cases[] = {
        {"participant", true, "", {}, {}, true},
        {"time_limit", true, "time_limit_seconds = 1\n", {}, {}, true},
        {"operator",
         false,
         "",
         {},
         [](const Started& started) {
             ::kill(started.runner, SIGINT);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             ::kill(started.runner, SIGINT);
         },
         true},
        {"operator", false, "", {}, [](const Started& started) { ::kill(started.runner, SIGTERM); }, true},
        // No mouse driver: the viewer ends at once with status 5.
        {"viewer_failed", false, "", {{"MOSAIC_MOUSE", "absent"}}, {}, false},
        {"killed", false, "", {}, [](const Started& started) { ::kill(started.viewer, SIGKILL); }, true},
        // SIGABRT, not SIGSEGV: under AddressSanitizer the viewer takes SIGSEGV
        // itself and exits with a status, as a crash it reports.
        {"crashed", false, "", {}, [](const Started& started) { ::kill(started.viewer, SIGABRT); }, true},
        {"switched_off", false, "", {{"MOSAIC_MAX_TICKS", "300"}}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        StudyFolder s;
        s.addDataSet("ALPHA");
        s.writeScript("walk.txt", c.reason == std::string("participant") ? recordAndEnd : recordForever());
        s.writeStudy(std::string(c.studyKeys) + trialText("ALPHA", "walk.txt"));
        s.environment = c.environment;

        int exitCode = 0;
        if (c.end) {
            const Started started = startRecording(s);
            c.end(started);
            exitCode = waitForExit(started.runner);
        } else {
            const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
            exitCode = run.exitCode;
        }
        EXPECT_EQ(exitCode, c.complete ? 0 : 1);
        const nlohmann::json sidecar = s.sidecar("P1", "R0000001");
        EXPECT_EQ(sidecar["end_reason"], c.reason);
        EXPECT_EQ(sidecar["complete"], c.complete);
        EXPECT_EQ(sidecar["attempt"], 1);
        EXPECT_EQ(sidecar["position"], 1);
        EXPECT_TRUE(sidecar["end_time"].is_string());
        EXPECT_GE(sidecar["end_time"].get<std::string>(), sidecar["start_time"].get<std::string>());
        EXPECT_FALSE(std::filesystem::exists(s.sets() / "ALPHA" / "R0000001.TRJ")) << "moved out of the data set";
        Bytes kept;
        if (c.recorded) {
            kept = readBytes(s.results() / "P1" / "R0000001.TRJ");
            EXPECT_GT(kept.size(), 0u);
            EXPECT_EQ(sidecar["sha256"], sha256Hex(kept));
        }
        // A trial that did not end normally says what it kept, as the
        // recording's own length: its whole records, and its last record's
        // time (the recordings here are shorter than the 16-bit clock).
        if (c.complete) {
            EXPECT_TRUE(sidecar["kept_records"].is_null());
            EXPECT_TRUE(sidecar["kept_seconds"].is_null());
        } else {
            const std::size_t records = kept.size() / 8;
            EXPECT_EQ(sidecar["kept_records"], records);
            EXPECT_EQ(sidecar["kept_records"], sidecar["records"]);
            const int lastTick = records == 0 ? 0 : kept[records * 8 - 2] | kept[records * 8 - 1] << 8;
            EXPECT_DOUBLE_EQ(sidecar["kept_seconds"].get<double>(), lastTick * 65536.0 / 1193182.0);
        }
        const std::vector<std::string> table = s.csvLines();
        ASSERT_EQ(table.size(), 2u);
        EXPECT_NE(table[1].find(std::string(",") + c.reason + ","), std::string::npos) << table[1];

        // Resumed with nothing in the way: an incomplete trial is run again as
        // its second attempt, a complete one never.
        s.environment.clear();
        s.writeScript("walk.txt", recordAndEnd);
        const RunResult resumed = s.run({"run", "study.toml", "--participant", "P1"});
        EXPECT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
        const std::vector<nlohmann::json> sidecars = s.sidecars("P1");
        ASSERT_EQ(sidecars.size(), c.complete ? 1u : 2u);
        if (!c.complete) {
            EXPECT_EQ(sidecars[1]["attempt"], 2);
            EXPECT_EQ(sidecars[1]["end_reason"], "participant");
            EXPECT_EQ(sidecars[1]["complete"], true);
        }
    }
}

}  // namespace
}  // namespace study_test
