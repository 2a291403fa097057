/*
 * Runs show on data sets and single tiles and compares the indexed PNG it writes with the tile
 * bytes, entry by entry and pixel by pixel. Most sets with a real picture come from pack through
 * Packed, while damaged and odd tiles are built by hand. The palette rule under test is that
 * entries 0 to 31 are the standard VGA colours, and the others come from the block of the first
 * tile used, as far as it reaches. The table at the end covers the refusals.
 */
#include <gtest/gtest.h>

#include "emulated_pc/devices/standard_vga_palette.h"
#include "tool_harness.h"

namespace tool_test {
namespace {

// Cells of 7 by 5 pixels with slopes in green and blue. x * 3 passes 255 from column 86 on and
// wraps: column 89 gives 267, stored as 11.
Rgb checks(int x, int y, int, int) {
    return {static_cast<std::uint8_t>((x / 7 + y / 5) % 2 ? 230 : 20), static_cast<std::uint8_t>(x * 3),
            static_cast<std::uint8_t>(y * 4)};
}

Rgb standardColour(int entry) {
    const auto& vga = pc::standardVgaPalette;
    return {dacToEightBit(vga[entry * 3]), dacToEightBit(vga[entry * 3 + 1]), dacToEightBit(vga[entry * 3 + 2])};
}

// Skips the 10-byte header. The tile must carry a block that reaches this entry, as nothing here
// checks it.
Rgb blockColour(const Bytes& firstTile, int entry) {
    return {dacToEightBit(firstTile[10 + entry * 3]), dacToEightBit(firstTile[11 + entry * 3]),
            dacToEightBit(firstTile[12 + entry * 3])};
}

// Packs a fresh set for the test that declares it and keeps the raw tiles for comparison.
struct Packed {
    TempDir temp;
    std::array<Bytes, 4> tiles;

    Packed() {
        writePng(temp / "in.png", makePicture(90, 60, checks));
        const RunResult run = runTool({"pack", "--tile-size", "20x15", "in.png", "SET"}, temp.path());
        // EXPECT and not ASSERT, because ASSERT returns a value-less result and cannot be used in
        // a constructor. After a failed pack the test goes on.
        EXPECT_EQ(run.status, 0) << run.err;
        for (int k = 0; k < 4; ++k) {
            tiles[k] = readBytes(temp / ("SET/TILE" + std::to_string(k + 1) + ".DMP"));
        }
    }
    // Tiles count from 0 and rows are 20 wide. The last pixel of the first tile, 19 across and 14
    // down, is byte 778 + 280 + 19 = 1077.
    std::uint8_t pixel(int tile, int x, int y) const {
        return tiles[tile][(tile == 0 ? 778 : 10) + static_cast<std::size_t>(y) * 20 + x];
    }
};

TEST(Show, RoundTripsAPackedSet) {
    Packed packed;
    const RunResult run = runTool({"show", "SET", "mosaic.png"}, packed.temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const IndexedPng png = readIndexedPng(packed.temp / "mosaic.png");
    // Two tiles of 20x15 each way.
    ASSERT_EQ(png.width, 40);
    ASSERT_EQ(png.height, 30);
    ASSERT_EQ(png.palette.size(), 256u);
    for (int entry = 0; entry < 32; ++entry) {
        // The standard colours count here even though the block has values for these entries too.
        EXPECT_EQ(png.palette[entry], standardColour(entry)) << "entry " << entry;
    }
    for (int entry = 32; entry < 256; ++entry) {
        EXPECT_EQ(png.palette[entry], blockColour(packed.tiles[0], entry)) << "entry " << entry;
    }
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Tiles run left to right, then down: x 25, y 20 gives 2 + 1 = 3, which is TILE4.
            const int tile = (y >= 15) * 2 + (x >= 20);
            ASSERT_EQ(png.pixels[static_cast<std::size_t>(y) * 40 + x], packed.pixel(tile, x % 20, y % 15))
                << x << "," << y;
        }
    }
}

TEST(Show, TakesThePaletteFromTheFirstOfTheNamedTiles) {
    Packed packed;
    // Names as the viewer takes them: with or without ".dmp", any case.
    const RunResult run =
        runTool({"show", "--tiles", "tile4", "TILE3.dmp", "Tile2", "TILE1", "SET", "swapped.png"}, packed.temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const IndexedPng png = readIndexedPng(packed.temp / "swapped.png");
    ASSERT_EQ(png.width, 40);
    // The four corners show the order given: TILE4 and TILE3 on top, TILE2 and TILE1 below.
    EXPECT_EQ(png.pixels[0], packed.pixel(3, 0, 0));
    EXPECT_EQ(png.pixels[39], packed.pixel(2, 19, 0));
    EXPECT_EQ(png.pixels[29 * 40], packed.pixel(1, 0, 14));
    EXPECT_EQ(png.pixels[29 * 40 + 39], packed.pixel(0, 19, 14));
    // TILE4 has no palette block: every entry is the standard one.
    for (int entry = 0; entry < 256; ++entry) {
        EXPECT_EQ(png.palette[entry], standardColour(entry)) << "entry " << entry;
    }
}

TEST(Show, WritesOneTile) {
    Packed packed;
    const RunResult run = runTool({"show", "SET/TILE1.DMP", "one.png"}, packed.temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const IndexedPng png = readIndexedPng(packed.temp / "one.png");
    ASSERT_EQ(png.width, 20);
    ASSERT_EQ(png.height, 15);
    // The pixels are everything after the palette block, passed on as indices and not as colours.
    EXPECT_EQ(png.pixels, Bytes(packed.tiles[0].begin() + 778, packed.tiles[0].end()));
    EXPECT_EQ(png.palette[100], blockColour(packed.tiles[0], 100));
    EXPECT_EQ(png.palette[7], standardColour(7));
}

TEST(Show, ATruncatedFirstTileKeepsTheStandardColoursItLacks) {
    TempDir temp;
    Bytes tile = plainTile(8, 4, true, 33);
    // 96 bytes are entries 0 to 31 and 6 more are entries 32 and 33, which makes the 102 bytes of
    // the warning.
    tile.resize(10 + 96 + 6);  // entries 32 and 33 of the block, no pixels
    writeBytes(temp / "CUT.DMP", tile);
    const RunResult run = runTool({"show", "CUT.DMP", "cut.png"}, temp.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: CUT.DMP: palette block cut short: 102 of 768 bytes"), std::string::npos)
        << run.err;
    const IndexedPng png = readIndexedPng(temp / "cut.png");
    // Entry 33 is the last the block still holds and 34 the first it lacks.
    EXPECT_EQ(png.palette[33], blockColour(tile, 33));
    EXPECT_EQ(png.palette[34], standardColour(34));
    // All 8 x 4 pixels are missing and come out as 0.
    EXPECT_EQ(png.pixels, Bytes(32, 0));
}

struct ShowFailure {
    const char* what;
    // The whole command line, "show" included, unlike the table for pack.
    std::vector<std::string> arguments;
    const char* message;
};

void PrintTo(const ShowFailure& testCase, std::ostream* out) { *out << testCase.what; }

class ShowRefuses : public ::testing::TestWithParam<ShowFailure> {};

TEST_P(ShowRefuses, WithOneLine) {
    TempDir temp;
    writeGoodSet(temp / "SET");
    // 16x2 and 8x4 both have 32 pixels, so only the sizes in the header tell the tiles apart.
    writeBytes(temp / "SET/WIDE.DMP", plainTile(16, 2, false));
    writeBytes(temp / "SET/EMPTY.DMP", tileBytes(0, 0, {}, {}));
    // A directory with two sound tiles, too few for a mosaic.
    std::filesystem::create_directory(temp / "TWO");
    writeBytes(temp / "TWO/A.DMP", plainTile(8, 4, true));
    writeBytes(temp / "TWO/B.DMP", plainTile(8, 4, false));
    const RunResult run = runTool(GetParam().arguments, temp.path());
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // Every row names out.png as its output, and a new row must do so too, or this check proves
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(temp / "out.png"));
}

// B.DMP fails where TILE3.dmp is accepted above: only the small-letter extension is taken off a
// name. In the last row SET stands where a fourth tile name belongs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowRefuses,
    ::testing::Values(ShowFailure{"sizesDiffer",
                                  {"show", "--tiles", "A", "B", "WIDE", "D", "SET", "out.png"},
                                  "tile 3 is 16x2, the first 8x4; the viewer ends with status 103"},
                      ShowFailure{"upperCaseExtension",
                                  {"show", "--tiles", "A", "B.DMP", "C", "D", "SET", "out.png"},
                                  "B.DMP: the viewer would not find this tile"},
                      ShowFailure{"missingTile",
                                  {"show", "--tiles", "A", "B", "C", "X", "SET", "out.png"},
                                  "X: the viewer would not find this tile"},
                      ShowFailure{"emptyTile", {"show", "SET/EMPTY.DMP", "out.png"}, "size 0x0 is empty"},
                      ShowFailure{"fewerThanFour", {"show", "TWO", "out.png"}, "2 tile files, a mosaic needs four"},
                      ShowFailure{"missingSource", {"show", "NOWHERE", "out.png"}, "NOWHERE"},
                      ShowFailure{"tilesForATile",
                                  {"show", "--tiles", "A", "B", "C", "D", "SET/A.DMP", "out.png"},
                                  "--tiles needs a data-set directory"},
                      ShowFailure{"threeTileNames", {"show", "--tiles", "A", "B", "C", "SET", "out.png"}, "--tiles"}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

}  // namespace
}  // namespace tool_test
