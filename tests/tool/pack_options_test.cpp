// pack's choices beyond the geometry: scaling of pixel art, what transparency
// is laid over, and replacing a data set that is already there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <set>

#include "tool_harness.h"

namespace tool_test {
namespace {

// Eight colours the palette holds exactly, in a 4x2 picture.
Rgb pixelArt(int x, int y, int, int) {
    // The bits of k switch red, green and blue, so the eight pixels take the eight corners of the
    // colour cube: (1, 1) gives k = 5, red and blue.
    const int k = x + 4 * y;
    return {static_cast<std::uint8_t>(k & 1 ? 255 : 0), static_cast<std::uint8_t>(k & 2 ? 255 : 0),
            static_cast<std::uint8_t>(k & 4 ? 255 : 0)};
}

TEST(PackScaling, NearestKeepsEveryPixelASharpBlock) {
    TempDir temp;
    const Picture art = makePicture(4, 2, pixelArt);
    writePng(temp / "art.png", art);
    // The stretch fit lets the 4x2 picture cover the whole mosaic, so there are no bars or cropped
    // edges to allow for, and without dithering a block must have one flat colour.
    const RunResult run = runTool(
        {"pack", "--tile-size", "16x10", "--no-dither", "--fit", "stretch", "--scale", "nearest", "art.png", "SET"},
        temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    Picture mosaic = mosaicOf(readTiles(temp / "SET"));
    // 32 x 20 from 4 x 2: each source pixel becomes 8 x 10.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 32; ++x) {
            // ASSERT ends the test at the first wrong pixel; EXPECT could report up to 640 of
            // them.
            ASSERT_EQ(mosaic.at(x, y), pixelArt(x / 8, y / 10, 4, 2)) << "at " << x << "," << y;
        }
    }
}

TEST(PackScaling, SmoothBlendsNeighboursByDefault) {
    TempDir temp;
    writePng(temp / "art.png", makePicture(4, 2, pixelArt));
    // The same command without --scale, so this pins down the default.
    const RunResult run =
        runTool({"pack", "--tile-size", "16x10", "--no-dither", "--fit", "stretch", "art.png", "SET"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    Picture mosaic = mosaicOf(readTiles(temp / "SET"));
    std::set<Rgb> colours(mosaic.pixels.begin(), mosaic.pixels.end());
    // The source has exactly eight colours. With dithering off, a ninth points to mixed colours
    // between neighbouring blocks.
    EXPECT_GT(colours.size(), 8u);
}

// One row for a picture that is red with the given alpha on the left and opaque white on the
// right. noted is set where transparency meets no --background.
struct TransparencyCase {
    const char* what;
    std::vector<std::string> options;
    std::uint8_t leftAlpha;  // of the red left half; the right half is opaque white
    Rgb left;                // as the mosaic shows it
    bool noted;              // the flattening is reported on standard error
};

void PrintTo(const TransparencyCase& testCase, std::ostream* out) { *out << testCase.what; }

class PackTransparency : public ::testing::TestWithParam<TransparencyCase> {};

TEST_P(PackTransparency, IsLaidOverTheBackground) {
    TempDir temp;
    writeHalfTransparentPng(temp / "alpha.png", GetParam().leftAlpha);
    std::vector<std::string> arguments{"pack", "--tile-size", "20x10", "--no-dither"};
    // The options go before the two names, so the file arguments stay last as in the other
    // commands here.
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    arguments.insert(arguments.end(), {"alpha.png", "SET"});
    const RunResult run = runTool(arguments, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    Picture mosaic = mosaicOf(readTiles(temp / "SET"));
    for (int c = 0; c < 3; ++c) {
        // Palette components have only 64 steps, so a channel may miss its exact value by a few
        // units. In halfOverWhite, alpha 128 leaves 255 * (1 - 128 / 255) = 127 of the white in
        // green and blue.
        EXPECT_NEAR(mosaic.at(5, 5)[c], GetParam().left[c], 4) << "channel " << c;
    }
    // The mosaic is 40x20 and its halves meet at x = 20. Both sample points lie well away from
    // that edge, where scaling may mix the two colours.
    EXPECT_EQ(mosaic.at(35, 15), (Rgb{255, 255, 255}));
    // Comparing the whole text also proves the silence of the other rows: a chosen background or
    // an opaque picture must not cause a note.
    EXPECT_EQ(run.err, GetParam().noted ? "mosaic-tool: note: alpha.png has transparent pixels, laid over black "
                                          "(--background RRGGBB picks the colour)\n"
                                        : "");
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, PackTransparency,
    ::testing::Values(TransparencyCase{"blackUnlessChosen", {}, 0, {0, 0, 0}, true},
                      TransparencyCase{"chosen", {"--background", "0000ff"}, 0, {0, 0, 255}, false},
                      TransparencyCase{"chosenWithHash", {"--background", "#00FF00"}, 0, {0, 255, 0}, false},
                      TransparencyCase{"halfOverWhite", {"--background", "FFFFFF"}, 128, {255, 127, 127}, false},
                      TransparencyCase{"opaqueSaysNothing", {}, 255, {255, 0, 0}, false}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

TEST(PackTransparency, BackgroundAlsoFillsTheBarsOfPad) {
    TempDir temp;
    // The picture is four times as wide as high and the mosaic is 32x20, so the bars lie above and
    // below.
    writePng(temp / "wide.png", makePicture(200, 50, [](int, int, int, int) { return Rgb{0, 255, 0}; }));
    const RunResult run = runTool(
        {"pack", "--tile-size", "16x10", "--no-dither", "--fit", "pad", "--background", "FF0000", "wide.png", "SET"},
        temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    Picture mosaic = mosaicOf(readTiles(temp / "SET"));
    // Rows 0 and 19 fall in the two bars and row 10 in the picture. Looking at both bars shows
    // that the picture is centred between them and not pushed to one side.
    EXPECT_EQ(mosaic.at(16, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(mosaic.at(16, 10), (Rgb{0, 255, 0}));
    EXPECT_EQ(mosaic.at(16, 19), (Rgb{255, 0, 0}));
}

std::string dosAttributeText(const std::filesystem::path& entry) {
    char text[16] = {};
    // The stored value has no ending null to rely on, so the returned length decides how much of
    // the buffer is used. An attribute that is missing or cannot be read gives an empty string.
    const ssize_t length = ::getxattr(entry.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
    return length < 0 ? "" : std::string(text, static_cast<std::size_t>(length));
}

TEST(PackReplacing, TakesTheNewTilesAndKeepsEverythingElse) {
    TempDir temp;
    writePng(temp / "in.png", makePicture(64, 40, gradient));
    std::filesystem::create_directories(temp / "OLD/NOTES");
    for (int k = 1; k <= 4; ++k) {
        // The old tiles are 8x4 and the new ones will be 16x10, so the file sizes tell below
        // whether they were replaced. Their names are those that pack writes.
        writeBytes(temp / ("OLD/TILE" + std::to_string(k) + ".DMP"), plainTile(8, 4, k == 1));
    }
    writeBytes(temp / "OLD/test", Bytes{1, 2, 3, 4});  // a recorded trajectory
    writeBytes(temp / "OLD/EXTRA.DMP", plainTile(8, 4, false, 9));
    writeBytes(temp / "OLD/NOTES/READ.ME", Bytes{'h', 'i'});
    // 0750 differs from the 0755 that a new directory gets under the usual umask, so a directory
    // made afresh without copying the mode would be noticed.
    std::filesystem::permissions(temp / "OLD", std::filesystem::perms(0750));
    const Bytes trajectoryBefore = readBytes(temp / "OLD/test");

    // There is no --force here: a directory that already holds a data set is replaced without it.
    const RunResult run = runTool({"pack", "--tile-size", "16x10", "in.png", "OLD"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The listing starts at the parent of OLD, so a working copy or backup left beside the set
    // would fail the test as well as a lost file.
    EXPECT_EQ(treeOf(temp.path()),
              (std::vector<std::string>{"OLD", "OLD/EXTRA.DMP", "OLD/NOTES", "OLD/NOTES/READ.ME", "OLD/TILE1.DMP",
                                        "OLD/TILE2.DMP", "OLD/TILE3.DMP", "OLD/TILE4.DMP", "OLD/test", "in.png"}));
    const Tiles tiles = readTiles(temp / "OLD");
    for (int k = 0; k < 4; ++k) {
        // A 16x10 tile has 160 pixels. The first file adds the 10 header bytes and the 768 of the
        // palette, 938 in all; the others have 170.
        EXPECT_EQ(tiles.files[k].size(), (k == 0 ? 778u : 10u) + 160) << "tile " << k + 1;
    }
    EXPECT_EQ(readBytes(temp / "OLD/test"), trajectoryBefore);
    EXPECT_EQ(readBytes(temp / "OLD/EXTRA.DMP"), plainTile(8, 4, false, 9));
    EXPECT_EQ(readBytes(temp / "OLD/NOTES/READ.ME"), (Bytes{'h', 'i'}));
    EXPECT_EQ(std::filesystem::status(temp / "OLD").permissions(), std::filesystem::perms(0750));
}

TEST(PackReplacing, KeepsTheDirectorysDosAttributes) {
    TempDir temp;
    writePng(temp / "in.png", makePicture(64, 40, gradient));
    writeGoodSet(temp / "ARCH");
    setDosAttributes(temp / "ARCH", 0x30);
    const std::string attribute = dosAttributeText(temp / "ARCH");
    // dosAttributeText returns an empty string on failure. Without this check, two failed reads
    // would compare equal below and the test would prove nothing.
    ASSERT_FALSE(attribute.empty());
    const RunResult run = runTool({"pack", "--force", "--tile-size", "16x10", "in.png", "ARCH"}, temp.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // The text is compared with what was read before the run, so even a change of spelling for the
    // same value would show.
    EXPECT_EQ(dosAttributeText(temp / "ARCH"), attribute);
    EXPECT_EQ(readTiles(temp / "ARCH").files[0].size(), 778u + 160);
}

TEST(PackReplacing, ForceIntoAFolderOfDataSetsKeepsThem) {
    TempDir temp;
    writePng(temp / "in.png", makePicture(64, 40, gradient));
    // The good set lies one level below the target, so SESSIONS has no tiles of its own when pack
    // writes into it.
    writeGoodSet(temp / "SESSIONS/DAY1");
    const std::map<std::string, Bytes> day1 = filesOf(temp / "SESSIONS/DAY1");
    const RunResult run = runTool({"pack", "--force", "--tile-size", "16x10", "in.png", "SESSIONS"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // A plain comparison inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print the
    // contents of both maps.
    EXPECT_TRUE(filesOf(temp / "SESSIONS/DAY1") == day1);
    // The fourth tile has no palette block: 10 header bytes and 160 pixels.
    EXPECT_EQ(readTiles(temp / "SESSIONS").files[3].size(), 10u + 160);
}

struct CommandCase {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    const char* out;  // part of standard output
    const char* err;  // all of standard error
};

void PrintTo(const CommandCase& testCase, std::ostream* out) { *out << testCase.what; }

class ToolCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ToolCommandLine, AnswersSlips) {
    TempDir temp;
    const RunResult run = runTool(GetParam().arguments, temp.path());
    EXPECT_EQ(run.status, GetParam().status);
    // An empty out is found at position 0 of whatever was printed, so the unknownSubcommand row
    // puts no demand on standard output.
    EXPECT_NE(run.out.find(GetParam().out), std::string::npos) << run.out;
    EXPECT_EQ(run.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ToolCommandLine,
    ::testing::Values(
        CommandCase{"help", {"help"}, 0, "Subcommands:\n  pack", ""},
        CommandCase{"helpOnASubcommand", {"help", "pack"}, 0, "--max-megapixels", ""},
        CommandCase{
            "unknownSubcommand",
            {"frob", "x"},
            2,
            "",
            "mosaic-tool: unknown subcommand \"frob\"; the subcommands are pack, check, show, manifest, "
            "export, stats, heatmap, path, aoi, similarity, report, render and compare (see mosaic-tool --help)\n"}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

}  // namespace
}  // namespace tool_test
