// When the recording starts: from the trial's first turn with record =
// "trial", as a participant's R at once would start it, or at the
// participant's R, whose time the sidecar gives in the recording's own ticks.
#include <gtest/gtest.h>

#include <cmath>

#include "study_harness.h"
#include "trajectory_bytes.h"

namespace study_test {
namespace {

using testing_support::decodeRecords;
using testing_support::readBytes;

// The pan to and fro, without an R of its own.
constexpr const char* panAndEnd = "0 mouse 250 160\n40 mouse 160 100\n60 key 0x1B\n";

TEST(RecordingStart, FromTheTrialsStartTheFirstRecordIsTheFirstTurnAsWithAnRPressedAtOnce) {
    StudyFolder fromStart;
    fromStart.addDataSet("ALPHA");
    fromStart.writeScript("pan.txt", panAndEnd);
    fromStart.writeStudy("record = \"trial\"\n" + trialText("ALPHA", "pan.txt"));
    ASSERT_EQ(fromStart.run({"run", "study.toml", "--participant", "P1"}).exitCode, 0);

    StudyFolder onR;
    onR.addDataSet("ALPHA");
    onR.writeScript("pan.txt", std::string("0 key r\n") + panAndEnd);
    onR.writeStudy("record = \"participant\"\n" + trialText("ALPHA", "pan.txt"));
    ASSERT_EQ(onR.run({"run", "study.toml", "--participant", "P1"}).exitCode, 0);

    const Bytes recorded = readBytes(fromStart.results() / "P1" / "R0000001.TRJ");
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(decodeRecords(recorded).front().ticks, 0);
    EXPECT_EQ(recorded, readBytes(onR.results() / "P1" / "R0000001.TRJ"));

    const nlohmann::json trialStart = fromStart.sidecar("P1", "R0000001");
    EXPECT_EQ(trialStart["recording_start"], "trial");
    EXPECT_EQ(trialStart["seconds_before_recording"], 0.0);
    const nlohmann::json participantStart = onR.sidecar("P1", "R0000001");
    EXPECT_EQ(participantStart["recording_start"], "participant");
    EXPECT_EQ(participantStart["seconds_before_recording"], 0.0);
}

TEST(RecordingStart, ThePauseBeforeTheParticipantsRIsMeasuredInTheMachinesTicks) {
    const struct {
        const char* script;
        nlohmann::json seconds;
    } cases[] = {
        // 40 ticks of 65,536 / 1,193,182 s.
        {"0 mouse 250 160\n40 key r\n60 key 0x1B\n", std::round(40 * 65536.0 / 1193182 * 1000) / 1000},
        {"0 mouse 250 160\n300 key R\n310 key 0x1B\n", std::round(300 * 65536.0 / 1193182 * 1000) / 1000},
        // Never pressed: nothing recorded, nothing to measure.
        {"0 mouse 250 160\n60 key 0x1B\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        StudyFolder s;
        s.addDataSet("ALPHA");
        s.writeScript("late.txt", c.script);
        s.writeStudy("record = \"participant\"\n" + trialText("ALPHA", "late.txt"));
        const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(s.sidecar("P1", "R0000001")["seconds_before_recording"], c.seconds);
    }
}

}  // namespace
}  // namespace study_test
