// Numbers in a sidecar written by hand, end to end: each is held to the range
// the viewer accepts, so that none wraps into one that looks right, and one
// outside it is reported with the file and the key.
#include <gtest/gtest.h>

#include <fstream>

#include "mosaic_run.h"
#include "test_files.h"
#include "trajectory_bytes.h"

namespace {

using namespace testing_support;

TEST(SidecarRanges, ANumberOutsideWhatTheViewerAcceptsIsReportedAndTheSidecarNotUsed) {
    const struct {
        const char* sidecar;
        const char* refused;  // the key and value named; nullptr: the sidecar is used
    } cases[] = {
        // Each of these once wrapped to 320, 200 x 160, -1 or a width the viewer refuses.
        {R"({"tile_size": {"width": 4294967616, "height": 200}})",
         R"("tile_size.width" 4294967616 is not within 1 to 32767)"},
        {R"({"viewport": {"width": 4294967496, "height": 4294967456}})",
         R"("viewport.width" 4294967496 is not within 1 to 32767)"},
        {R"({"viewport": {"width": 256, "height": 4294967456}})",
         R"("viewport.height" 4294967456 is not within 1 to 32767)"},
        {R"({"records": 18446744073709551615})",
         R"("records" 18446744073709551615 is not within 0 to 9223372036854775807)"},
        {R"({"records": -1})", R"("records" -1 is not within 0 to 9223372036854775807)"},
        {R"({"viewport": {"width": 32768, "height": 1}})", R"("viewport.width" 32768 is not within 1 to 32767)"},
        {R"({"viewport": {"width": 65535, "height": 1}})", R"("viewport.width" 65535 is not within 1 to 32767)"},
        {R"({"tile_size": {"width": 320, "height": 0}})", R"("tile_size.height" 0 is not within 1 to 32767)"},
        {R"({"tile_size": {"width": 32768, "height": 1}})", R"("tile_size.width" 32768 is not within 1 to 32767)"},
        {R"({"viewport": {"x": 32768}})", R"("viewport.x" 32768 is not within -32768 to 32767)"},
        {R"({"viewport": {"y": -32769}})", R"("viewport.y" -32769 is not within -32768 to 32767)"},
        {R"({"data_set_number": 32768})", R"("data_set_number" 32768 is not within 0 to 32767)"},
        {R"({"data_set_number": -1})", R"("data_set_number" -1 is not within 0 to 32767)"},
        // Beyond a double: nlohmann's out_of_range, once thrown out of the reader and the whole command.
        {R"({"records": 1e999})", "is not JSON: [json.exception.out_of_range.406] number overflow parsing '1e999'"},
        // The ends of each range are taken.
        {R"({"tile_size": {"width": 32767, "height": 2}, "viewport": {"width": 32767, "height": 1, "x": -32768,
             "y": 32767}, "records": 0, "data_set_number": 32767})",
         nullptr},
        {R"({"tile_size": {"width": 2, "height": 32767}, "viewport": {"width": 1, "height": 32767, "x": 32767,
             "y": -32768}, "records": 9223372036854775807, "data_set_number": 0})",
         nullptr},
        {R"({"tile_size": {"width": 1, "height": 1}, "viewport": {"width": 1, "height": 1}})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sidecar);
        TempDir dir;
        writeBytes(dir / "R1.TRJ", encodeRecords({{0, 0, 0, 0}, {0, 0, 0, 5}}));
        std::ofstream(dir / "R1.TRJ.json") << c.sidecar;
        const RunResult result = runProgram(MOSAIC_TOOL_BINARY, dir.path(), {"export", "R1.TRJ"}, {});
        if (c.refused) {
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_NE(result.err.find("mosaic-tool: R1.TRJ: the sidecar R1.TRJ.json " + std::string(c.refused) +
                                      "; not used\n"),
                      std::string::npos)
                << result.err;
        } else {
            EXPECT_EQ(result.err.find("; not used"), std::string::npos) << result.err;
        }
    }
}

}  // namespace
