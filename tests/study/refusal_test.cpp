// Studies that must not start: mistakes in the study file, data sets the
// check refuses, a results folder that cannot be written. One clear message
// and nothing run.
#include <gtest/gtest.h>

#include "study_harness.h"

namespace study_test {
namespace {

// One broken study: what names the case in failure output, text is the whole study.toml, and
// message is a piece that must occur somewhere in the error output, so it may begin with the
// position or in the middle of the line.
struct BadStudy {
    const char* what;
    const char* text;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadStudy. Without it a failing case would be printed as the raw bytes of three pointers.
void PrintTo(const BadStudy& bad, std::ostream* out) { *out << bad.what; }

class BadStudyFile : public ::testing::TestWithParam<BadStudy> {};

// The data set and the script are in order, so the mistake in the study text is what stops the
// run.
TEST_P(BadStudyFile, IsReportedWhereItIsAndNothingRuns) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    // The text is written whole, header lines included, so the line numbers in the expected
    // messages count from its own first line.
    s.folder.writeFile("study.toml", GetParam().text);
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // One newline means one line of output; a second message about the same mistake would fail
    // here.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(s.results()));
    // That nothing ran is read from the disk: neither the results folder nor arg in the data
    // folder may have appeared.
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "arg"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadStudyFile,
    ::testing::Values(
        BadStudy{"syntax", "data = \"sets\"\ninstructions = \"Go.\n", "study.toml:2:"},
        BadStudy{"unknownKey",
                 "data = \"sets\"\ninstructions = \"Go.\"\n[[trial]]\ndata_set = \"ALPHA\"\nspeed = 3\n"
                 "script = \"walk.txt\"\n",
                 "study.toml:5:1: unknown key \"speed\" in trial 1"},
        BadStudy{"noTrial", "data = \"sets\"\ninstructions = \"Go.\"\n", "the study needs at least one [[trial]]"},
        BadStudy{"noDataSet", "data = \"sets\"\ninstructions = \"Go.\"\n[[trial]]\nscript = \"walk.txt\"\n",
                 "study.toml:3:1: trial 1 needs \"data_set\""},
        BadStudy{"badMode",
                 "data = \"sets\"\ninstructions = \"Go.\"\n[[trial]]\ndata_set = \"ALPHA\"\nmode = \"watch\"\n"
                 "script = \"walk.txt\"\n",
                 "study.toml:5:8: \"mode\" is \"explore\" or \"replay\", not \"watch\""},
        BadStudy{"viewportOverMap",
                 "data = \"sets\"\ninstructions = \"Go.\"\n[[trial]]\ndata_set = \"ALPHA\"\n"
                 "viewport = { width = 256, height = 160, x = 48, y = 16 }\nscript = \"walk.txt\"\n",
                 "study.toml:5:12: the viewport covers the overview map"},
        BadStudy{
            "viewportTooWide",
            "data = \"sets\"\ninstructions = \"Go.\"\n[[trial]]\ndata_set = \"ALPHA\"\nviewport = { width = 400 }\n"
            "script = \"walk.txt\"\n",
            "\"width\" must lie between 1 and 320, not 400"},
        BadStudy{"replayWithoutFile",
                 "data = \"sets\"\ninstructions = \"Go.\"\n[[trial]]\ndata_set = \"ALPHA\"\nmode = \"replay\"\n",
                 "trial 1 is a replay and needs \"replay\""},
        BadStudy{"missingDataSet",
                 "data = \"sets\"\ninstructions = \"Go.\"\n[[trial]]\ndata_set = \"OMEGA\"\nscript = \"walk.txt\"\n",
                 "trial 1: data set \"OMEGA\": there is no data set of that name"},
        BadStudy{"missingScript", "data = \"sets\"\ninstructions = \"Go.\"\n[[trial]]\ndata_set = \"ALPHA\"\n",
                 "trial 1: no script, and without a display the viewer runs only on a script"},
        BadStudy{"missingReplayFile",
                 "data = \"sets\"\ninstructions = \"Go.\"\n[[trial]]\ndata_set = \"ALPHA\"\nmode = \"replay\"\n"
                 "replay = \"gone.trj\"\nscript = \"walk.txt\"\n",
                 "the replay file"}));

// The first trial is good and the second is not. As no results folder may appear, the check has to
// cover every trial's data set before the first trial starts.
TEST(StudyRefusal, DataSetTheCheckRefuses) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    // The third tile has as many pixels as the others, 32, but is 4x8 instead of 8x4, so comparing
    // areas would not find it. Tile files count from 1, hence T3.DMP for layouts[2].
    testing_support::TileLayout layouts[4] = {testing_support::plainTile(8, 4, 40, 1), testing_support::plainTile(8, 4),
                                              testing_support::plainTile(4, 8), testing_support::plainTile(8, 4)};
    testing_support::writeDataSet(s.sets() / "MIXED", layouts);
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt") + trialText("MIXED", "walk.txt"));
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    EXPECT_EQ(run.exitCode, 1);
    // The message has to lead to the fault by trial, data set and tile file, and to give the
    // status the viewer would end with.
    EXPECT_NE(run.err.find("trial 2: data set MIXED is refused by the check: T3.DMP: size 4x8 differs from the "
                           "first tile's 8x4; the viewer ends with status 103"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(s.results()));
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "arg"));
}

TEST(StudyRefusal, ResultsFolderThatCannotBeWritten) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    // A plain file named results makes creating the folder fail for any user, root included, which
    // removed write permission would not.
    s.folder.writeFile("results", "a file in the way");
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot create the results folder"), std::string::npos) << run.err;
    // The results path exists here as the plain file, so only the missing arg can show that
    // nothing was started.
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "arg"));
}

// Joined to the results folder, "../P1" would lead out of it and put the participant's files
// beside it. The id is refused and quoted in the message before any folder is made.
TEST(StudyRefusal, ParticipantIdThatIsNoFolderName) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    const RunResult run = s.run({"run", "study.toml", "--participant", "../P1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("participant \"../P1\""), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(s.results()));
}

TEST(StudyRefusal, ARefusedParticipantIdIsShownEscapedAndCutWithItsLength) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[2J\x1b]0;owned\x07", "participant \"\\x1b[2J\\x1b]0;owned\\x07\": "},
        {"P\xc2\x9b"
         "31m",
         "participant \"P\\xc2\\x9b31m\": "},
        {std::string(100 * 1024, 'a'), "participant \"" + std::string(80, 'a') + "... (102400 bytes)\": "},
        {"CON.txt", "participant \"CON.txt\": Windows keeps the name for a device"},
        {"com1", "participant \"com1\": Windows keeps the name for a device"},
    };
    for (const auto& [id, message] : cases) {
        const RunResult run = s.run({"run", "study.toml", "--participant", id});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("mosaic-study: " + message, 0), 0u) << run.err.substr(0, 300);
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
        EXPECT_LT(run.err.size(), 600u);
    }
    EXPECT_FALSE(std::filesystem::exists(s.results()));
}

}  // namespace
}  // namespace study_test
