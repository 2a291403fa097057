// Where mosaic-tool's outputs go, end to end: a device, FIFO or socket under
// an output's name is written as it is or refused, never replaced by a file;
// a directory is refused; an output that is one of the inputs, by whatever
// name, is refused before anything is written; and an output's extension, in
// either case, chooses what is written or is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "mosaic_run.h"
#include "test_files.h"
#include "trajectory_bytes.h"

namespace {

using namespace testing_support;

// A folder with the recording R1.TRJ, its sidecar and the data set SET it was
// made on.
class OutputTargets : public ::testing::Test {
protected:
    // The tests pass relative names and look for results under dir, so all the tool reads is laid
    // out in this one folder. The tables below spell these names out. Each ofstream is a temporary
    // that closes at the end of its statement, so its file is complete before a tool starts.
    void SetUp() override {
        writeBytes(dir / "R1.TRJ", encodeRecords({{100, 59, 0, 0}, {98, 60, 3, 1}, {90, 50, 20, 40}}));
        std::ofstream(dir / "R1.TRJ.json") << sidecarText;
        writePatternDataSet(dir / "SET");
        std::ofstream(dir / "areas.toml") << "[[data_set.SET.area]]\nname = \"A\"\n"
                                             "rectangle = { x = 0, y = 0, width = 10, height = 10 }\n";
    }

    RunResult run(const std::vector<std::string>& arguments) const {
        return runProgram(MOSAIC_TOOL_BINARY, dir.path(), arguments, {});
    }

    // Compared before and after a run, two of these sets show a file added or removed, whatever
    // the order of iteration. The iterator does not descend, so changes inside SET are not
    // covered.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) found.insert(entry.path().filename());
        return found;
    }

    static constexpr const char* sidecarText =
        R"({"tile_size": {"width": 320, "height": 200}, "viewport": {"width": 256, "height": 160, "x": 48, "y": 16}})";
    TempDir dir;
};

// Every subcommand that writes a file, with the output under the name given,
// and the bytes its output begins with.
struct Writer {
    const char* name;
    std::vector<std::string> arguments;  // "OUT" stands for the output
    std::string output;
    std::string begins;
};

// Works on a copy, because the table serves several tests and one of them puts a link's name in
// place of the output. Only an argument equal to OUT as a whole is exchanged: the stats row
// becomes stats R1.TRJ --csv -o out.csv.
std::vector<std::string> withOutput(const Writer& writer) {
    std::vector<std::string> arguments = writer.arguments;
    for (std::string& argument : arguments) {
        if (argument == "OUT") argument = writer.output;
    }
    return arguments;
}

// The escape ends at P, which is no hexadecimal digit, so the string is the four bytes 0x89, P, N,
// G. It must stay above writers, whose initialisers copy it at start-up in order of definition.
const std::string pngSignature = "\x89PNG";

// The two grid rows name a second output, heat.png, so a check of the folder's contents has to
// allow for it. Several rows share a name such as out.csv, hence each loop frees the name before
// the next row.
const Writer writers[] = {
    {"export", {"export", "R1.TRJ", "-o", "OUT"}, "out.csv", "file,record,"},
    {"stats", {"stats", "R1.TRJ", "--csv", "-o", "OUT"}, "out.csv", "file,records,"},
    {"heatmap", {"heatmap", "R1.TRJ", "--data-set", "SET", "-o", "OUT"}, "out.png", pngSignature},
    {"CSV grid", {"heatmap", "R1.TRJ", "--data-set", "SET", "-o", "heat.png", "--grid", "OUT"}, "grid.csv", "0,"},
    {"PNG grid",
     {"heatmap", "R1.TRJ", "--data-set", "SET", "-o", "heat.png", "--grid", "OUT"},
     "grid.png",
     pngSignature},
    {"path", {"path", "R1.TRJ", "--data-set", "SET", "-o", "OUT"}, "out.png", pngSignature},
    {"render", {"render", "R1.TRJ", "--data-set", "SET", "-o", "OUT"}, "out.gif", "GIF89a"},
    {"aoi", {"aoi", "R1.TRJ", "--data-set", "SET", "--aois", "areas.toml", "-o", "OUT"}, "out.csv", "file,data_set,"},
    {"aoi transitions",
     {"aoi", "R1.TRJ", "--data-set", "SET", "--aois", "areas.toml", "--transitions", "OUT"},
     "moves.csv",
     "file,data_set,from,"},
    {"dwell events", {"export", "R1.TRJ", "--events", "-o", "OUT"}, "out.csv", "file,event,"},
};

// lstat describes the name itself, so a link never passes for what it points to. If the name is
// gone, the failure is recorded and the zeroed status returned, which matches no file type either.
struct stat statusOf(const std::filesystem::path& file) {
    struct stat status {};
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file << ": " << std::strerror(errno);
    return status;
}

// All a FIFO is given while the tool runs, read as it comes so that the tool
// never waits on a full pipe. The test holds a writer of its own open, so
// that the reader sees the end only once the tool is done, and nothing waits
// for ever when the tool never opens the FIFO.
class FifoReader {
public:
    explicit FifoReader(const std::filesystem::path& fifo) {
        // The order matters: opening the read end without blocking succeeds though no writer
        // exists, and only then can the blocking open for writing return. The other way round
        // would wait for ever. The flags are cleared afterwards, because a non-blocking read of an
        // empty pipe fails and would end the loop before the tool has written.
        reader_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        keptWriter_ = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(reader_, 0);
        EXPECT_GE(keptWriter_, 0);
        ::fcntl(reader_, F_SETFL, 0);
        // The thread works on this object's own reader_ and bytes_, which is why the class cannot
        // be copied and why nothing else may touch bytes_ until the join.
        thread_ = std::thread([this] {
            char block[4096];
            for (ssize_t got; (got = ::read(reader_, block, sizeof block)) > 0;) {
                bytes_.append(block, static_cast<std::size_t>(got));
            }
        });
    }
    // Covers a test that is left before finish, since destroying a joinable std::thread ends the
    // whole program.
    ~FifoReader() {
        if (thread_.joinable()) finish();
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // To be called once, after the tool has exited. Closing the kept writer lets the thread read
    // what is left and then see the end; joining first would wait for ever. The join also makes
    // bytes_ complete and visible here without a lock.
    std::string finish() {
        ::close(keptWriter_);
        thread_.join();
        ::close(reader_);
        return bytes_;
    }

private:
    int reader_ = -1;
    int keptWriter_ = -1;
    std::thread thread_;
    std::string bytes_;
};

TEST_F(OutputTargets, ANullDeviceUnderTheOutputsNameIsWrittenAsItIsAndStays) {
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::filesystem::path node = dir / writer.output;
        // Making a device node usually takes privileges, so a refusal skips the test; GTEST_SKIP
        // returns from it, leaving out the remaining rows as well.
        if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
            GTEST_SKIP() << "mknod is not allowed here: " << std::strerror(errno);
        }
        // A link to the node is written through: the link and the node stay.
        const std::filesystem::path link = dir / ("link" + node.extension().string());
        // The link keeps the node's extension, as the extension chooses the format: out.png gets
        // link.png. Its target is a bare name, resolved from the link's own folder.
        std::filesystem::create_symlink(writer.output, link);
        const std::set<std::string> before = names();
        for (const std::filesystem::path& output : {node, link}) {
            Writer named = writer;
            named.output = output.filename();
            const RunResult result = run(withOutput(named));
            EXPECT_EQ(result.exitCode, 0) << output << ": " << result.err;
        }
        const struct stat status = statusOf(node);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        // The type alone would not tell this node from another character device; the device number
        // does.
        EXPECT_EQ(status.st_rdev, ::makedev(1, 3));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        // No temporary file is left; the grid's heatmap is the one file added.
        for (const std::string& name : names()) EXPECT_TRUE(before.contains(name) || name == "heat.png") << name;
        // The next row may use the same name, and mknod fails on one that exists. Removing
        // heat.png does nothing for rows that made none.
        std::filesystem::remove(node);
        std::filesystem::remove(link);
        std::filesystem::remove(dir / "heat.png");
    }
}

TEST_F(OutputTargets, AFifoUnderTheOutputsNameGetsTheWholeOutputAndStays) {
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::filesystem::path fifo = dir / writer.output;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Must exist before the tool runs: a plain open of a FIFO for writing blocks until there
        // is a reader.
        FifoReader reader(fifo);
        const RunResult result = run(withOutput(writer));
        const std::string written = reader.finish();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(written.substr(0, writer.begins.size()), writer.begins);
        EXPECT_TRUE(S_ISFIFO(statusOf(fifo).st_mode));
        std::filesystem::remove(fifo);
    }
}

TEST_F(OutputTargets, ADirectoryOrSocketUnderTheOutputsNameIsRefusedAndStays) {
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::filesystem::path directory = dir / writer.output;
        std::filesystem::create_directory(directory);
        RunResult result = run(withOutput(writer));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("mosaic-tool: " + writer.output + ": cannot be written (Is a directory)\n"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(directory)));
        EXPECT_TRUE(std::filesystem::is_empty(directory));
        std::filesystem::remove(directory);
        std::filesystem::remove(dir / "heat.png");

        const std::filesystem::path socketName = dir / writer.output;
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(socketName.string().size(), sizeof address.sun_path);
        socketName.string().copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        result = run(withOutput(writer));
        ::close(socket);
        EXPECT_EQ(result.exitCode, 1);
        // The video module says "cannot be created" where the others say "cannot be written".
        EXPECT_NE(result.err.find("mosaic-tool: " + writer.output + ": cannot be "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(" (No such device or address)\n"), std::string::npos) << result.err;
        EXPECT_TRUE(S_ISSOCK(statusOf(socketName).st_mode));
        std::filesystem::remove(socketName);
        std::filesystem::remove(dir / "heat.png");
    }
}

// A link to a regular file is replaced by the new file, as the file itself
// would be: the writer never writes where a name merely points.
TEST_F(OutputTargets, ALinkToARegularFileIsReplacedAndWhatItPointedToKept) {
    const Bytes kept{'k', 'e', 'p', 't'};
    writeBytes(dir / "target.csv", kept);
    std::filesystem::create_symlink("target.csv", dir / "out.csv");
    const RunResult result = run({"export", "R1.TRJ", "-o", "out.csv"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // symlink_status does not follow links, so this holds only if the link itself has given way to
    // a file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "out.csv")));
    EXPECT_EQ(readBytes(dir / "target.csv"), kept);
}

TEST_F(OutputTargets, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    // A recording named .gif lets render be given its own input under an extension it can write,
    // so that the refusal comes from the output being an input and not from its extension. R3.csv
    // does the same for the grid.
    writeBytes(dir / "R2.gif", readBytes(dir / "R1.TRJ"));
    std::ofstream(dir / "R2.gif.json") << sidecarText;
    writeBytes(dir / "R3.csv", readBytes(dir / "R1.TRJ"));
    std::ofstream(dir / "R3.csv.json") << sidecarText;
    // A hard link shares the file but not its name, so comparing paths, even resolved ones, would
    // miss it: HARD.csv has to be recognised as R1.TRJ by the file itself.
    std::filesystem::create_hard_link(dir / "R1.TRJ", dir / "HARD.csv");
    std::filesystem::create_symlink("R1.TRJ", dir / "LINK.png");
    std::filesystem::create_hard_link(dir / "SET" / "T2.dmp", dir / "TILE.gif");
    writeBytes(dir / "SCREEN.gif", {1, 2, 3});
    std::filesystem::create_symlink("areas.toml", dir / "AREAS.png");
    const struct {
        std::vector<std::string> arguments;
        std::string input;  // as the message names it: a tile as the viewer does
    } cases[] = {
        {{"export", "R1.TRJ", "-o", "R1.TRJ"}, "R1.TRJ"},
        {{"export", "R1.TRJ", "-o", "./R1.TRJ"}, "R1.TRJ"},
        {{"export", "R3.csv", "R1.TRJ", "-o", "HARD.csv"}, "R1.TRJ"},
        {{"stats", "R1.TRJ", "-o", "R1.TRJ.json"}, "R1.TRJ.json"},
        {{"heatmap", "R1.TRJ", "-o", "LINK.png"}, "R1.TRJ"},
        {{"heatmap", "R3.csv", "-o", "heat.png", "--grid", "R3.csv"}, "R3.csv"},
        {{"path", "R1.TRJ", "-o", "LINK.png"}, "R1.TRJ"},
        {{"render", "R2.gif", "--data-set", "SET", "-o", "R2.gif"}, "R2.gif"},
        {{"render", "R1.TRJ", "--data-set", "SET", "-o", "TILE.gif"}, "SET/T2.DMP"},
        {{"render", "R1.TRJ", "--data-set", "SET", "--screen", "SCREEN.gif", "-o", "SCREEN.gif"}, "SCREEN.gif"},
        {{"aoi", "R1.TRJ", "--data-set", "SET", "--aois", "areas.toml", "-o", "areas.toml"}, "areas.toml"},
        {{"aoi", "R1.TRJ", "--data-set", "SET", "--aois", "areas.toml", "--transitions", "areas.toml"}, "areas.toml"},
        {{"export", "R1.TRJ", "--events", "--aois", "areas.toml", "-o", "areas.toml"}, "areas.toml"},
        {{"heatmap", "R1.TRJ", "--aois", "areas.toml", "-o", "AREAS.png"}, "areas.toml"},
        {{"path", "R1.TRJ", "--aois", "areas.toml", "-o", "AREAS.png"}, "areas.toml"},
    };
    for (const auto& c : cases) {
        const std::string& output = c.arguments.back();
        SCOPED_TRACE(c.arguments.front() + " -o " + output);
        const std::set<std::string> before = names();
        const Bytes kept = readBytes(dir / output);
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "mosaic-tool: " + output + ": would write over the input " + c.input + "; nothing written\n");
        EXPECT_EQ(readBytes(dir / output), kept);
        // In the row whose grid is R3.csv, heat.png would be a valid output, yet it must not
        // appear either: the refusal has to come before the first output is written.
        EXPECT_EQ(names(), before);
    }
}

TEST_F(OutputTargets, TwoOutputsOfOneRunAreNeverOneFile) {
    // The data set's folder is SET, so {data_set} is SET.
    const struct {
        std::vector<std::string> arguments;
        std::string refusal;
    } cases[] = {
        {{"heatmap", "R1.TRJ", "--data-set", "SET", "-o", "same.png", "--grid", "same.png"},
         "--grid same.png: -o writes there already"},
        {{"heatmap", "R1.TRJ", "--data-set", "SET", "-o", "same.png", "--grid", "./same.png"},
         "--grid ./same.png: -o writes there already"},
        {{"heatmap", "R1.TRJ", "--data-set", "SET", "-o", "h-{data_set}.png", "--grid", "h-SET.png"},
         "--grid h-SET.png: -o writes there already"},
        {{"aoi", "R1.TRJ", "--data-set", "SET", "--aois", "areas.toml", "-o", "same.csv", "--transitions", "same.csv"},
         "--transitions same.csv: -o writes there already"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        const std::set<std::string> before = names();
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "mosaic-tool: " + c.refusal + "\n");
        EXPECT_EQ(names(), before);
    }
}

TEST_F(OutputTargets, TheExtensionChoosesWhatIsWrittenInEitherCase) {
    // The two grid rows differ only in the extension and must give a picture for .Png and text for
    // .CSV.
    const struct {
        std::vector<std::string> arguments;
        std::string output;
        std::string begins;
    } cases[] = {
        {{"heatmap", "R1.TRJ", "--data-set", "SET", "-o", "HEAT.PNG"}, "HEAT.PNG", pngSignature},
        {{"heatmap", "R1.TRJ", "--data-set", "SET", "-o", "h.png", "--grid", "GRID.Png"}, "GRID.Png", pngSignature},
        {{"heatmap", "R1.TRJ", "--data-set", "SET", "-o", "h.png", "--grid", "GRID.CSV"}, "GRID.CSV", "0,"},
        {{"path", "R1.TRJ", "--data-set", "SET", "-o", "PATH.pNg"}, "PATH.pNg", pngSignature},
        {{"render", "R1.TRJ", "--data-set", "SET", "-o", "VIDEO.GIF"}, "VIDEO.GIF", "GIF89a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult result = run(c.arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Bytes written = readBytes(dir / c.output);
        EXPECT_EQ(std::string(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(c.begins.size())),
                  c.begins);
    }
}

TEST_F(OutputTargets, AnExtensionTheSubcommandCannotWriteIsRefusedWithTheOnesItCan) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"heatmap", "R1.TRJ", "-o", "heat.jpg"}, "heat.jpg: the heatmap must end in .png"},
        {{"heatmap", "R1.TRJ", "-o", "heat.png", "--grid", "grid.txt"}, "grid.txt: the grid must end in .csv or .png"},
        {{"path", "R1.TRJ", "-o", "path.jpeg"}, "path.jpeg: the path must end in .png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::set<std::string> before = names();
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "mosaic-tool: " + c.message + "\n");
        // In the grid row the well-named heat.png must not be written either.
        EXPECT_EQ(names(), before);
    }
}

}  // namespace
