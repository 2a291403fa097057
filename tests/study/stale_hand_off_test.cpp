// "arg" and "r" left in the data folder under another case, as a folder
// copied from a DOS machine has them: the emulated drive opens an existing
// name in any case, so the runner removes every case of both before it writes
// its own "arg", check says what run would remove, and a directory under
// either name keeps the study from running.
#include <gtest/gtest.h>
#include <unistd.h>

#include "study_harness.h"

namespace study_test {
namespace {

using testing_support::readIndexedPng;
using testing_support::writeBytes;

// Two data sets of one colour each, AA numbered 0 and BB 1, and a study of
// one trial on BB that takes a shot of the screen while it records.
class StaleHandOff : public ::testing::Test {
protected:
    void SetUp() override {
        s.addPlainDataSet("AA", 77);
        s.addPlainDataSet("BB", 99);
        s.writeScript("look.txt", "0 key r\n5 shot " + s.folder.at("look.png") + "\n10 key 0x1B\n");
        s.writeStudy(trialText("BB", "look.txt"));
    }

    // The trial ran on BB, was recorded and counted complete.
    void expectTrialOnBB(const RunResult& run) const {
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(readIndexedPng(s.folder / "look.png").at(100, 100), 99);
        const nlohmann::json sidecar = s.sidecar("P1", "R0000001");
        EXPECT_EQ(sidecar["data_set"], "BB");
        EXPECT_EQ(sidecar["status"], 0);
        EXPECT_EQ(sidecar["complete"], true);
        EXPECT_GT(sidecar["records"].get<int>(), 0);
        EXPECT_FALSE(std::filesystem::exists(s.sets() / "BB" / "R0000001.TRJ"));
        EXPECT_FALSE(std::filesystem::exists(s.sets() / "AA" / "R0000001.TRJ"));
    }

    StudyFolder s;
};

TEST_F(StaleHandOff, UpperCaseArgIsRemovedAndTheTrialShowsItsOwnDataSet) {
    writeBytes(s.sets() / "ARG", {0, 0});  // would pick AA
    const RunResult check = s.run({"check", "study.toml"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("sets/ARG: the viewer would open it as \"arg\"; run removes it"), std::string::npos)
        << check.out;
    EXPECT_TRUE(std::filesystem::exists(s.sets() / "ARG"));  // check removes nothing

    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    expectTrialOnBB(run);
    EXPECT_NE(run.out.find("removed sets/ARG, left by another program"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "ARG"));
    EXPECT_EQ(testing_support::readBytes(s.sets() / "arg"), (Bytes{1, 0}));
}

TEST_F(StaleHandOff, EveryCaseOfArgAndRGoes) {
    for (const char* name : {"ARG", "Arg", "aRg", "R"}) {
        writeBytes(s.sets() / name, {0, 0});
    }
    const RunResult check = s.run({"check", "study.toml"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    for (const char* name : {"ARG", "Arg", "aRg", "R"}) {
        EXPECT_NE(check.out.find("sets/" + std::string(name) + ": the viewer would open it as"), std::string::npos)
            << name << "\n"
            << check.out;
    }
    expectTrialOnBB(s.run({"run", "study.toml", "--participant", "P1"}));
    for (const auto& entry : std::filesystem::directory_iterator(s.sets())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "AA" || name == "BB" || name == "arg" || name == "r" || name == ".mosaic-study.lock")
            << name;
    }
}

TEST_F(StaleHandOff, StaleUpperCaseRNeverCountsAsTheViewersStatus) {
    writeBytes(s.sets() / "R", {0x7B, 0});  // a status 123 of some earlier program
    expectTrialOnBB(s.run({"run", "study.toml", "--participant", "P1"}));
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "R"));
    EXPECT_EQ(testing_support::readBytes(s.sets() / "r"), (Bytes{0, 0}));
}

TEST_F(StaleHandOff, LinkUnderTheNameGoesAndItsTargetStays) {
    writeBytes(s.folder / "elsewhere", {0, 0});
    std::filesystem::create_symlink(s.folder / "elsewhere", s.sets() / "ARG");
    expectTrialOnBB(s.run({"run", "study.toml", "--participant", "P1"}));
    EXPECT_FALSE(std::filesystem::is_symlink(s.sets() / "ARG"));
    EXPECT_EQ(testing_support::readBytes(s.folder / "elsewhere"), (Bytes{0, 0}));
}

TEST_F(StaleHandOff, DirectoryUnderEitherNameKeepsTheStudyFromRunning) {
    for (const char* name : {"ARG", "r"}) {
        SCOPED_TRACE(name);
        std::filesystem::create_directory(s.sets() / name);
        for (const char* command : {"check", "run"}) {
            const RunResult result = command == std::string("check")
                                         ? s.run({"check", "study.toml"})
                                         : s.run({"run", "study.toml", "--participant", "P1"});
            EXPECT_EQ(result.exitCode, 1) << command;
            EXPECT_NE(result.err.find(std::string("the data folder holds a directory ") + name +
                                      ", which the viewer would take for its file"),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
        EXPECT_FALSE(std::filesystem::exists(s.results()));
        EXPECT_TRUE(std::filesystem::is_directory(s.sets() / name));
        std::filesystem::remove(s.sets() / name);
    }
}

TEST_F(StaleHandOff, DataFolderThatCannotBeWrittenIsRefusedByCheck) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes in a folder of mode 555";
    }
    writeBytes(s.sets() / "ARG", {0, 0});
    std::filesystem::permissions(s.sets(),
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    const RunResult check = s.run({"check", "study.toml"});
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    std::filesystem::permissions(s.sets(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    for (const RunResult* result : {&check, &run}) {
        EXPECT_EQ(result->exitCode, 1);
        EXPECT_NE(result->err.find("cannot write in the data folder sets: Permission denied"), std::string::npos)
            << result->err;
        EXPECT_NE(result->err.find("ARG, left there by another program, cannot be removed"), std::string::npos)
            << result->err;
    }
    EXPECT_FALSE(std::filesystem::exists(s.results()));
}

}  // namespace
}  // namespace study_test
