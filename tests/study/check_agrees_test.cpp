// check refuses what run refuses, in the same words: a results folder that
// cannot be written or made. And a message quotes no more of the study file
// than a line can hold: a key or value of 50 MB is cut, with "...".
#include <gtest/gtest.h>
#include <unistd.h>

#include "study_harness.h"

namespace study_test {
namespace {

// The line a command wrote to standard error, with the exit status 1.
std::string refusal(const StudyFolder& s, const std::vector<std::string>& arguments) {
    // EXPECT rather than ASSERT here: gtest's ASSERT macros return from the function without a
    // value, so they cannot stand in one that returns a string. After a failed check the caller
    // still gets the text.
    const RunResult result = s.run(arguments);
    EXPECT_EQ(result.exitCode, 1) << arguments[0] << ": " << result.out << result.err;
    // Exactly one newline: an empty message fails as well as one that spills onto a second line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    return result.err;
}

// The message is looked for in check's output only and may be a part of it; the comparison that
// follows then holds run to the same text, byte for byte.
void expectCheckAndRunRefuse(const StudyFolder& s, const std::string& message) {
    const std::string check = refusal(s, {"check", "study.toml"});
    const std::string run = refusal(s, {"run", "study.toml", "--participant", "P1"});
    EXPECT_NE(check.find(message), std::string::npos) << check;
    EXPECT_EQ(check, run);
    // Looked for after both commands, so a file left by either one fails the test.
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "arg"));
}

// A study with nothing wrong in it, so that a refusal in these tests comes from what each does to
// the results folder. gtest builds a new fixture, and with it a new StudyFolder, for each test.
class CheckAgrees : public ::testing::Test {
protected:
    void SetUp() override {
        s.addDataSet("ALPHA");
        s.writeScript("walk.txt", recordAndEnd);
        s.writeStudy(trialText("ALPHA", "walk.txt"));
    }

    StudyFolder s;
};

TEST_F(CheckAgrees, ResultsFolderThatIsAFile) {
    s.folder.writeFile("results", "a file in the way");
    expectCheckAndRunRefuse(s,
                            "study.toml: cannot create the results folder results: a file of that name is in the way");
}

TEST_F(CheckAgrees, ResultsFolderBelowAFile) {
    // Replaces the study from SetUp, which sets no results path of its own. The keys come before
    // the trial because in TOML a key after a table header belongs to that table.
    s.folder.writeFile("study.toml", "data = \"sets\"\nresults = \"notes.txt/results\"\ninstructions = \"Go.\"\n" +
                                         trialText("ALPHA", "walk.txt"));
    s.folder.writeFile("notes.txt", "a file in the way");
    expectCheckAndRunRefuse(s, "cannot create the results folder notes.txt/results: notes.txt is not a folder");
}

TEST_F(CheckAgrees, ResultsFolderThatCannotBeWritten) {
    // The effective user is what the kernel checks file access against, and permission bits do not
    // hold root back. The skip comes before any mode is changed.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes in a folder of mode 555; a results folder in the way is tested above";
    }
    s.folder.makeDirectory("results");
    // Takes away the owner's write bit and leaves the others, so the folder can still be listed by
    // is_empty at the end.
    std::filesystem::permissions(s.results(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    expectCheckAndRunRefuse(s, "study.toml: cannot write in the results folder results: Permission denied");
    // Reached even when a check in the helper failed, since EXPECT does not leave the test.
    std::filesystem::permissions(s.results(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    // Neither command may leave a trace, such as a participant's folder, where it was refused.
    EXPECT_TRUE(std::filesystem::is_empty(s.results()));
}

TEST_F(CheckAgrees, ResultsFolderThatCannotBeMade) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes in a folder of mode 555; a results folder in the way is tested above";
    }
    s.folder.makeDirectory("locked");
    s.folder.writeFile("study.toml", "data = \"sets\"\nresults = \"locked/results\"\ninstructions = \"Go.\"\n" +
                                         trialText("ALPHA", "walk.txt"));
    // The folder to be made does not exist, so the mode that matters is its parent's. The message
    // names both: locked/results and locked.
    std::filesystem::permissions(s.folder / "locked", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    expectCheckAndRunRefuse(s, "cannot create the results folder locked/results in locked: Permission denied");
    std::filesystem::permissions(s.folder / "locked", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

constexpr std::size_t huge = 8u << 20;  // 8 MB: the cut does not depend on the size

// The line is short, and shows the first 80 bytes of the text with "...".
void expectCut(const std::string& err, const std::string& before, char filler) {
    // The failure text is cut to 400 bytes too, or a message that was not cut would print
    // megabytes.
    EXPECT_LT(err.size(), 400u) << err.substr(0, 400);
    // The count is exact: "before" ends in the opening quote, so with 81 letters a letter would
    // stand where the first dot is expected, and with 79 a dot would come too early.
    EXPECT_NE(err.find(before + std::string(80, filler) + "...\""), std::string::npos) << err.substr(0, 400);
}

TEST(LongStudyText, KeyIsCutInTheMessage) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.folder.writeFile("study.toml", "data = \"sets\"\ninstructions = \"Go.\"\n" + std::string(huge, 'k') + " = 1\n" +
                                         trialText("ALPHA", "walk.txt"));
    const std::string err = refusal(s, {"check", "study.toml"});
    expectCut(err, "study.toml:3:1: unknown key \"", 'k');
    EXPECT_NE(err.find("...\" in the study"), std::string::npos) << err.substr(0, 400);
}

TEST(LongStudyText, ValueIsCutInTheMessage) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.folder.writeFile("study.toml", "data = \"sets\"\ninstructions = \"Go.\"\norder = \"" + std::string(huge, 'v') +
                                         "\"\n" + trialText("ALPHA", "walk.txt"));
    expectCut(refusal(s, {"check", "study.toml"}), "\"order\" is \"fixed\", \"random\" or \"latin-square\", not \"",
              'v');
}

TEST(LongStudyText, DataSetNameIsCutInTheMessage) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    // The cut is tested through run here, where the other LongStudyText tests use check.
    s.writeStudy(trialText(std::string(huge, 'd'), "walk.txt"));
    expectCut(refusal(s, {"run", "study.toml", "--participant", "P1"}), "trial 1: data set \"", 'd');
}

TEST(LongStudyText, ScriptPathKeepsItsBeginningAndEnd) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeStudy(trialText("ALPHA", std::string(huge, 's') + "/walk.txt"));
    const std::string err = refusal(s, {"check", "study.toml"});
    EXPECT_LT(err.size(), 400u) << err.substr(0, 400);
    // A path is cut in the middle: 100 bytes from the start, "...", then the last 100, which are
    // 91 letters and the 9 bytes of "/walk.txt".
    EXPECT_NE(
        err.find("the script " + std::string(100, 's') + "..." + std::string(91, 's') + "/walk.txt cannot be read"),
        std::string::npos)
        << err.substr(0, 400);
}

TEST(LongStudyText, OrdinaryTextIsQuotedWhole) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    const std::string name(80, 'n');
    s.folder.writeFile("study.toml",
                       "data = \"sets\"\ninstructions = \"Go.\"\n" + name + " = 1\n" + trialText("ALPHA", "walk.txt"));
    EXPECT_NE(refusal(s, {"check", "study.toml"}).find("unknown key \"" + name + "\" in the study"), std::string::npos);
}

}  // namespace
}  // namespace study_test
