// The analysis subcommands' inputs: a file over --max-file-size, a FIFO, a
// device, a directory or a socket is refused as a problem of that file alone,
// unread, and the other files are analysed as they are without it; the
// refusals come before any read, so that they hold under a memory limit far
// below the file's size and no FIFO is ever opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "common/size_text.h"
#include "tool_harness.h"
#include "trajectory_bytes.h"

using namespace tool_test;
using testing_support::encodeRecords;

namespace {

constexpr long addressSpaceLimit = 512L << 20;
const std::string defaultLimitText = "the limit of 16777216 (--max-file-size)";

// Two short recordings A.TRJ and B.TRJ on the data set SET, and a sparse
// BIG.TRJ of 1 GiB, which takes no disk.
class Inputs : public ::testing::Test {
protected:
    void SetUp() override {
        writeGoodSet(dir / "SET");
        writeBytes(dir / "A.TRJ", encodeRecords({{0, 0, 0, 0}, {3, 2, 1, 4}, {6, 4, 2, 9}}));
        writeBytes(dir / "B.TRJ", encodeRecords({{1, 1, 0, 2}, {2, 3, 0, 5}}));
        writeBytes(dir / "BIG.TRJ", {});
        std::filesystem::resize_file(dir / "BIG.TRJ", std::uintmax_t{1} << 30);
    }

    RunResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.end(), {"--data-set", "SET", "--viewport", "8x4+0+0"});
        return runTool(arguments, dir.path(), 0, addressSpaceLimit);
    }

    TempDir dir;
};

// A subcommand's results as a table row compares them: what it printed and
// the bytes of the file it wrote.
struct Analysis {
    const char* name;
    std::vector<std::string> options;
    const char* output;  // the file it writes, or nullptr for standard output
};

const Analysis analyses[] = {
    {"export", {"--format", "json"}, nullptr},
    {"stats", {"--csv"}, nullptr},
    {"heatmap", {"-o", "OUT.png"}, "OUT.png"},
    {"path", {"-o", "OUT.png"}, "OUT.png"},
};

std::vector<std::string> command(const Analysis& analysis, const std::vector<std::string>& files) {
    std::vector<std::string> arguments{analysis.name};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.insert(arguments.end(), analysis.options.begin(), analysis.options.end());
    return arguments;
}

// Runs the tool while watching the FIFO: should the tool open it, a writer
// comes and goes at once, so that the tool reads an empty file instead of
// waiting for ever, and the opening is told.
struct WatchedRun {
    RunResult result;
    bool fifoOpened = false;
};

WatchedRun runWatchingFifo(const std::function<RunResult()>& run, const std::filesystem::path& fifo) {
    std::atomic<bool> finished{false};
    std::atomic<bool> opened{false};
    std::thread watcher([&] {
        while (!finished) {
            // Without a reader this fails at once with ENXIO.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                opened = true;
                ::close(writer);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    WatchedRun watched;
    watched.result = run();
    finished = true;
    watcher.join();
    watched.fifoOpened = opened;
    return watched;
}

void makeFifo(const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file; }

void makeSocket(const std::filesystem::path& file) {
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(file.string().size(), sizeof address.sun_path);
    std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << file;
    ::close(listening);
}

}  // namespace

TEST_F(Inputs, AFileOverTheLimitIsRefusedUnreadAndTheOthersAreAnalysedAsWithoutIt) {
    if (!memoryUseCanBeJudged()) GTEST_SKIP() << "the address-space limit does not hold here";
    for (const Analysis& analysis : analyses) {
        const RunResult alone = run(command(analysis, {"A.TRJ", "B.TRJ"}));
        ASSERT_EQ(alone.status, 0) << analysis.name << ": " << alone.err;
        const Bytes written = analysis.output ? readBytes(dir / analysis.output) : Bytes{};
        const RunResult withBig = run(command(analysis, {"A.TRJ", "BIG.TRJ", "B.TRJ"}));
        EXPECT_EQ(withBig.status, 2) << analysis.name << ": " << withBig.err;
        EXPECT_EQ(withBig.err, "mosaic-tool: BIG.TRJ: is 1073741824 bytes, over " + defaultLimitText + "\n" + alone.err)
            << analysis.name;
        EXPECT_EQ(withBig.out, alone.out) << analysis.name;
        if (analysis.output) {
            EXPECT_EQ(readBytes(dir / analysis.output), written) << analysis.name;
        }
    }
    const RunResult refused = run({"render", "BIG.TRJ", "-o", "OUT.gif"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(refused.err, "mosaic-tool: BIG.TRJ: is 1073741824 bytes, over " + defaultLimitText +
                               "\nmosaic-tool: BIG.TRJ: cannot be replayed\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT.gif"));
    const RunResult rendered = run({"render", "A.TRJ", "-o", "OUT.gif"});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "OUT.gif"));
}

TEST_F(Inputs, ASidecarOverTheLimitIsNotUsed) {
    const RunResult without = run({"stats", "A.TRJ"});
    ASSERT_EQ(without.status, 0) << without.err;
    writeBytes(dir / "A.TRJ.json", {});
    std::filesystem::resize_file(dir / "A.TRJ.json", std::uintmax_t{1} << 30);
    const RunResult with = run({"stats", "A.TRJ"});
    EXPECT_EQ(with.status, 2);
    EXPECT_EQ(with.err, "mosaic-tool: A.TRJ: the sidecar A.TRJ.json is 1073741824 bytes, over " + defaultLimitText +
                            "; not used\n");
    EXPECT_EQ(with.out, without.out);
}

TEST_F(Inputs, FilesThatAreNotPlainAreRefusedWithWhatTheyAreAndNoFifoIsOpened) {
    makeFifo(dir / "FIFO");
    makeSocket(dir / "SOCKET");
    std::filesystem::create_directory(dir / "FOLDER");
    struct Case {
        std::string file;
        std::vector<std::string> options;
        std::string line;
    };
    const Case cases[] = {
        {"FIFO", {}, "FIFO: is a FIFO, not a regular file"},
        {"/dev/zero", {}, "/dev/zero: is a character device, not a regular file"},
        {"FOLDER", {}, "FOLDER: holds no recordings (*.TRJ), nor participant folders with any"},
        {"SOCKET", {}, "SOCKET: is a socket, not a regular file"},
        // Its size says 0, its reads give far more: what is read is held to
        // the limit all the same. B.TRJ is 16 bytes.
        {"/proc/self/maps",
         {"--max-file-size", "16"},
         "/proc/self/maps: grew over the limit of 16 (--max-file-size) "
         "while read"},
    };
    for (const Analysis& analysis : analyses) {
        for (const Case& c : cases) {
            std::vector<std::string> arguments = command(analysis, {"B.TRJ"});
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            const RunResult alone = run(arguments);
            ASSERT_EQ(alone.status, 0) << analysis.name << ": " << alone.err;
            arguments.insert(arguments.begin() + 1, c.file);
            const WatchedRun watched = runWatchingFifo([&] { return run(arguments); }, dir / "FIFO");
            EXPECT_FALSE(watched.fifoOpened) << analysis.name << " " << c.file;
            EXPECT_EQ(watched.result.status, 2) << analysis.name << " " << c.file << ": " << watched.result.err;
            EXPECT_EQ(watched.result.err, "mosaic-tool: " + c.line + "\n") << analysis.name;
            EXPECT_EQ(watched.result.out, alone.out) << analysis.name << " " << c.file;
        }
    }
}

TEST_F(Inputs, RenderRefusesAFifoAsItsRecordingSidecarOrScreenAndATileOverTheLimit) {
    makeFifo(dir / "FIFO");
    std::filesystem::create_symlink("FIFO", dir / "A.TRJ.json");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"render", "FIFO", "-o", "OUT.gif"},
         1,
         "mosaic-tool: FIFO: is a FIFO, not a regular file\nmosaic-tool: FIFO: cannot be replayed\n"},
        {{"render", "B.TRJ", "-o", "OUT.gif", "--screen", "FIFO"},
         1,
         "mosaic-tool: FIFO: is a FIFO, not a regular file\n"},
        // The first tile holds a palette block: 810 bytes.
        {{"render", "B.TRJ", "-o", "OUT.gif", "--max-file-size", "809"},
         1,
         "mosaic-tool: A.DMP: is 810 bytes, over the limit of 809 (--max-file-size)\n"},
        // The sidecar is left out and the replay made with the options.
        {{"render", "A.TRJ", "-o", "OUT.gif"},
         2,
         "mosaic-tool: A.TRJ: the sidecar A.TRJ.json is a FIFO, not a regular file; not used\n"},
    };
    for (const Case& c : cases) {
        const WatchedRun watched = runWatchingFifo([&] { return run(c.arguments); }, dir / "FIFO");
        EXPECT_FALSE(watched.fifoOpened) << c.arguments[1];
        EXPECT_EQ(watched.result.status, c.status) << c.arguments[1] << ": " << watched.result.err;
        EXPECT_EQ(watched.result.err, c.err);
        EXPECT_EQ(std::filesystem::exists(dir / "OUT.gif"), c.status == 2) << c.arguments[1];
    }
}

TEST_F(Inputs, MaxFileSizeTakesBytesOrKMGAndRefusesOtherTexts) {
    // A.TRJ is 24 bytes. A size over it leaves the file out (status 2 of
    // stats); a text that is no size is a wrong command line (status 2 too).
    enum class Outcome { taken, overLimit, refused };
    struct Case {
        std::string text;
        Outcome outcome;
    };
    using enum Outcome;
    const Case cases[] = {
        {"24", taken},     {"23", overLimit}, {"1K", taken},    {"1k", taken},   {"1M", taken},
        {"1G", taken},     {"0", refused},    {"", refused},    {"-1", refused}, {"1KB", refused},
        {"1.5M", refused}, {"K", refused},    {" 1K", refused}, {"1T", refused}, {"8589934592G", refused},
    };
    for (const Case& c : cases) {
        const RunResult result = run({"stats", "A.TRJ", "--max-file-size", c.text});
        EXPECT_EQ(result.status, c.outcome == taken ? 0 : 2) << "'" << c.text << "': " << result.err;
        if (c.outcome == overLimit) {
            EXPECT_EQ(result.err, "mosaic-tool: A.TRJ: is 24 bytes, over the limit of 23 (--max-file-size)\n");
        }
        if (c.outcome == refused) {
            EXPECT_EQ(result.err, "mosaic-tool: --max-file-size: " + c.text +
                                      ": expected a count of bytes above 0, such as 1048576, 1024K, 16M or 1G "
                                      "(see mosaic-tool stats --help)\n");
        }
    }
}

TEST(ByteCounts, AreDigitsWithABinaryUnit) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> count;
    };
    const Case cases[] = {
        {"1", 1},
        {"16777216", 16777216},
        {"64K", 64ull << 10},
        {"64k", 64ull << 10},
        {"16M", 16ull << 20},
        {"3g", 3ull << 30},
        {"8589934591G", 8589934591ull << 30},
        {"9223372036854775807", 9223372036854775807ull},
        {"8589934592G", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"0", std::nullopt},
        {"0K", std::nullopt},
        {"", std::nullopt},
        {"G", std::nullopt},
        {"+5", std::nullopt},
        {"5 M", std::nullopt},
        {"5MB", std::nullopt},
        {"5MiB", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tool::parseByteCount(c.text), c.count) << "'" << c.text << "'";
}
