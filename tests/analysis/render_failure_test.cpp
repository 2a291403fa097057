// render when the encoder fails part-way, as when the disk fills up or GIF
// cannot time a frame: status 1 and the encoder's one-line message, the older
// video untouched, and no other file left beside it or in the temporary folder.
#include <gtest/gtest.h>

#include <set>

#include "mosaic_run.h"
#include "test_files.h"
#include "trajectory_bytes.h"

using namespace testing_support;

TEST(RenderWhenTheEncoderFails, EndsWithItsMessageAndKeepsTheOlderVideo) {
    const TempDir drive;
    const TempDir temporary;
    writePatternDataSet(drive / "DATA1");
    // Three seconds of panning, so that the video outgrows the file-size
    // limit below well before its end.
    constexpr int turns = 55;
    std::vector<Record> records;
    records.reserve(turns);
    for (int turn = 0; turn < turns; ++turn) records.push_back({turn, turn % 40, turn % 20, turn});
    writeBytes(drive / "DATA1" / "walk", encodeRecords(records));
    const Bytes older{'o', 'l', 'd', 'e', 'r'};
    struct Case {
        std::string output;
        std::vector<std::string> options;
        // The file-size limit in KiB, as a full disk would stop the writes;
        // 0: none.
        int fileSizeLimit;
        std::string message;
    };
    const Case cases[] = {
        {"OLD.gif", {"--fps", "101"}, 0, "--fps: a .gif takes 1 to 100 frames per second"},
        {"OLD.gif", {"--fps", "240"}, 0, "--fps: a .gif takes 1 to 100 frames per second"},
        {"OLD.gif", {"--scale", "4x4"}, 200, "OLD.gif: cannot be written (File too large)"},
        {"OLD.mp4", {"--scale", "4x4", "--lossless"}, 200, "OLD.mp4: cannot be written (File too large)"},
        // The WebM muxer reports the failed writes when it completes the file.
        {"OLD.webm", {"--scale", "4x4", "--lossless"}, 200, "OLD.webm: cannot complete the file (File too large)"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path output = drive / c.output;
        writeBytes(output, older);
        const std::set<std::string> before = namesIn(drive.path());
        // A file too large ends the write with EFBIG, as a full disk does with
        // ENOSPC, instead of the signal that would end the program.
        const std::string limit = c.fileSizeLimit > 0 ? "ulimit -f " + std::to_string(c.fileSizeLimit) + "; " : "";
        std::vector<std::string> arguments{"-c",
                                           "trap '' XFSZ; " + limit + "exec \"$0\" \"$@\"",
                                           MOSAIC_TOOL_BINARY,
                                           "render",
                                           "DATA1/walk",
                                           "-o",
                                           c.output,
                                           "--data-set",
                                           "DATA1",
                                           "--viewport",
                                           "200x120+0+0"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result =
            runProgram("/bin/bash", drive.path(), arguments, {{"TMPDIR", temporary.path().string()}});
        EXPECT_EQ(result.exitCode, 1) << c.output << " " << c.options[1] << ": " << result.err;
        EXPECT_EQ(result.err, "mosaic-tool: " + c.message + "\n");
        EXPECT_EQ(readBytes(output), older) << c.output;
        EXPECT_EQ(namesIn(drive.path()), before) << c.output;
        EXPECT_TRUE(namesIn(temporary.path()).empty()) << c.output;
    }
}

// A tile the viewer would not open is refused after the replay's drive is
// begun in the temporary folder: the half-made drive goes too.
TEST(RenderRefusingATile, LeavesNothingInTheTemporaryFolder) {
    const TempDir drive;
    const TempDir temporary;
    writePatternDataSet(drive / "DATA1");
    writeBytes(drive / "DATA1" / "walk", encodeRecords({{0, 0, 0, 0}, {1, 1, 1, 1}}));
    const RunResult result = runProgram(MOSAIC_TOOL_BINARY, drive.path(),
                                        {"render", "DATA1/walk", "-o", "out.gif", "--data-set", "DATA1", "--viewport",
                                         "200x120+0+0", "--tiles", "T1", "T2", "T3", "MISSING"},
                                        {{"TMPDIR", temporary.path().string()}});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, "mosaic-tool: MISSING: the viewer would not find this tile\n");
    EXPECT_FALSE(std::filesystem::exists(drive / "out.gif"));
    EXPECT_TRUE(namesIn(temporary.path()).empty());
}
