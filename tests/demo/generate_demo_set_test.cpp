// generate-demo-set's command line, end to end: help, refusals that write
// nothing, and the data set written where it is told, even under a name that
// begins with a dash.
#include <gtest/gtest.h>

#include <set>

#include "mosaic_run.h"
#include "test_files.h"

namespace {

using testing_support::RunResult;
using testing_support::TempDir;

// Runs the program inside the test's temporary folder, so a relative name such as sets/RINGS ends
// up under dir and can be looked up there afterwards.
RunResult generate(const TempDir& dir, const std::vector<std::string>& arguments) {
    return testing_support::runProgram(GENERATE_DEMO_SET_BINARY, dir.path(), arguments, {});
}

// Lists one level only, without descending into subfolders. The set makes comparisons independent
// of the order the file system returns, and a directory that does not exist throws, which fails
// the test.
std::set<std::string> entriesOf(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

const std::set<std::string> tileNames{"TILE1.DMP", "TILE2.DMP", "TILE3.DMP", "TILE4.DMP"};

TEST(GenerateDemoSet, HelpIsPrintedAndNothingWritten) {
    // Help wins wherever it stands: after a directory name, and even before two names, which
    // without it would be refused as too many.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"SET", "--help"}, {"--help", "SET", "MORE"}}) {
        TempDir dir;
        const RunResult run = generate(dir, arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments.front();
        // rfind with position 0 can match only at the very start, so this checks a prefix and
        // leaves the rest of the help text free to change.
        EXPECT_EQ(run.out.rfind("usage: generate-demo-set DIRECTORY\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--help"), std::string::npos);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(entriesOf(dir.path()).empty()) << arguments.front();
    }
}

TEST(GenerateDemoSet, AWrongCommandLineIsRefusedAndNothingWritten) {
    // Each row pairs the arguments with the whole of standard error. A wrong number of directories
    // gives the usage line alone, and a lone "--" counts as no directory. An unknown option is
    // named first; "--help=yes" is one of these, not a request for help.
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{}, "usage: generate-demo-set DIRECTORY\n"},
        {{"ONE", "TWO"}, "usage: generate-demo-set DIRECTORY\n"},
        {{"--"}, "usage: generate-demo-set DIRECTORY\n"},
        {{"--verbose"}, "generate-demo-set: unknown option --verbose\nusage: generate-demo-set DIRECTORY\n"},
        {{"-x", "SET"}, "generate-demo-set: unknown option -x\nusage: generate-demo-set DIRECTORY\n"},
        {{"SET", "--help=yes"}, "generate-demo-set: unknown option --help=yes\nusage: generate-demo-set DIRECTORY\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const RunResult run = generate(dir, c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(entriesOf(dir.path()).empty()) << c.message;
    }
}

TEST(GenerateDemoSet, WritesTheFourTilesWhereItIsTold) {
    TempDir dir;
    // The folder "sets" does not exist yet, so the program has to create both levels of the path.
    ASSERT_EQ(generate(dir, {"sets/RINGS"}).exitCode, 0);
    ASSERT_EQ(entriesOf(dir / "sets/RINGS"), tileNames);
    // A 10-byte header of 320 x 200, the first tile with the palette block.
    const auto first = testing_support::readBytes(dir / "sets/RINGS/TILE1.DMP");
    // 64000 is 320 x 200 at one byte a pixel, and 768 is the palette block, 64778 bytes in all.
    // The assertion also guards the read of the first six bytes below.
    ASSERT_EQ(first.size(), 10u + 768u + 64000u);
    // The sizes are stored low byte first: 0x40 0x01 is 0x0140, or 320, and 0xC8 0x00 is 200.
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.begin() + 6),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x40, 0x01, 0xC8, 0x00}));
    // Without the palette block the fourth tile is 768 bytes shorter than the first.
    EXPECT_EQ(std::filesystem::file_size(dir / "sets/RINGS/TILE4.DMP"), 10u + 64000u);

    // After "--" a name beginning with a dash is the directory.
    const RunResult dashed = generate(dir, {"--", "--help"});
    ASSERT_EQ(dashed.exitCode, 0) << dashed.err;
    ASSERT_EQ(entriesOf(dir / "--help"), tileNames);
    // Two separate runs must give the same bytes, so neither the directory's name nor the run
    // itself may leave a trace in the tiles.
    for (const std::string& name : tileNames) {
        EXPECT_EQ(testing_support::readBytes(dir / "--help" / name),
                  testing_support::readBytes(dir / "sets/RINGS" / name))
            << name;
    }
}

}  // namespace
