// check, show and the viewer give one verdict on a tile size: what the tool
// accepts the viewer shows, and what the viewer refuses the tool refuses.
#include <gtest/gtest.h>

#include "tool_harness.h"
#include "viewer_session.h"

namespace tool_test {
namespace {

// name becomes the suffix of the generated test's name, so it has to be unique and made of letters
// and digits.
struct SizeCase {
    const char* name;
    int width;
    int height;
    bool usable;
};

class ToolAndViewerAgree : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ToolAndViewerAgree, OnWhetherATileSizeIsUsable) {
    const SizeCase& size = GetParam();
    testing_support::ViewerSession session;
    session.writeScript(testing_support::escapeAtStart);
    const std::filesystem::path set = session.drive() / "SET";
    std::filesystem::create_directory(set);
    // The pixel data matches the declared size exactly, so a refusal cannot come from a short or
    // overlong file.
    const Bytes pixels(static_cast<std::size_t>(size.width) * size.height, 40);
    for (int k = 1; k <= 4; ++k) {
        writeBytes(set / ("T" + std::to_string(k) + ".dmp"), tileBytes(size.width, size.height, {}, pixels));
    }

    const testing_support::RunResult viewer = session.runViewer({"-W16", "-H8"});
    // A refusal has a different code in each program: 51 from the viewer, 1 from both tool
    // commands.
    EXPECT_EQ(viewer.exitCode, size.usable ? 0 : 51) << viewer.err;
    const RunResult check = runTool({"check", "."}, session.drive());
    EXPECT_EQ(check.status, size.usable ? 0 : 1) << check.out;
    const RunResult show = runTool({"show", "SET", session.output("mosaic.png").string()}, session.drive());
    EXPECT_EQ(show.status, size.usable ? 0 : 1) << show.err;
}

// The cases sit around 65,535 pixels and the signed 16-bit range. 255 * 257 is exactly 65,535 and
// 256 * 256 is one more. 40000 read as a signed 16-bit number is -25,536, while 32767 * 2 = 65,534
// fits both bounds. The empty width gives tiles with a header and no pixels.
INSTANTIATE_TEST_SUITE_P(Sizes, ToolAndViewerAgree,
                         ::testing::Values(SizeCase{"OnePixel", 1, 1, true}, SizeCase{"FullBlock", 255, 257, true},
                                           SizeCase{"OnePixelOver", 256, 256, false},
                                           SizeCase{"SideReadAsNegative", 40000, 1, false},
                                           SizeCase{"WidestUsable", 32767, 2, true},
                                           SizeCase{"EmptyWidth", 0, 5, false}),
                         [](const auto& sizeCase) { return std::string(sizeCase.param.name); });

}  // namespace
}  // namespace tool_test
