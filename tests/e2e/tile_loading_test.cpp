// Loading the four tiles and the first tile's palette, and every way it fails.
#include <gtest/gtest.h>

#include "viewer_session.h"

using namespace testing_support;

namespace {

// The standard VGA colours that a mode set loads: entry 1 is dark blue.
constexpr std::array<std::uint8_t, 3> standardEntry1 = {0, 0, 170};

// Writes sets of four tile files, runs the viewer on them and checks the screen, the palette or
// the failure status. Tiles 1 and 2 form the top row of the mosaic, 3 and 4 the bottom row, and
// each is usually filled with one value so that a pixel names its tile. Status 51 reports an
// unusable first tile; 100 plus the place reports a tile that cannot be opened or whose size
// differs from the first. SetUp's script sends Esc at the start, so a run that loads its tiles
// also comes to an end. Tests that alter a file after writing the set call runViewer themselves,
// because runWith would write the set afresh.
class TileLoading : public ::testing::Test {
protected:
    void SetUp() override { session.writeScript(escapeAtStart); }

    // Taking the array by reference fixes its length, so a call with any number of layouts but
    // four does not compile. Each call writes to the same SET folder, so a test can run several
    // sets one after another.
    RunResult runWith(const TileLayout (&layouts)[4], const std::vector<std::string>& options = {}) {
        writeDataSet(session.drive() / "SET", layouts);
        return session.runViewer(options);
    }

    ViewerSession session;
};

}  // namespace

TEST_F(TileLoading, FirstTileWithoutPaletteLeavesTheAdapterPalette) {
    // The tiles carry no palette, and their four distinct values show which one a pixel comes
    // from. At 320 x 200 the first tile is larger than the default 256 x 160 viewport, so both
    // corners checked below fall inside it.
    const TileLayout layouts[4] = {plainTile(320, 200, 40), plainTile(320, 200, 80), plainTile(320, 200, 120),
                                   plainTile(320, 200, 160)};
    const RunResult result = runWith(layouts);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const IndexedImage screen = session.screenshot();
    EXPECT_EQ(screen.palette[1], standardEntry1);
    EXPECT_EQ(screen.at(48, 16), 40);    // viewport's top-left shows tile 1
    EXPECT_EQ(screen.at(303, 175), 40);  // and its bottom-right still tile 1
    EXPECT_EQ(screen.at(10, 190), 0);    // the mode set cleared the rest
}

TEST_F(TileLoading, FirstTilePaletteReplacesEntries32To255Only) {
    for (std::uint8_t flag : {1, 2, 255}) {
        SCOPED_TRACE(int{flag});
        TileLayout first = plainTile(100, 80, 200, flag);
        // Entries 0..31 stay white in the file, so loading them by mistake would turn entry 1 from
        // dark blue to white.
        first.palette = Bytes(768, 63);
        for (int i = 32; i < 256; ++i) {
            // Only red is changed, to the entry number modulo 64, the range of a 6-bit DAC: entry
            // 32 gets 32, entry 100 gets 36 and entry 255 gets 63. Green stays at 63, which reads
            // back as 255.
            first.palette[3 * i] = static_cast<std::uint8_t>(i % 64);
        }
        const TileLayout layouts[4] = {first, plainTile(100, 80, 201), plainTile(100, 80, 202),
                                       plainTile(100, 80, 203)};
        // Two tiles of 100 x 80 each way make a mosaic of 200 x 160, so this viewport shows all of
        // it.
        const RunResult result = runWith(layouts, {"-W200", "-H160"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const IndexedImage screen = session.screenshot();
        EXPECT_EQ(screen.palette[1], standardEntry1) << "entries 0..31 keep the adapter's colours";
        for (int i : {32, 100, 255}) {
            EXPECT_EQ(screen.palette[i][0], dacToEightBit(static_cast<std::uint8_t>(i % 64)));
            EXPECT_EQ(screen.palette[i][1], 255);
        }
        // The pixel block starts after the palette block.
        EXPECT_EQ(screen.at(48, 16), 200);
    }
}

TEST_F(TileLoading, LaterTilePaletteBlocksAreSkippedAndIgnored) {
    TileLayout second = plainTile(100, 80, 211, 1);
    second.palette = Bytes(768, 5);
    TileLayout fourth = plainTile(100, 80, 213, 9);
    fourth.palette = Bytes(768, 7);
    const TileLayout layouts[4] = {plainTile(100, 80, 210), second, plainTile(100, 80, 212), fourth};
    const RunResult result = runWith(layouts, {"-W200", "-H160"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const IndexedImage screen = session.screenshot();
    EXPECT_EQ(screen.at(48, 16), 210);
    // This is the second tile's first pixel. If its 768 palette bytes were not skipped, they would
    // be taken for pixels and a 5 would appear here.
    EXPECT_EQ(screen.at(48 + 100, 16), 211);
    EXPECT_EQ(screen.at(48, 16 + 80), 212);
    EXPECT_EQ(screen.at(48 + 199, 16 + 159), 213);
    EXPECT_EQ(screen.palette[1], standardEntry1);

    // The same pixel values without any palette block. The first run's image is held in screen, so
    // this run may overwrite the screenshot file before the two palettes are compared.
    const TileLayout plain[4] = {plainTile(100, 80, 210), plainTile(100, 80, 211), plainTile(100, 80, 212),
                                 plainTile(100, 80, 213)};
    ASSERT_EQ(runWith(plain, {"-W200", "-H160"}).exitCode, 0);
    EXPECT_EQ(screen.palette, session.screenshot().palette) << "later palette blocks change nothing";
}

TEST_F(TileLoading, HeaderBytesOutsideFlagAndSizeHaveNoEffect) {
    TileLayout layouts[4] = {plainTile(100, 80, 50), plainTile(100, 80, 51), plainTile(100, 80, 52),
                             plainTile(100, 80, 53)};
    writeDataSet(session.drive() / "SET", layouts);
    Bytes first = readBytes(session.drive() / "SET" / "T1.dmp");
    // Bytes 0 and 6 to 9 are overwritten, while bytes 1 to 5, which have room for a one-byte flag
    // and two 16-bit sizes, keep their values.
    first[0] = 0xAB;
    first[6] = 0xFF;
    first[7] = 0x12;
    first[8] = 0x34;
    first[9] = 0x56;
    writeBytes(session.drive() / "SET" / "T1.dmp", first);
    const RunResult result = session.runViewer({"-W200", "-H160"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(session.screenshot().at(48, 16), 50);
}

TEST_F(TileLoading, ShortPixelBlockLoadsWithTheRestBlack) {
    TileLayout first = plainTile(100, 80, 77);
    // The header still says 100 x 80, but only 4,000 of the 8,000 pixels follow. Row 39 is the
    // last one read from the file and row 40 the first to stay 0; the shortage is not an error.
    first.pixels = Bytes(100 * 40, 77);  // only the top half is in the file
    const TileLayout layouts[4] = {first, plainTile(100, 80, 1), plainTile(100, 80, 2), plainTile(100, 80, 3)};
    const RunResult result = runWith(layouts, {"-W200", "-H160"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const IndexedImage screen = session.screenshot();
    EXPECT_EQ(screen.at(48, 16 + 39), 77);
    EXPECT_EQ(screen.at(48, 16 + 40), 0);
}

TEST_F(TileLoading, BadSizesEndTheRunWithTheirStatus) {
    // Four tiles of one size, but for the tile at place `odd` (1..4), if any.
    const struct {
        const char* name;
        // Signed 16-bit sizes, so that a height of -1 can be written to the header.
        std::int16_t width, height;
        int odd;
        std::int16_t oddWidth, oddHeight;
        int status;
    } cases[] = {
        {"320 x 200 loads", 320, 200, 0, 0, 0, 0},
        {"256 x 256 is 65,536 pixels", 256, 256, 0, 0, 0, 51},
        {"300 x 300 is over 65,535 pixels", 300, 300, 0, 0, 0, 51},
        {"zero width", 0, 200, 0, 0, 0, 51},
        {"negative height", 10, -1, 0, 0, 0, 51},
        {"second tile narrower", 100, 80, 2, 99, 80, 102},
        {"third tile taller", 100, 80, 3, 100, 81, 103},
        {"fourth tile larger", 100, 80, 4, 200, 160, 104},
    };
    // The limit applies to the full product: 300 x 300 is 90,000, which cut to 16 bits would be
    // 24,464 and look acceptable. Likewise, 256 x 256 would become 0. The largest size that loads
    // here, 320 x 200, has 64,000 pixels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TileLayout layouts[4];
        for (int place = 1; place <= 4; ++place) {
            // Places count from 1, so an odd of 0 matches none of them and all four tiles get the
            // common size.
            layouts[place - 1] =
                place == c.odd ? plainTile(c.oddWidth, c.oddHeight, 1) : plainTile(c.width, c.height, 1);
        }
        const RunResult result = runWith(layouts, {"-W100", "-H100"});
        EXPECT_EQ(result.exitCode, c.status) << result.err;
        // R repeats the exit code as two bytes, the status and then a zero, for example {102, 0}
        // for a narrower second tile.
        EXPECT_EQ(session.r(), (Bytes{static_cast<std::uint8_t>(c.status), 0}));
        // An error text has to appear exactly when the status is not 0.
        EXPECT_EQ(result.err.empty(), c.status == 0) << result.err;
    }
}

TEST_F(TileLoading, EmptyFirstTileFileEndsWithStatus51) {
    const TileLayout layouts[4] = {plainTile(10, 10, 1), plainTile(10, 10, 1), plainTile(10, 10, 1),
                                   plainTile(10, 10, 1)};
    writeDataSet(session.drive() / "SET", layouts);
    writeBytes(session.drive() / "SET" / "T1.dmp", {});
    // The file exists and can be opened, so this is not the 101 of a missing first tile; with no
    // header to read, it ends like a bad size.
    EXPECT_EQ(session.runViewer({"-W10", "-H10"}).exitCode, 51);
}

TEST_F(TileLoading, MissingTileFilesGiveOneHundredPlusTheirPlace) {
    for (int missing = 1; missing <= 4; ++missing) {
        SCOPED_TRACE(missing);
        TileLayout first = plainTile(10, 10, 1, 1);
        const TileLayout layouts[4] = {first, plainTile(10, 10, 2), plainTile(10, 10, 3), plainTile(10, 10, 4)};
        // Writing the whole set again brings back the tile that the previous turn removed, so just
        // one is missing at a time.
        writeDataSet(session.drive() / "SET", layouts);
        std::filesystem::remove(session.drive() / "SET" / ("T" + std::to_string(missing) + ".dmp"));
        const RunResult result = session.runViewer({"-W10", "-H10"});
        EXPECT_EQ(result.exitCode, 100 + missing);
        EXPECT_NE(result.err.find("T" + std::to_string(missing) + ".dmp"), std::string::npos) << result.err;
        const auto loads = eventsStartingWith(session.trace(), "dac load");
        // The first tile has a palette, which is loaded before the second tile is opened. A gap at
        // place 2, 3 or 4 therefore still leaves one DAC load in the trace, and a gap at place 1
        // leaves none.
        EXPECT_EQ(loads.size(), missing == 1 ? 0u : 1u) << "the first tile's palette is in the adapter";
    }
}

TEST_F(TileLoading, TilePathLongerThanNinetyNineCharactersCannotBeOpened) {
    std::filesystem::path start = session.drive();
    for (const char* part :
         {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF", "GGGGGGGG", "HHHHHHHH"}) {
        // Eight folders of eight letters, each with its separator, take 72 characters, and the
        // data set's folder adds 9 to make 81. With separator and extension, T1 brings the path to
        // 88, within the limit, while the 17-letter third name brings it to 103, even before any
        // drive letter.
        start /= part;
    }
    const TileLayout layouts[4] = {plainTile(10, 10, 1), plainTile(10, 10, 1), plainTile(10, 10, 1),
                                   plainTile(10, 10, 1)};
    writeDataSet(start / "SET12345", layouts);
    const RunResult result =
        runMosaic(start, {"T1", "T2", "ABCDEFGHIJKLMNOPQ", "T4", "-W10", "-H10"}, session.environment());
    EXPECT_EQ(result.exitCode, 103) << result.err;
    // Status 103 alone would also fit a third tile that is merely missing, so the message has to
    // name the length as the reason.
    EXPECT_NE(result.err.find("longer than 99"), std::string::npos) << result.err;
}
