// A pending file is trusted only for the recording the runner named, in the
// trial's own data set: any other is reported, set aside and never moves a
// file. A resume clears what an interrupted trial left behind.
#include <gtest/gtest.h>

#include "study_harness.h"
#include "trajectory_bytes.h"

namespace study_test {
namespace {

using testing_support::readBytes;

// Two data sets and a one-trial study for ALPHA, with results/P1 made beforehand. The same
// R0000007.TRJ is planted in a folder outside the data sets and in BETA, so a runner that followed
// a wrong pending file would give itself away by moving one of them.
class UntrustedPending : public ::testing::Test {
protected:
    void SetUp() override {
        s.addDataSet("ALPHA");
        s.addDataSet("BETA");
        s.writeScript("walk.txt", recordAndEnd);
        s.writeStudy(trialText("ALPHA", "walk.txt"));
        std::filesystem::create_directories(s.results() / "P1");
        std::filesystem::create_directories(s.folder / "outside");
        testing_support::writeBytes(s.folder / "outside" / "R0000007.TRJ", victim);
        testing_support::writeBytes(s.sets() / "BETA" / "R0000007.TRJ", victim);
    }

    // Everything except the directory and the recording is fixed and agrees with the study's only
    // trial (P1, trial 1, ALPHA), so a refusal can be put down to one of these two arguments.
    nlohmann::json pending(const std::filesystem::path& directory, const std::string& recording) const {
        return {
            {"participant", "P1"},
            {"trial", 1},
            {"data_set", "ALPHA"},
            {"data_set_number", 0},
            {"tile_size", {{"width", 320}, {"height", 200}}},
            {"viewport", {{"width", 200}, {"height", 160}, {"x", 8}, {"y", 20}}},
            {"options", {"-SR0000007.TRJ"}},
            {"mode", "explore"},
            {"screen", "R0000007.png"},
            {"start_time", "2024-05-06T07:08:09Z"},
            {"duration_seconds", 3.25},
            {"status", 0},
            {"records", 0},
            {"sha256", nullptr},
            {"recording", recording},
            {"complete", false},
            {"data_set_directory", directory.string()},
            {"viewer_ended", true},
        };
    }

    StudyFolder s;
    // Every planted recording holds these same bytes, so one comparison shows that a file is
    // neither moved nor changed, or that it arrived whole.
    const Bytes victim = testing_support::encodeRecords({{1, 2, 3, 4}});
};

// In each case one field is wrong and the rest of the pending file is right; key is the field that
// the message has to blame.
TEST_F(UntrustedPending, IsReportedSetAsideAndMovesNothing) {
    const std::filesystem::path sets = std::filesystem::absolute(s.sets());
    // The second directory begins with the right data set's path and climbs out through "..", so a
    // comparison of prefixes alone would accept it. The last recording is well formed, but its
    // number 1 does not match the 7 of the pending file's own name.
    const struct {
        const char* what;
        std::filesystem::path directory;
        std::string recording;
        const char* key;
    } cases[] = {
        {"a folder outside the study", s.folder / "outside", "R0000007.TRJ", "data_set_directory"},
        {"a way out of a data set", sets / "ALPHA" / ".." / ".." / "outside", "R0000007.TRJ", "data_set_directory"},
        {"another data set than the trial's", sets / "BETA", "R0000007.TRJ", "data_set_directory"},
        {"the data folder itself", sets, "R0000007.TRJ", "data_set_directory"},
        {"a recording of another name", sets / "ALPHA", "../../outside/R0000007.TRJ", "recording"},
        {"another recording's name", sets / "ALPHA", "R0000001.TRJ", "recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs new results: the finished trial of the case before would otherwise count
        // as done, and its sidecar and refused file would upset the checks below.
        std::filesystem::remove_all(s.results());
        std::filesystem::create_directories(s.results() / "P1");
        s.folder.writeFile("results/P1/R0000007.pending", pending(c.directory, c.recording).dump(2));

        const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // The whole error output is compared, so a second message fails the test as well. The
        // refusal is only reported; the run still ends with 0.
        EXPECT_EQ(run.err, std::string("mosaic-study: results/P1/R0000007.pending: refused, its \"") + c.key +
                               "\" is not what the runner wrote; set aside as R0000007.pending.refused\n");
        EXPECT_EQ(readBytes(s.folder / "outside" / "R0000007.TRJ"), victim);
        EXPECT_EQ(readBytes(s.sets() / "BETA" / "R0000007.TRJ"), victim);
        // Nothing may be left under number 7 but the refused file: neither a recording nor a
        // sidecar made from the planted data.
        EXPECT_FALSE(std::filesystem::exists(s.results() / "P1" / "R0000007.TRJ"));
        EXPECT_FALSE(std::filesystem::exists(s.results() / "P1" / "R0000007.json"));
        EXPECT_FALSE(std::filesystem::exists(s.results() / "P1" / "R0000007.pending"));
        EXPECT_TRUE(std::filesystem::exists(s.results() / "P1" / "R0000007.pending.refused"));
        // The trial itself ran as any other, and the table holds it alone.
        ASSERT_EQ(s.sidecars("P1").size(), 1u);
        EXPECT_EQ(s.sidecars("P1")[0]["complete"], true);
        EXPECT_EQ(s.csvLines().size(), 2u);

        // Set aside, it is never read again.
        const RunResult again = s.run({"run", "study.toml", "--participant", "P1"});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        // A second report here would mean that the .refused name is still taken for a pending
        // file.
        EXPECT_EQ(again.err, "");
    }
}

// The alias path differs in text from the data set's own path but leads to the same folder, so the
// runner has to compare where paths lead and not how they are spelt.
TEST_F(UntrustedPending, ThroughALinkToTheTrialsDataSetIsTrusted) {
    // The target is absolute because a relative one would be looked up from the folder that holds
    // the link.
    std::filesystem::create_directory_symlink(std::filesystem::absolute(s.sets() / "ALPHA"), s.folder / "alias");
    testing_support::writeBytes(s.sets() / "ALPHA" / "R0000007.TRJ", victim);
    s.folder.writeFile("results/P1/R0000007.pending",
                       pending(std::filesystem::absolute(s.folder / "alias"), "R0000007.TRJ").dump(2));
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readBytes(s.results() / "P1" / "R0000007.TRJ"), victim);
    // The pending file carried a null sha256, so this hash was worked out from the recording while
    // the trial was being finished.
    EXPECT_EQ(s.sidecar("P1", "R0000007")["sha256"], sha256Hex(victim));
}

// A first full run gives real results, one sidecar is taken away to make trial 2 unfinished, and
// files are then planted on both sides of the line between the runner's litter and the user's own
// files.
TEST(InterruptedTrial, ItsLitterIsClearedOnResume) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt") + trialText("ALPHA", "walk.txt"));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "P1"}).exitCode, 0);
    const std::filesystem::path folder = s.results() / "P1";
    std::filesystem::remove(folder / "R0000002.json");  // trial 2 runs again

    // The first five have the shape of a temporary file: a dot, a name the runner uses, sixteen
    // hex digits and .tmp. The last two are screens without a sidecar, number 2 having lost its
    // own just above.
    const char* litter[] = {".R0000005.TRJ.0123456789abcdef.tmp",
                            ".R0000005.json.0123456789abcdef.tmp",
                            ".R0000005.pending.fedcba9876543210.tmp",
                            ".R0000005.png.00000000ffffffff.tmp",
                            ".order.json.0123456789abcdef.tmp",
                            "R0000009.png",
                            "R0000002.png"};
    // Each of these misses the pattern in one way: no hex digits, a name that is not the runner's,
    // an extra ending, or a plain file name.
    const char* kept[] = {".notes.tmp", ".mine.0123456789abcdef.tmp", "R0000009.png.bak", "notes.txt"};
    for (const char* name : litter) s.folder.writeFile("results/P1/" + std::string(name), "left");
    for (const char* name : kept) s.folder.writeFile("results/P1/" + std::string(name), "mine");

    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const char* name : litter) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const char* name : kept) EXPECT_EQ(s.folder.readFile("results/P1/" + std::string(name)), "mine") << name;
    // Trial 1's screen stays with its sidecar; trial 2 ran again with its own.
    EXPECT_TRUE(std::filesystem::exists(folder / "R0000001.png"));
    // The repeated trial takes number 3: it does not use 2 again, and the leftover names with 5
    // and 9 do not push the numbering up.
    EXPECT_EQ(s.sidecar("P1", "R0000003")["trial"], 2);
    EXPECT_TRUE(std::filesystem::exists(folder / "R0000003.png"));
}

}  // namespace
}  // namespace study_test
