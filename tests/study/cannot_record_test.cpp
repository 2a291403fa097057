// A trial whose recording the viewer cannot keep is never complete: a
// data-set directory the viewer cannot create the recording in stops the
// study before the trial (and check reports it), and a viewer that says it
// cannot record, or that a record could not be written, leaves the trial
// incomplete with the viewer's own status, its words passed on to the
// runner's standard error.
//
// Root writes in a directory of mode 555, so the permission case runs only
// for other users; the viewer's words are brought about in ways that hold for
// root too, by a viewer started through a wrapper script (--viewer): one that
// puts a directory where the recording is to be created, and one that runs
// the viewer under a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored), as a
// full file system would stop it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "study_harness.h"

namespace study_test {
namespace {

// Records for 700 ticks, over 5,000 bytes: past any stdio buffer and the
// limit below, so that writes fail while the viewer runs.
std::string recordLong() {
    std::string script = "0 key r\n";
    for (int tick = 0; tick < 700; tick += 20) {
        script += std::to_string(tick) + (tick % 40 ? " mouse 10 100\n" : " mouse 310 100\n");
    }
    return script + "700 key 0x1B\n";
}

class CannotRecord : public ::testing::Test {
protected:
    void SetUp() override {
        s.addDataSet("ALPHA");
        s.writeScript("walk.txt", recordAndEnd);
        s.writeScript("long.txt", recordLong());
    }

    // A viewer: a shell script in the study folder that runs build/mosaic
    // after the lines given.
    std::string writeViewer(const std::string& name, const std::string& lines) const {
        s.folder.writeFile(name, "#!/bin/sh\n" + lines + "\n");
        ::chmod(s.folder.at(name).c_str(), 0755);
        return s.folder.at(name);
    }

    // A viewer that finds the recording's name taken by a directory, made
    // once the runner has chosen the name and removed after the viewer's end.
    std::string blockedViewer() const {
        const std::string recording = "for a; do case $a in -S*) %s \"ALPHA/${a#-S}\";; esac; done\n";
        std::string lines = recording;
        lines.replace(lines.find("%s"), 2, "mkdir");
        lines += std::string(MOSAIC_BINARY) + " \"$@\"\nstatus=$?\n" + recording;
        lines.replace(lines.find("%s"), 2, "rmdir");
        return writeViewer("blocked-viewer.sh", lines + "exit $status");
    }

    // The one trial ran to the viewer's end with status 0 and counts as not
    // complete: the runner says why and passes the viewer's words on.
    void expectIncomplete(const RunResult& run, const std::string& viewerWords) const {
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("the viewer could not keep the recording, so the trial is not complete: " + viewerWords),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("trial 1 (ALPHA): NOT complete, status 0"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(viewerWords), std::string::npos) << run.err;
        const std::vector<nlohmann::json> sidecars = s.sidecars("P1");
        ASSERT_EQ(sidecars.size(), 1u);
        EXPECT_EQ(sidecars[0]["status"], 0);
        EXPECT_EQ(sidecars[0]["complete"], false);
        const std::vector<std::string> csv = s.csvLines();
        ASSERT_EQ(csv.size(), 2u);
        EXPECT_NE(csv[1].find(",false,"), std::string::npos) << csv[1];
    }

    // Run again with the real viewer, the trial is repeated and completes.
    void expectRepeatedAndComplete() const {
        const RunResult again = s.run({"run", "study.toml", "--participant", "P1"});
        EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
        const std::vector<nlohmann::json> sidecars = s.sidecars("P1");
        ASSERT_EQ(sidecars.size(), 2u);
        EXPECT_EQ(sidecars[1]["complete"], true);
        EXPECT_GT(sidecars[1]["records"].get<int>(), 0);
    }

    StudyFolder s;
};

TEST_F(CannotRecord, DataSetDirectoryThatCannotBeWrittenStopsTheStudyBeforeTheTrial) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes in a directory of mode 555; the viewer's words are tested below";
    }
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    ::chmod((s.sets() / "ALPHA").c_str(), 0555);
    const RunResult check = s.run({"check", "study.toml"});
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    ::chmod((s.sets() / "ALPHA").c_str(), 0755);
    const std::string message = "trial 1: data set ALPHA: the viewer cannot record in sets/ALPHA: Permission denied";
    for (const RunResult* result : {&check, &run}) {
        EXPECT_EQ(result->exitCode, 1);
        EXPECT_NE(result->err.find(message), std::string::npos) << result->err;
        EXPECT_EQ(std::count(result->err.begin(), result->err.end(), '\n'), 1) << result->err;
    }
    EXPECT_FALSE(std::filesystem::exists(s.results()));
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "arg"));
}

TEST_F(CannotRecord, ViewerThatCannotCreateTheRecordingLeavesTheTrialIncomplete) {
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    const std::string viewer = blockedViewer();
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1", "--viewer", viewer});
    expectIncomplete(run, "mosaic: cannot record: cannot create ");
    EXPECT_EQ(s.sidecars("P1")[0]["records"], 0);
    expectRepeatedAndComplete();
}

TEST_F(CannotRecord, ViewerThatRunsOutOfRoomLeavesTheTrialIncomplete) {
    s.writeStudy(trialText("ALPHA", "long.txt"));
    // 1 block, of 512 or 1,024 bytes as the shell counts them; the status
    // "r" (2 bytes) still fits.
    const std::string viewer =
        writeViewer("limited-viewer.sh", "trap '' XFSZ\nulimit -f 1\nexec " + std::string(MOSAIC_BINARY) + " \"$@\"");
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1", "--viewer", viewer});
    expectIncomplete(run, "mosaic: a record could not be written to ");
    const nlohmann::json sidecar = s.sidecars("P1")[0];
    EXPECT_GT(sidecar["records"].get<int>(), 0);  // the part that was written is kept
    EXPECT_LE(sidecar["records"].get<int>(), 1024 / 8);
    expectRepeatedAndComplete();
}

TEST_F(CannotRecord, ViewerWordsAreReadEvenWhenTheRunnerIsToldToBeQuiet) {
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    const std::string viewer = blockedViewer();
    const RunResult run = testing_support::runProgram(MOSAIC_STUDY_BINARY, s.folder.path(),
                                                      {"run", "study.toml", "--participant", "P1", "--viewer", viewer},
                                                      {{"MOSAIC_QUIET", "1"}});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("so the trial is not complete: mosaic: cannot record: cannot create "), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err.find("mosaic: cannot record"), std::string::npos) << run.err;  // quiet, as asked
    EXPECT_EQ(s.sidecars("P1")[0]["complete"], false);
}

}  // namespace
}  // namespace study_test
