// The screen a trial starts on says NOT RECORDING when the participant starts
// recording with R, and shows as ever when the viewer records from the start.
#include <gtest/gtest.h>

#include <algorithm>

#include "study_harness.h"

namespace study_test {
namespace {

TEST(RecordingLabel, NotRecordingIsOnTheScreenOnlyWhenTheParticipantStartsRecording) {
    struct Case {
        const char* setting;
        bool labelled;
    };
    for (const Case& c :
         {Case{"", false}, Case{"record = \"trial\"\n", false}, Case{"record = \"participant\"\n", true}}) {
        StudyFolder s;
        s.addDataSet("ALPHA");
        s.writeScript("walk.txt", recordAndEnd);
        s.folder.writeFile("study.toml", std::string("data = \"sets\"\ninstructions = \"Look around.\"\n") + c.setting +
                                             trialText("ALPHA", "walk.txt"));
        const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
        ASSERT_EQ(run.exitCode, 0) << c.setting << run.err;
        const testing_support::IndexedImage screen =
            testing_support::readIndexedPng(s.results() / "P1" / "R0000001.png");
        // The label's red that stays when recording starts, and the red that the swap at R hides.
        const auto count = [&screen](std::uint8_t entry) {
            return std::count(screen.pixels.begin(), screen.pixels.end(), entry);
        };
        EXPECT_EQ(count(13) > 0 && count(12) > 0, c.labelled) << c.setting;
    }
}

}  // namespace
}  // namespace study_test
