// trials.csv through the runner: each trial's attempt, place, end, recording
// start, time limit, group, the participant's answers and the trial's
// condition variables in columns of their own; and a results folder of an
// earlier runner, whose sidecars lack these keys, read, resumed and tabled.
#include <gtest/gtest.h>
#include <signal.h>

#include "study_harness.h"

namespace study_test {
namespace {

// A table row's fields by column name: the runner's fields hold no commas
// here.
std::map<std::string, std::string> rowOf(const std::vector<std::string>& table, std::size_t row) {
    const std::vector<std::string> names = csvFields(table.at(0));
    // Row 0 is the heading, so trials start at row 1. A row the table lacks makes at throw, which
    // fails the test.
    const std::vector<std::string> values = csvFields(table.at(row));
    std::map<std::string, std::string> fields;
    // Stops at the shorter of the two lines, so a row cut short lacks its last names and the
    // caller's at throws instead of reading an empty value.
    for (std::size_t k = 0; k < names.size() && k < values.size(); ++k) fields[names[k]] = values[k];
    return fields;
}

TEST(TrialTable, GivesEachTrialsFactsInColumnsOfTheirOwn) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.addDataSet("BETA");
    s.writeScript("walk.txt", recordAndEnd);
    s.folder.writeFile("study.toml",
                       "data = \"sets\"\nrecord = \"participant\"\ngroups = [\"A\", \"B\"]\n"
                       "group_assignment = \"given\"\n"
                       "[[participant.field]]\nname = \"age\"\ntype = \"integer\"\n" +
                           trialText("ALPHA", "walk.txt", "time_limit_seconds = 30\nvars = { contrast = \"high\" }") +
                           trialText("BETA", "walk.txt", "vars = { size = 2 }"));
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1", "--group", "B", "--info", "age=34"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::vector<std::string> table = s.csvLines();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_TRUE(
        table[0].starts_with("participant,trial,data_set,data_set_number,mode,start_time,wall_seconds,"
                             "status,records,sha256,recording,complete,tile_width,tile_height,"
                             "viewport_width,viewport_height,viewport_x,viewport_y,attempt,position,"
                             "end_time,end_reason,recording_start,seconds_before_recording,"
                             "instructions_seconds,time_limit_seconds,time_limit_ticks,shown_seconds,shown_records,"
                             "kept_records,kept_seconds,group,completion_code,participant_age,contrast,size"))
        << table[0];
    const std::map<std::string, std::string> first = rowOf(table, 1);
    EXPECT_EQ(first.at("trial"), "1");
    EXPECT_EQ(first.at("attempt"), "1");
    EXPECT_EQ(first.at("position"), "1");
    EXPECT_EQ(first.at("end_reason"), "participant");
    EXPECT_EQ(first.at("recording_start"), "participant");
    EXPECT_EQ(first.at("seconds_before_recording"), "0.0");
    EXPECT_EQ(first.at("instructions_seconds"), "0.0");
    EXPECT_EQ(first.at("time_limit_seconds"), "30.0");
    // 30 s is 546.2 of the viewer's ticks: the limit's Esc comes at the 547th.
    EXPECT_EQ(first.at("time_limit_ticks"), "547");
    EXPECT_EQ(first.at("kept_records"), "") << "it ended normally";
    EXPECT_EQ(first.at("group"), "B");
    EXPECT_EQ(first.at("participant_age"), "34");
    EXPECT_EQ(first.at("contrast"), "high");
    EXPECT_EQ(first.at("size"), "");
    EXPECT_EQ(first.at("start_time").size(), 24u) << "to the millisecond";
    EXPECT_EQ(first.at("end_time").size(), 24u);
    const std::map<std::string, std::string> second = rowOf(table, 2);
    EXPECT_EQ(second.at("position"), "2");
    EXPECT_EQ(second.at("time_limit_seconds"), "");
    EXPECT_EQ(second.at("contrast"), "");
    EXPECT_EQ(second.at("size"), "2");
    EXPECT_EQ(s.sidecar("P1", "R0000002")["vars"], (nlohmann::json{{"size", "2"}}));
    EXPECT_EQ(s.sidecar("P1", "R0000002")["participant_info"], (nlohmann::json{{"age", 34}}));
}

TEST(TrialTable, AnEarlierRunnersResultsAreReadResumedAndTabled) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.addDataSet("BETA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt") + trialText("BETA", "walk.txt"));
    s.folder.makeDirectory("results/P1");
    // Trial 1 kept complete by a runner before attempts, end reasons and
    // conditions, its table without their columns.
    s.folder.writeFile("results/P1/R0000001.json", R"({"complete": true, "data_set": "ALPHA", "data_set_number": 0,
      "duration_seconds": 2.5, "mode": "explore", "options": ["T1", "T2", "T3", "T4", "-SR0000001.TRJ"],
      "participant": "P1", "recording": null, "records": 0, "screen": "R0000001.png", "sha256": null,
      "start_time": "2024-05-06T07:08:09Z", "status": 0, "tile_size": {"height": 200, "width": 320},
      "trial": 1, "viewport": {"height": 160, "width": 200, "x": 8, "y": 20}})");
    s.folder.writeFile("results/trials.csv", "participant,trial\nP1,1\n");

    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<nlohmann::json> sidecars = s.sidecars("P1");
    ASSERT_EQ(sidecars.size(), 2u) << "trial 1 is not run again";
    EXPECT_EQ(sidecars[1]["trial"], 2);
    EXPECT_EQ(sidecars[1]["attempt"], 1);
    const std::vector<std::string> table = s.csvLines();
    ASSERT_EQ(table.size(), 3u);
    const std::map<std::string, std::string> earlier = rowOf(table, 1);
    EXPECT_EQ(earlier.at("start_time"), "2024-05-06T07:08:09Z");
    EXPECT_EQ(earlier.at("complete"), "true");
    EXPECT_EQ(earlier.at("end_reason"), "");
    EXPECT_EQ(earlier.at("end_time"), "");
    EXPECT_EQ(earlier.at("recording_start"), "participant");
    EXPECT_EQ(earlier.at("wall_seconds"), "2.5") << "its duration_seconds was the wall time";
    EXPECT_EQ(rowOf(table, 2).at("trial"), "2");
}

// Output to a file is usually held back until a buffer fills or the program ends. The log is read
// while the runner still lives, so the test passes only if the line has already been written out.
TEST(RunnerLog, FillsLineByLineWhileTheStudyRuns) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordForever());
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    const std::filesystem::path log = s.folder / "log.txt";
    const int runner = s.start({"run", "study.toml", "--participant", "P1"}, log);
    // Must hold before the kill below: a pid of 0 or -1 there would signal a whole group of
    // processes, the test's own among them.
    ASSERT_GT(runner, 0);
    // Bytes in the recording show that the viewer has started and is recording, so the log is not
    // read too early.
    ASSERT_TRUE(waitForFile(s.sets() / "ALPHA" / "R0000001.TRJ", 8));
    // The viewer is still recording, and the log already says which trial runs.
    EXPECT_GT(onlyChildOf(runner), 0);
    EXPECT_NE(s.folder.readFile("log.txt").find("trial 1 (1 of 1): data set ALPHA"), std::string::npos)
        << s.folder.readFile("log.txt");
    ::kill(runner, SIGTERM);
    // The runner is expected to catch the signal and end with 1. Waiting for it also keeps the
    // study folder in place until the runner has finished with it.
    EXPECT_EQ(testing_support::waitForExit(runner), 1);
}

}  // namespace
}  // namespace study_test
