// What keeps a study's results whole around the runner: one runner per
// participant, a results folder outside the data folder, a resume from
// another working directory, and output read by a program that stops
// reading.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "study_harness.h"

namespace study_test {
namespace {

using testing_support::waitForExit;

std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST(RunnerGuard, ASecondRunnerOnAParticipantWhoIsRunningIsRefusedInAnyCase) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("long.txt", recordForever());
    s.writeStudy(trialText("ALPHA", "long.txt"));
    // Another data folder, as a second station would have.
    testing_support::writePatternDataSet(s.folder / "sets-b" / "ALPHA");
    s.folder.writeFile("b.toml",
                       "data = \"sets-b\"\ninstructions = \"Look around.\"\n" + trialText("ALPHA", "long.txt"));
    const int runner = s.start({"run", "study.toml", "--participant", "P01"});
    ASSERT_GT(runner, 0);
    ASSERT_TRUE(waitForFile(s.sets() / "ALPHA" / "R0000001.TRJ", 8));
    for (const char* id : {"P01", "p01"}) {
        const RunResult second = s.run({"run", "b.toml", "--participant", id});
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.err, "mosaic-study: " + std::string(id) + " is running in the runner on host " + hostName() +
                                  ", process " + std::to_string(runner) +
                                  " (or in a viewer it started); nothing was run\n");
        EXPECT_FALSE(std::filesystem::exists(s.results() / id / "R0000002.pending")) << id;
    }
    const int viewer = onlyChildOf(runner);
    ::kill(runner, SIGKILL);
    if (viewer > 0) ::kill(viewer, SIGKILL);
    waitForExit(runner);
    // The lock of a process that has ended is taken over.
    s.writeScript("long.txt", recordAndEnd);
    const RunResult resumed = s.run({"run", "study.toml", "--participant", "p01"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    EXPECT_EQ(s.sidecars("P01").size(), 2u);
}

TEST(RunnerGuard, AResultsFolderThatIsOrIsInTheDataFolderIsRefusedByCheckAndRun) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"data = \"sets\"\nresults = \"sets\"\n", "the results folder sets is the data folder"},
        {"data = \".\"\nresults = \".\"\n", "the results folder . is the data folder"},
        {"data = \"sets\"\nresults = \"sets/results\"\n",
         "the results folder sets/results is inside the data folder sets"},
        {"data = \"sets\"\nresults = \"sets/../sets/deep/er\"\n",
         "the results folder sets/../sets/deep/er is inside the data folder sets"},
    };
    for (const auto& [keys, message] : cases) {
        SCOPED_TRACE(keys);
        StudyFolder s;
        s.addDataSet("ALPHA");
        testing_support::writePatternDataSet(s.folder / "ALPHA");
        s.writeScript("walk.txt", recordAndEnd);
        s.folder.writeFile("study.toml", keys + trialText("ALPHA", "walk.txt"));
        for (const char* command : {"check", "run"}) {
            std::vector<std::string> arguments = {command, "study.toml"};
            if (std::string(command) == "run") arguments.insert(arguments.end(), {"--participant", "P1"});
            const RunResult result = s.run(arguments);
            EXPECT_EQ(result.exitCode, 1) << command;
            EXPECT_EQ(result.err, "mosaic-study: study.toml: " + message +
                                      "; give \"results\" a folder outside it (not online: mosaic-serve does not "
                                      "refuse it)\n")
                << command;
        }
    }
    // Beside it is fine.
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.folder.writeFile("study.toml", "data = \"sets\"\nresults = \"sets-results\"\n" + trialText("ALPHA", "walk.txt"));
    EXPECT_EQ(s.run({"run", "study.toml", "--participant", "P1"}).exitCode, 0);
}

TEST(RunnerGuard, AResumeFromAnotherWorkingDirectoryFindsItsPendingTrial) {
    StudyFolder s;
    testing_support::writePatternDataSet(s.folder / "lab" / "sets" / "ALPHA");
    s.folder.writeFile("lab/long.txt", recordForever());
    s.folder.writeFile("lab/study.toml",
                       "data = \"sets\"\ninstructions = \"Look around.\"\n" + trialText("ALPHA", "long.txt"));
    const int runner = testing_support::startProgram(MOSAIC_STUDY_BINARY, s.folder / "lab",
                                                     {"run", "study.toml", "--participant", "P1"}, s.environment,
                                                     s.folder / "errors.txt", "/dev/null");
    ASSERT_GT(runner, 0);
    ASSERT_TRUE(waitForFile(s.folder / "lab" / "sets" / "ALPHA" / "R0000001.TRJ", 8));
    ::kill(runner, SIGKILL);
    waitForExit(runner);
    s.folder.writeFile("lab/long.txt", recordAndEnd);
    const RunResult resumed = s.run({"run", "lab/study.toml", "--participant", "P1"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    EXPECT_EQ(resumed.err.find("refused"), std::string::npos) << resumed.err;
    EXPECT_NE(resumed.out.find("trial 1 was cut off before it ended; kept as incomplete"), std::string::npos);
    const nlohmann::json cutOff = nlohmann::json::parse(s.folder.readFile("lab/results/P1/R0000001.json"));
    EXPECT_EQ(cutOff["complete"], false);
    EXPECT_GT(cutOff["records"].get<int>(), 0);
    EXPECT_FALSE(std::filesystem::exists(s.folder / "lab" / "sets" / "ALPHA" / "R0000001.TRJ"));
    const nlohmann::json again = nlohmann::json::parse(s.folder.readFile("lab/results/P1/R0000002.json"));
    EXPECT_EQ(again["attempt"], 2);
}

TEST(RunnerGuard, OutputReadByAProgramThatStopsReadingNeverStopsTheStudy) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt") + trialText("ALPHA", "walk.txt") + trialText("ALPHA", "walk.txt"));
    const RunResult piped = testing_support::runProgram(
        "/bin/bash", s.folder.path(),
        {"-c", "'" + std::string(MOSAIC_STUDY_BINARY) +
                   "' run study.toml --participant P1 | head -1; echo \"runner ${PIPESTATUS[0]}\" >&2"},
        s.environment);
    EXPECT_NE(piped.err.find("runner 0"), std::string::npos) << piped.err;
    const std::vector<nlohmann::json> sidecars = s.sidecars("P1");
    ASSERT_EQ(sidecars.size(), 3u);
    for (const nlohmann::json& sidecar : sidecars) EXPECT_EQ(sidecar["complete"], true);
    EXPECT_EQ(s.csvLines().size(), 4u);
}

}  // namespace
}  // namespace study_test
