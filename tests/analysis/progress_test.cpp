// Long work shows its progress on standard error when that is a terminal
// (here a pseudo-terminal that script(1) opens), and nothing otherwise.
#include <gtest/gtest.h>

#include <fstream>

#include "mosaic_run.h"
#include "test_files.h"
#include "trajectory_bytes.h"

namespace {

using namespace testing_support;

const char* const sidecarText =
    R"({"data_set": "SET", "tile_size": {"width": 320, "height": 200}, "viewport": {"width": 256, "height": 160, "x": 48, "y": 16}})";

TEST(Progress, ShowsDoneTotalRateAndTimeLeftOnATerminalOnly) {
    TempDir dir;
    for (const char* name : {"R1.TRJ", "R2.TRJ", "R3.TRJ"}) {
        writeBytes(dir / name, encodeRecords({{0, 0, 0, 0}, {10, 5, 2, 20}, {10, 5, 2, 40}}));
        std::ofstream((dir / name).string() + ".json") << sidecarText;
    }
    dir.writeFile("areas.toml",
                  "[[data_set.SET.area]]\nname = \"A\"\nrectangle = { x = 0, y = 0, width = 9, height = 9 }\n");
    const struct {
        const char* label;
        std::vector<std::string> arguments;
    } cases[] = {
        {"export", {"export", "-o", "out.csv"}},
        {"export", {"export", "--events", "-o", "out.csv"}},
        {"stats", {"stats", "--csv", "-o", "out.csv"}},
        {"heatmap", {"heatmap", "-o", "out.png"}},
        {"aoi", {"aoi", "--aois", "areas.toml", "-o", "out.csv"}},
        {"similarity: compare", {"similarity", "-o", "out.csv"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"R1.TRJ", "R2.TRJ", "R3.TRJ"});
        SCOPED_TRACE(arguments[0]);
        std::string line = MOSAIC_TOOL_BINARY;
        for (const std::string& argument : arguments) line += " " + argument;
        const RunResult terminal = runProgram("/usr/bin/script", dir.path(), {"-qec", line, "/dev/null"}, {});
        ASSERT_EQ(terminal.exitCode, 0) << terminal.out;
        EXPECT_NE(terminal.out.find(std::string(c.label) + " ["), std::string::npos) << terminal.out;
        EXPECT_NE(terminal.out.find("100% 3/3 files, "), std::string::npos) << terminal.out;
        EXPECT_NE(terminal.out.find("/s, 0:00 left"), std::string::npos) << terminal.out;

        const RunResult piped = runProgram(MOSAIC_TOOL_BINARY, dir.path(), arguments, {});
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
        EXPECT_EQ(piped.err.find("files, "), std::string::npos) << piped.err;
    }
}

TEST(Progress, TheReportShowsItsFilesAndConditionsOnATerminalOnly) {
    TempDir dir;
    for (const char* name : {"R0000001", "R0000002", "R0000003"}) {
        std::filesystem::create_directories(dir / "results" / "P1");
        const std::filesystem::path stem = dir / "results" / "P1" / name;
        writeBytes(stem.string() + ".TRJ", encodeRecords({{0, 0, 0, 0}, {10, 5, 2, 20}, {10, 5, 2, 40}}));
        std::ofstream(stem.string() + ".json")
            << R"({"participant": "P1", "data_set": "SET", "tile_size": {"width": 320, "height": 200}})";
    }
    const std::string line = std::string(MOSAIC_TOOL_BINARY) + " report results -o report.html";
    const RunResult terminal = runProgram("/usr/bin/script", dir.path(), {"-qec", line, "/dev/null"}, {});
    ASSERT_EQ(terminal.exitCode, 0) << terminal.out;
    EXPECT_NE(terminal.out.find("\rreport ["), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("] 100% 3/3 files, "), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("report pictures [###"), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("] 100% 1/1 conditions, "), std::string::npos) << terminal.out;

    const RunResult piped = runProgram(MOSAIC_TOOL_BINARY, dir.path(), {"report", "results", "-o", "report.html"}, {});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
}

}  // namespace
