/*
 * Runs the tool's compare subcommand on a small black reference and a picture drawn by each case,
 * then matches status, standard output and standard error in full. The expected figures are worked
 * out by hand from the colour formulas, so they do not depend on the tool's own arithmetic.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "tool_harness.h"

namespace tool_test {
namespace {

Rgb black(int, int, int, int) { return {0, 0, 0}; }
Rgb white(int, int, int, int) { return {255, 255, 255}; }
// One sample of six is 10 away from black.
Rgb blackButOneRed(int x, int, int, int) { return {static_cast<std::uint8_t>(x == 0 ? 10 : 0), 0, 0}; }

struct CompareCase {
    const char* what;
    // Draws one pixel from its position and the picture's size; makePicture calls it.
    Rgb (*picture)(int, int, int, int);
    int width;
    int height;
    int status;
    std::string out;
    std::string err;
};

void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.what; }

class Compare : public testing::TestWithParam<CompareCase> {};

TEST_P(Compare, ReportsTheColourErrorAgainstABlackReference) {
    const CompareCase& c = GetParam();
    TempDir temp;
    // Two pixels of three channels give six samples, so one wrong sample weighs a sixth in the
    // mean squared error.
    writePng(temp / "reference.png", makePicture(2, 1, black));
    writePng(temp / "picture.png", makePicture(c.width, c.height, c.picture));
    // Relative names in the test's own directory keep the temporary path out of the messages,
    // which are compared word for word.
    const RunResult run = runTool({"compare", "reference.png", "picture.png"}, temp.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Compare,
    testing::Values(
        CompareCase{"same", black, 2, 1, 0, "picture.png: PSNR inf dB, mean CIEDE2000 0.000\n", ""},
        // Lightness 0 against 100: the lightness term alone, weighted 1 at mid-grey.
        CompareCase{"opposite", white, 2, 1, 0, "picture.png: PSNR 0.00 dB, mean CIEDE2000 100.000\n", ""},
        // 10 log10(255^2 / (10^2 / 6)) = 35.91; (10, 0, 0) is Lab (0.583, 2.618, 0.920), 3.709 from black
        // by Sharma, Wu and Dalal's formulas, 1.855 over the two pixels.
        CompareCase{"oneSampleOff", blackButOneRed, 2, 1, 0, "picture.png: PSNR 35.91 dB, mean CIEDE2000 1.855\n", ""},
        CompareCase{"otherSize", black, 1, 2, 1, "", "mosaic-tool: picture.png: 1x2, the reference is 2x1\n"}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

}  // namespace
}  // namespace tool_test
