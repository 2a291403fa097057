// Console output through a pipe: it reaches the reader as the program writes
// it, and a reader that has gone changes neither the exit code nor "r".
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "viewer_session.h"

using namespace testing_support;

namespace {

// Runs the viewer with its standard output on a pipe. A test calls openPipe and then start, which
// passes the write end to the child; the test holds the read end.
class ConsoleOutput : public ::testing::Test {
protected:
    void SetUp() override { writeDataSet(session.drive() / "DATA1", plainTile(320, 200)); }

    void TearDown() override {
        for (int end : ends) {
            // -1 marks an end already closed, so none is closed twice, even after a test stopped
            // early.
            if (end != -1) ::close(end);
        }
    }

    void openPipe() { ASSERT_EQ(::pipe(ends), 0); }

    void closeEnd(int which) {
        ::close(ends[which]);
        ends[which] = -1;
    }

    int start(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"T1", "T2", "T3", "T4"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const int child =
            startMosaicWithOutput(session.drive(), arguments, session.environment(), ends[1], session.output("err"));
        // The child keeps its own copy. While this one stayed open, the pipe would still have a
        // writer after the child ended.
        closeEnd(1);
        return child;
    }

    ViewerSession session;
    int ends[2] = {-1, -1};
};

}  // namespace

TEST_F(ConsoleOutput, ReaderThatHasGoneLeavesTheStatusAlone) {
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"view"}, 0},
        {{"view", "-Lnone"}, 105},
    };
    session.writeScript(escapeAtStart);
    for (const auto& [options, status] : cases) {
        SCOPED_TRACE(options.back());
        openPipe();
        // Closed before the child starts, so its very first write meets a pipe without a reader.
        closeEnd(0);
        const int child = start(options);
        ASSERT_GT(child, 0);
        EXPECT_EQ(waitForExit(child), status);
        // Low byte first: status 105 is stored as 69 00.
        EXPECT_EQ(session.r(), (Bytes{static_cast<std::uint8_t>(status), 0}));
    }
}

TEST_F(ConsoleOutput, IllegalArgumentLineArrivesWhileTheProgramRuns) {
    // The real clock and no script: the program explores until it is stopped.
    session.environment()["MOSAIC_CLOCK"] = "real";
    openPipe();
    const int child = start({"view"});
    ASSERT_GT(child, 0);
    pollfd readable{ends[0], POLLIN, 0};
    // Waits at most ten seconds for output.
    const bool arrived = ::poll(&readable, 1, 10000) == 1;
    std::string line(64, '\0');
    const ssize_t got = arrived ? ::read(ends[0], line.data(), line.size()) : 0;
    int status = 0;
    // With WNOHANG, 0 means the child is still running, so the line was not merely flushed at
    // exit.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the program ended before its line arrived";
    ::kill(child, SIGTERM);
    EXPECT_EQ(waitForExit(child), 0);
    ASSERT_TRUE(arrived);
    // A failed read returns -1, which max turns into an empty string.
    EXPECT_EQ(line.substr(0, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "Illegal argument \"view\".\n");
}
