// mosaic-tool report on results folders with files it cannot take: each is
// named on standard error, the rest is reported, and the status says so.
#include <gtest/gtest.h>

#include <fstream>

#include "mosaic_run.h"
#include "test_files.h"
#include "trajectory_bytes.h"

namespace {

using namespace testing_support;

void writeRecording(const std::filesystem::path& stem, const std::string& sidecar) {
    std::filesystem::create_directories(stem.parent_path());
    writeBytes(stem.string() + ".TRJ", encodeRecords({{0, 0, 0, 0}, {10, 5, 2, 20}, {10, 5, 2, 40}}));
    std::ofstream(stem.string() + ".json") << sidecar;
}

TEST(Report, NamesWhatItLeavesOutAndWritesTheRest) {
    const std::string geometry = R"("data_set": "SET", "tile_size": {"width": 320, "height": 200})";
    const struct {
        const char* name;
        std::string file;     // under results/
        std::string content;  // a sidecar beside a recording, or a file alone
        bool recording;
        std::string message;
    } cases[] = {
        {"a sidecar that is no JSON", "P1/R0000002.json", "{", false, "R0000002.json: "},
        {"a participant.json that is no JSON", "P1/participant.json", "[", false, "participant.json: "},
        {"a recording whose sidecar names no participant", "P1/R0000002", "{" + geometry + "}", true,
         "no sidecar names its participant; left out of the report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeRecording(dir / "results" / "P1" / "R0000001", R"({"participant": "P1", )" + geometry + "}");
        if (c.recording) {
            writeRecording(dir / "results" / c.file, c.content);
        } else {
            std::ofstream(dir / "results" / c.file) << c.content;
        }
        const RunResult run =
            runProgram(MOSAIC_TOOL_BINARY, dir.path(), {"report", "results", "-o", "report.html"}, {});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        const std::string html = dir.readFile("report.html");
        EXPECT_NE(html.find("<td>P1</td>"), std::string::npos);
        EXPECT_NE(html.find("1 complete explore trials analysed in 1 conditions"), std::string::npos);
    }
}

}  // namespace
