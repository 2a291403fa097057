// trials.csv made to agree with the sidecars at every start: a runner killed
// after a trial's sidecar was written and before its row was added (waiting
// for the results folder's lock), or a table write that failed, leaves no
// completed trial missing from the table for good.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "small_disk.h"
#include "study_harness.h"
#include "study_model/results_tree.h"

namespace study_test {
namespace {

using testing_support::waitForExit;

// Holds the results folder's lock as another program sharing it would.
class HeldResultsLock {
public:
    explicit HeldResultsLock(const std::filesystem::path& results)
        : fd_(::open((results / ".mosaic-study.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldResultsLock() { ::close(fd_); }
    HeldResultsLock(const HeldResultsLock&) = delete;
    HeldResultsLock& operator=(const HeldResultsLock&) = delete;

private:
    int fd_;
};

// P1's run of a study whose first trial ends and whose second records until
// its viewer is killed: started, its second viewer killed while the test
// holds the results folder's lock, and left waiting to add that trial's row
// once its sidecar is written. The runner's pid.
int runUntilItWaitsToAddItsRow(const StudyFolder& s, const std::filesystem::path& results,
                               std::unique_ptr<HeldResultsLock>& held) {
    const int runner = s.start({"run", "study.toml", "--participant", "P1"});
    EXPECT_GT(runner, 0);
    EXPECT_TRUE(waitForFile(s.sets() / "ALPHA" / "R0000002.TRJ", 8));
    held = std::make_unique<HeldResultsLock>(results);
    const int viewer = onlyChildOf(runner);
    EXPECT_GT(viewer, 0);
    ::kill(viewer, SIGKILL);
    EXPECT_TRUE(waitForFile(results / "P1" / "R0000002.json"));
    return runner;
}

// Trial 2 again, ended; then each of the three runs of a trial has one row.
void resumeAndExpectEveryRow(const StudyFolder& s, const std::filesystem::path& results) {
    s.writeScript("long.txt", recordAndEnd);
    const RunResult resumed = s.run({"run", "study.toml", "--participant", "P1"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    const std::vector<std::string> lines = testing_support::readLines(results / "trials.csv");
    ASSERT_EQ(lines.size(), 4u);
    for (const char* recording : {"R0000001.TRJ", "R0000002.TRJ", "R0000003.TRJ"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find("," + std::string(recording) + ",") != std::string::npos;
                                }),
                  1)
            << recording;
    }
}

void writeTwoTrialStudy(const StudyFolder& s, const std::string& results) {
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeScript("long.txt", recordForever());
    s.folder.writeFile("study.toml", "data = \"sets\"\nresults = \"" + results + "\"\n" +
                                         trialText("ALPHA", "walk.txt") + trialText("ALPHA", "long.txt"));
}

TEST(TableAgreement, ARunnerKilledWaitingToAddItsRowLosesNoRow) {
    StudyFolder s;
    writeTwoTrialStudy(s, "results");
    std::unique_ptr<HeldResultsLock> held;
    const int runner = runUntilItWaitsToAddItsRow(s, s.results(), held);
    ::kill(runner, SIGKILL);
    waitForExit(runner);
    held.reset();
    resumeAndExpectEveryRow(s, s.results());
}

// The disk fills while the runner waits to add its row: the table's write
// fails, and the next start adds the row.
TEST(TableAgreement, ADiskFullDuringTheTableWriteLosesNoRow) {
    StudyFolder s;
    const testing_support::SmallDisk disk(s.folder / "disk", 16 * 1024 * 1024);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    writeTwoTrialStudy(s, "disk/results");
    std::unique_ptr<HeldResultsLock> held;
    const int runner = runUntilItWaitsToAddItsRow(s, disk / "results", held);
    disk.fill();
    held.reset();
    EXPECT_EQ(waitForExit(runner), 1);
    EXPECT_NE(s.folder.readFile("runner-errors.txt").find("trials.csv"), std::string::npos)
        << s.folder.readFile("runner-errors.txt");
    disk.free();
    resumeAndExpectEveryRow(s, disk / "results");
}

TEST(TableAgreement, EachChangeOfTheSidecarsSinceTheTableWasMadeIsSeenAtStart) {
    TempDir results;
    const std::filesystem::path folder = study::makeParticipantFolder(results.path(), "P1");
    study::TrialSidecar trial;
    trial.participant = "P1";
    trial.trial = 1;
    trial.dataSet = "ALPHA";
    trial.recording = study::recordingName(1);
    trial.screen = "R0000001.png";
    trial.startTime = "2026-12-20T21:04:05.123Z";
    trial.endReason = study::EndReason::participant;
    trial.complete = true;
    study::writeSidecar(folder, trial);
    study::addToTrialTable(results.path(), trial);

    const auto rows = [&results] { return testing_support::readLines(results / "trials.csv").size() - 1; };
    // A sidecar written whose row was never added (a kill, a full disk).
    study::TrialSidecar second = trial;
    second.recording = study::recordingName(2);
    second.screen = "R0000002.png";
    second.startTime = "2026-12-20T21:05:00.000Z";
    study::writeSidecar(folder, second);
    EXPECT_TRUE(study::checkTrialTable(results.path()).empty());
    EXPECT_EQ(rows(), 2u);
    // A row whose sidecar is gone.
    std::filesystem::remove(study::sidecarFile(folder, second));
    study::checkTrialTable(results.path());
    EXPECT_EQ(rows(), 1u);
    // The next trial's row is added after a sidecar was written unseen: the
    // table is made again, with both.
    study::writeSidecar(folder, second);
    study::TrialSidecar third = second;
    third.recording = study::recordingName(3);
    third.screen = "R0000003.png";
    third.startTime = "2026-12-20T21:06:00.000Z";
    study::writeSidecar(folder, third);
    study::addToTrialTable(results.path(), third);
    EXPECT_EQ(rows(), 3u);
    // Unchanged: checked by a stat of each sidecar, not rebuilt.
    const auto made = std::filesystem::last_write_time(results / "trials.csv");
    study::checkTrialTable(results.path());
    EXPECT_EQ(std::filesystem::last_write_time(results / "trials.csv"), made);
}

TEST(TableAgreement, RecordingNamesEndAtR9999999WithAClearRefusal) {
    for (const char* last : {"9999999", "2147483647", "9223372036854775807"}) {
        SCOPED_TRACE(last);
        StudyFolder s;
        s.addDataSet("ALPHA");
        s.writeScript("walk.txt", recordAndEnd);
        s.writeStudy(trialText("ALPHA", "walk.txt"));
        s.folder.makeDirectory("results");
        s.folder.writeFile("results/.last-recording-number", std::string(last) + "\n");
        const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("has used every recording name, R0000001 to R9999999; keep further trials in a new "
                               "results folder"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(s.sidecars("P1").empty());
        EXPECT_FALSE(std::filesystem::exists(s.sets() / "ALPHA" / "R10000000.TRJ"));
    }
    EXPECT_EQ(study::recordingName(9'999'999), "R9999999.TRJ");
    EXPECT_THROW(study::recordingName(10'000'000), study::StudyError);
    EXPECT_THROW(study::recordingName(-2147483647 - 1), study::StudyError);
}

}  // namespace
}  // namespace study_test
