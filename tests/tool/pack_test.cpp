/*
 * Runs pack on generated pictures and checks the data sets it writes and the command it prints. A
 * test draws a picture from a colour function, saves it in a temporary directory, runs the tool
 * there and reads the four tiles back, either as raw bytes or joined into one mosaic. The raw
 * checks fix the tile layout: a 10-byte header, a palette block of 768 bytes in the first tile
 * only, then one byte a pixel. The mosaic checks cover placement, colour and transparency. A
 * failed run ends the test early where later steps need its tiles.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tool_harness.h"

namespace tool_test {
namespace {

// Red and blue bands of a tenth of the width at the sides, green between.
Rgb bands(int x, int, int width, int) {
    // For a width of 200 the bands are columns 0 to 19 and 180 to 199, for a width of 20 they are
    // two columns each. The division rounds down.
    if (x < width / 10) {
        return {255, 0, 0};
    }
    if (x >= width - width / 10) {
        return {0, 0, 255};
    }
    return {0, 255, 0};
}

TEST(Pack, WritesFourTilesWithThePaletteOnlyInTheFirst) {
    TempDir temp;
    writePng(temp / "in.png", makePicture(300, 170, gradient));
    const RunResult run = runTool({"pack", "--tile-size", "40x25", "in.png", "SET"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(treeOf(temp / "SET"), (std::vector<std::string>{"TILE1.DMP", "TILE2.DMP", "TILE3.DMP", "TILE4.DMP"}));
    const Tiles tiles = readTiles(temp / "SET");
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("tile " + std::to_string(k + 1));
        const Bytes& file = tiles.files[k];
        // 778 is the header of 10 bytes plus 256 palette entries of three bytes.
        const std::size_t pixelStart = k == 0 ? 778 : 10;
        ASSERT_EQ(file.size(), pixelStart + 40 * 25);
        // Byte 1 is 1 only where the palette block follows. Width and height come next, 40 and 25,
        // low byte first, and the last four bytes are zero.
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 10),
                  (Bytes{0, static_cast<std::uint8_t>(k == 0), 40, 0, 25, 0, 0, 0, 0, 0}));
        for (std::size_t i = pixelStart; i < file.size(); ++i) {
            // Entries 0 to 31 are left to the standard colours, so no pixel may use them.
            ASSERT_GE(file[i], 32) << "pixel " << i - pixelStart;
        }
    }
    const Bytes& first = tiles.files[0];
    for (std::size_t i = 10; i < 778; ++i) {
        // The palette holds six-bit values, as the VGA takes them, not eight-bit ones.
        ASSERT_LE(first[i], 63) << "palette byte " << i - 10;
    }
    // A gradient needs many colours, and every one in use has a palette entry of its own.
    std::set<Rgb> used;
    for (const Bytes& file : tiles.files) {
        // The last 1000 bytes are the 40 x 25 pixels, whether or not a palette block comes before
        // them.
        for (std::size_t i = file.size() - 1000; i < file.size(); ++i) {
            // The pixels of all four tiles are looked up in the first tile's palette, the only one
            // there is.
            used.insert({first[10 + file[i] * 3], first[11 + file[i] * 3], first[12 + file[i] * 3]});
        }
    }
    // Entries of equal colour count once in the set. 224 is the 256 entries less the 32 that are
    // kept free.
    EXPECT_GT(used.size(), 100u);
    EXPECT_LE(used.size(), 224u);
}

TEST(Pack, DefaultTilesAre320By200) {
    TempDir temp;
    writeJpeg(temp / "in.jpg", makePicture(500, 300, gradient));
    const RunResult run = runTool({"pack", "in.jpg", "SET"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Tiles tiles = readTiles(temp / "SET");
    EXPECT_EQ(tiles.files[0].size(), 778u + 64000);
    for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(tiles.files[k].size(), 10u + 64000);
        // 0x0140 is 320 and 0x00C8 is 200. Only the width needs its high byte, so swapped bytes
        // would show here.
        EXPECT_EQ(Bytes(tiles.files[k].begin() + 2, tiles.files[k].begin() + 6), (Bytes{0x40, 0x01, 0xC8, 0x00}));
    }
}

struct GeometryCase {
    const char* what;
    const char* fit;
    int sourceWidth, sourceHeight;
    // A position in the joined mosaic of 32x20, not in one tile, and the colour expected there.
    struct Probe {
        int x, y;
        Rgb colour;
    };
    std::vector<Probe> probes;
};

void PrintTo(const GeometryCase& testCase, std::ostream* out) { *out << testCase.what; }

class PackGeometry : public ::testing::TestWithParam<GeometryCase> {};

// A 2:1 picture into a 32x20 mosaic. From 200x100, crop cuts 20 source
// columns at each side, exactly the bands; pad leaves two black rows above and
// below; stretch keeps the bands at 3.2 mosaic columns. From 20x10 the
// picture is enlarged 1.6 times.
TEST_P(PackGeometry, PlacesThePicture) {
    // The mosaic is 1.6 times as wide as high, the picture twice. Pad scales 200x100 by 0.16 to
    // 32x16 and 20x10 by 1.6 to the same size. Crop keeps 160 of the 200 columns.
    TempDir temp;
    writePng(temp / "in.png", makePicture(GetParam().sourceWidth, GetParam().sourceHeight, bands));
    const RunResult run =
        runTool({"pack", "--tile-size", "16x10", "--no-dither", "--fit", GetParam().fit, "in.png", "SET"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    Picture mosaic = mosaicOf(readTiles(temp / "SET"));
    for (const auto& probe : GetParam().probes) {
        const Rgb got = mosaic.at(probe.x, probe.y);
        for (int c = 0; c < 3; ++c) {
            // The tolerance of 12 leaves room for scaling and for the palette, whose six-bit steps
            // are about 4 apart in eight bits.
            EXPECT_NEAR(got[c], probe.colour[c], 12) << "at " << probe.x << "," << probe.y << " channel " << c;
        }
    }
}

constexpr Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Fits, PackGeometry,
    ::testing::Values(
        GeometryCase{"crop", "crop", 200, 100, {{0, 0, green}, {31, 19, green}, {0, 10, green}, {31, 10, green}}},
        GeometryCase{"pad",
                     "pad",
                     200,
                     100,
                     {{16, 0, black},
                      {16, 1, black},
                      {16, 2, green},
                      {16, 17, green},
                      {16, 18, black},
                      {0, 10, red},
                      {31, 10, blue}}},
        GeometryCase{"stretch",
                     "stretch",
                     200,
                     100,
                     {{0, 0, red}, {2, 19, red}, {4, 10, green}, {27, 10, green}, {29, 0, blue}, {31, 19, blue}}},
        GeometryCase{"padEnlarging",
                     "pad",
                     20,
                     10,
                     {{16, 1, black},
                      {16, 2, green},
                      {16, 17, green},
                      {16, 18, black},
                      {1, 10, red},
                      {16, 10, green},
                      {31, 10, blue}}}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

// The mosaic is 40x20, and the two points lie well inside its left and right halves, away from the
// edge where scaling could mix them.
TEST(Pack, LaysTransparencyOverBlack) {
    TempDir temp;
    writeHalfTransparentPng(temp / "alpha.png", 0);
    const RunResult run = runTool({"pack", "--tile-size", "20x10", "--no-dither", "alpha.png", "SET"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    Picture mosaic = mosaicOf(readTiles(temp / "SET"));
    // Compared exactly: black and white both survive the six-bit palette, 63 standing for 255.
    EXPECT_EQ(mosaic.at(5, 5), (Rgb{0, 0, 0}));
    EXPECT_EQ(mosaic.at(35, 15), (Rgb{255, 255, 255}));
}

TEST(Pack, DitheringCanBeSwitchedOff) {
    TempDir temp;
    writePng(temp / "in.png", makePicture(400, 250, gradient));
    // The same picture and tile size twice, so that only the option can make the two sets differ.
    ASSERT_EQ(runTool({"pack", "--tile-size", "100x60", "in.png", "DITHER"}, temp.path()).status, 0);
    ASSERT_EQ(runTool({"pack", "--tile-size", "100x60", "--no-dither", "in.png", "PLAIN"}, temp.path()).status, 0);
    const Tiles dithered = readTiles(temp / "DITHER");
    const Tiles plain = readTiles(temp / "PLAIN");
    // Nearest-colour mapping of a smooth gradient gives long runs of one value
    // along a row; dithering breaks them up.
    const auto changes = [](const Tiles& tiles) {
        int count = 0;
        for (const Bytes& file : tiles.files) {
            // 6000 is 100 x 60 pixels. Starting one later means each pixel is compared with the
            // one before it, never with a header byte. Steps from one row to the next count too,
            // in both sets alike.
            for (std::size_t i = file.size() - 6000 + 1; i < file.size(); ++i) {
                count += file[i] != file[i - 1];
            }
        }
        return count;
    };
    EXPECT_NE(dithered.files, plain.files);
    // Dithering must give more than one and a half times as many changes, not just different
    // files.
    EXPECT_GT(changes(dithered), changes(plain) * 3 / 2);
}

// The number in arg is the set's place among the directories the viewer lists, counted from 0 and
// written as two bytes, low byte first.
TEST(Pack, PrintsTheCommandWithTheViewersNumberForTheSet) {
    TempDir temp;
    writeGoodSet(temp / "AAA");
    writeGoodSet(temp / "ABC");
    setDosAttributes(temp / "ABC", 0x30);  // not a data set, not counted
    writeGoodSet(temp / "A.B");            // never found by "*"
    writeGoodSet(temp / "zzz");
    writePng(temp / "in.png", makePicture(64, 40, gradient));
    const RunResult run = runTool({"pack", "--tile-size", "16x10", "--name", "pic", "in.png", "out/Mid"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Mid is alone in out, so its number is 0. The backslashes are doubled for C++, and the
    // shell's printf turns \000 into a byte. The name pic appears in capitals.
    const std::string expected = "cd '" + (temp / "out").string() + "' && printf '\\000\\000' > arg && " +
                                 viewerOnCommandLine() + " PIC1 PIC2 PIC3 PIC4\n";
    EXPECT_EQ(run.out, expected);
    const RunResult second = runTool({"pack", "--tile-size", "16x10", "in.png", "BBB"}, temp.path());
    ASSERT_EQ(second.status, 0) << second.err;
    // Of the directories made above only AAA counts before BBB, which gives number 1. zzz sorts
    // later and changes nothing.
    EXPECT_EQ(second.out, "cd '" + temp.path().string() + "' && printf '\\001\\000' > arg && " + viewerOnCommandLine() +
                              " TILE1 TILE2 TILE3 TILE4\n");
}

// The name is refused without --force. With it the run succeeds and the tiles are written, but
// there is a warning instead of a command, since the viewer has no number for the set.
TEST(Pack, ForceWritesWhereTheViewerCannotLook) {
    TempDir temp;
    writePng(temp / "in.png", makePicture(64, 40, gradient));
    const RunResult run = runTool({"pack", "--force", "--tile-size", "16x10", "in.png", "SET.2"}, temp.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("the viewer will not list it"), std::string::npos) << run.err;
    EXPECT_EQ(treeOf(temp / "SET.2"), (std::vector<std::string>{"TILE1.DMP", "TILE2.DMP", "TILE3.DMP", "TILE4.DMP"}));
}

}  // namespace
}  // namespace tool_test
