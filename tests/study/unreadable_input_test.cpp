// A script or replay file that is no ordinary file (a named pipe, a device, a
// directory) is refused by check and run in one line naming it and what it
// is, and nothing waits on it: a FIFO that nobody writes would hold an
// opening for ever, so each run here has a deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "study_harness.h"

namespace study_test {
namespace {

struct Ended {
    bool inTime = false;
    int exitCode = -1;
    std::string err;
};

// mosaic-study with a deadline of 20 seconds, killed when it does not end.
Ended runWithDeadline(const StudyFolder& s, const std::vector<std::string>& arguments) {
    const std::filesystem::path errors = s.folder / "errors.txt";
    const int child = testing_support::startProgram(MOSAIC_STUDY_BINARY, s.folder.path(), arguments, {}, errors);
    Ended ended;
    if (child <= 0) {
        return ended;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return ended;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ended.inTime = true;
    ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended.err = s.folder.readFile("errors.txt");
    return ended;
}

void expectRefused(const StudyFolder& s, const std::string& message) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"check", "study.toml"},
          std::vector<std::string>{"run", "study.toml", "--participant", "P1"}}) {
        SCOPED_TRACE(arguments[0]);
        const Ended ended = runWithDeadline(s, arguments);
        ASSERT_TRUE(ended.inTime) << "mosaic-study " << arguments[0] << " waited on the file";
        EXPECT_EQ(ended.exitCode, 1);
        EXPECT_NE(ended.err.find(message), std::string::npos) << ended.err;
        EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
    }
    EXPECT_FALSE(std::filesystem::exists(s.results()));
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "arg"));
}

class NotAPlainFile : public ::testing::Test {
protected:
    void SetUp() override {
        s.addDataSet("ALPHA");
        s.writeScript("walk.txt", recordAndEnd);
        s.folder.writeFile("path.trj", std::string(16, '\0'));
    }

    StudyFolder s;
};

TEST_F(NotAPlainFile, FifoAsScript) {
    ASSERT_EQ(::mkfifo(s.folder.at("pipe.txt").c_str(), 0644), 0);
    s.writeStudy(trialText("ALPHA", "pipe.txt"));
    expectRefused(s, "trial 1: the script pipe.txt cannot be read: a named pipe (FIFO), not a file");
}

TEST_F(NotAPlainFile, FifoAsReplay) {
    ASSERT_EQ(::mkfifo(s.folder.at("pipe.trj").c_str(), 0644), 0);
    s.writeStudy(trialText("ALPHA", "walk.txt", "mode = \"replay\"\nreplay = \"pipe.trj\""));
    expectRefused(s, "trial 1: the replay file pipe.trj cannot be read: a named pipe (FIFO), not a file");
}

TEST_F(NotAPlainFile, LinkToADeviceAsScript) {
    std::filesystem::create_symlink("/dev/zero", s.folder / "zero.txt");
    s.writeStudy(trialText("ALPHA", "zero.txt"));
    expectRefused(s, "trial 1: the script zero.txt cannot be read: a character device, not a file");
}

TEST_F(NotAPlainFile, DirectoryAsReplay) {
    s.folder.makeDirectory("paths");
    s.writeStudy(trialText("ALPHA", "walk.txt", "mode = \"replay\"\nreplay = \"paths\""));
    expectRefused(s, "trial 1: the replay file paths cannot be read: a directory, not a file");
}

TEST_F(NotAPlainFile, MissingScriptSaysWhy) {
    s.writeStudy(trialText("ALPHA", "gone.txt"));
    expectRefused(s, "trial 1: the script gone.txt cannot be read: No such file or directory");
}

}  // namespace
}  // namespace study_test
