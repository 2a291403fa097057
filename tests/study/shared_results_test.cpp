// Studies on other data folders that keep their results in one folder: every
// recording name is used once, every trial's files are complete, and the
// table they add their rows to is the one the sidecars make.
#include <gtest/gtest.h>

#include <set>

#include "study_harness.h"

namespace study_test {
namespace {

using testing_support::readBytes;
using testing_support::startProgram;
using testing_support::waitForExit;

constexpr int trialsEach = 20;

// A study file on its own data folder, results in the shared "results".
void writeStudyOn(const StudyFolder& s, const std::string& name, const std::string& dataFolder) {
    testing_support::writePatternDataSet(s.folder / dataFolder / "ALPHA");
    std::string text = "data = \"" + dataFolder + "\"\ninstructions = \"Look around.\"\n";
    for (int i = 0; i < trialsEach; ++i) text += trialText("ALPHA", "walk.txt");
    s.folder.writeFile(name, text);
}

std::string tableText(const StudyFolder& s) {
    const Bytes bytes = readBytes(s.results() / "trials.csv");
    return {bytes.begin(), bytes.end()};
}

TEST(SharedResults, StudiesOnTwoDataFoldersNeverShareARecordingName) {
    StudyFolder s;
    s.writeScript("walk.txt", recordAndEnd);
    writeStudyOn(s, "a.toml", "sets-a");
    writeStudyOn(s, "b.toml", "sets-b");
    // Others' files in the results folder, which a runner that looked through
    // them for each name would take its time over.
    s.folder.makeDirectory("results/OTHER");
    for (int i = 0; i < 5000; ++i) s.folder.writeFile("results/OTHER/note" + std::to_string(i) + ".txt", "");
    const int a = startProgram(MOSAIC_STUDY_BINARY, s.folder.path(), {"run", "a.toml", "--participant", "A"}, {},
                               s.folder / "a-errors.txt");
    const int b = startProgram(MOSAIC_STUDY_BINARY, s.folder.path(), {"run", "b.toml", "--participant", "B"}, {},
                               s.folder / "b-errors.txt");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(waitForExit(a), 0) << s.folder.readFile("a-errors.txt");
    EXPECT_EQ(waitForExit(b), 0) << s.folder.readFile("b-errors.txt");

    std::set<std::string> names;
    for (const char* participant : {"A", "B"}) {
        const std::vector<nlohmann::json> sidecars = s.sidecars(participant);
        EXPECT_EQ(sidecars.size(), static_cast<std::size_t>(trialsEach)) << participant;
        for (const nlohmann::json& sidecar : sidecars) {
            SCOPED_TRACE(sidecar.dump());
            const std::string recording = sidecar["recording"].get<std::string>();
            EXPECT_TRUE(names.insert(recording).second) << recording << " is used twice";
            EXPECT_EQ(sidecar["participant"], participant);
            EXPECT_EQ(sidecar["complete"], true);
            EXPECT_EQ(sidecar["sha256"], sha256Hex(readBytes(s.results() / participant / recording)));
            EXPECT_EQ(sidecar["screen"], recording.substr(0, 8) + ".png");
            EXPECT_TRUE(std::filesystem::exists(s.results() / participant / sidecar["screen"].get<std::string>()));
            EXPECT_FALSE(std::filesystem::exists(s.results() / participant / (recording.substr(0, 8) + ".pending")));
        }
    }
    EXPECT_EQ(names.size(), 2u * trialsEach);

    // The rows both added as they went are those a table made anew holds.
    const std::string added = tableText(s);
    EXPECT_EQ(s.csvLines().size(), 1u + 2 * trialsEach);
    std::filesystem::remove(s.results() / "trials.csv");
    ASSERT_EQ(s.run({"run", "a.toml", "--participant", "A"}).exitCode, 0);
    EXPECT_EQ(tableText(s), added);
}

TEST(SharedResults, AnotherParticipantsSpoiltSidecarIsLeftOutAndNamedNotFatal) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "FIRST"}).exitCode, 0);

    // Another's sidecar spoilt after its row was written: the table is made
    // again to agree with the sidecars, without the spoilt one, which is
    // named; the participant runs.
    s.folder.writeFile("results/FIRST/R0000001.json", "spoilt");
    const RunResult run = s.run({"run", "study.toml", "--participant", "SECOND"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("left out of trials.csv: results/FIRST/R0000001.json: not a sidecar"), std::string::npos)
        << run.err;
    std::vector<std::string> lines = s.csvLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("SECOND,1,ALPHA,", 0), 0u) << lines[1];
    EXPECT_EQ(s.sidecar("SECOND", "R0000002")["recording"], "R0000002.TRJ");
    // Named again at each start while it stays, with no rebuild.
    const std::string table = s.folder.readFile("results/trials.csv");
    const RunResult again = s.run({"run", "study.toml", "--participant", "SECOND"});
    EXPECT_NE(again.err.find("left out of trials.csv: "), std::string::npos) << again.err;
    EXPECT_EQ(s.folder.readFile("results/trials.csv"), table);

    // A table changed by hand is made anew from the sidecars.
    std::filesystem::remove(s.results() / "FIRST" / "R0000001.json");
    s.folder.writeFile("results/trials.csv", lines[0] + "\n");
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "SECOND"}).exitCode, 0);
    const std::vector<std::string> rebuilt = s.csvLines();
    ASSERT_EQ(rebuilt.size(), 2u);
    EXPECT_EQ(rebuilt[1], lines[1]);
}

}  // namespace
}  // namespace study_test
