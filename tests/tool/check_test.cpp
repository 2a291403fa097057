/*
 * Runs the tool's check subcommand on directories built for each test and looks at its exit status
 * and report. The parameterised cases start from one good set and mostly add a single oddity
 * beside or inside it; the tests after them cover the numbering of sets, the listing of tiles and
 * runs that find nothing to check. Since check works on real files, each test fills its own
 * TempDir before it calls runTool.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tool_harness.h"

namespace tool_test {
namespace {

// One row of the table. prepare gets the temporary root after GOOD has been written, so it may add
// a second set or change GOOD itself.
struct CheckCase {
    const char* what;
    std::function<void(const std::filesystem::path&)> prepare;  // beside a good set GOOD
    const char* line;                                           // part of one output line
    int status;
};

// GoogleTest finds this by argument lookup and shows the row's name; otherwise it would print the
// raw bytes of the struct.
void PrintTo(const CheckCase& testCase, std::ostream* out) { *out << testCase.what; }

class CheckReports : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckReports, TheProblem) {
    TempDir temp;
    writeGoodSet(temp / "GOOD");
    GetParam().prepare(temp.path());
    const RunResult run = runTool({"check", temp.path().string()});
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    // The report is searched for a fragment, so a row fixes the wording of its own finding and
    // leaves the other lines open.
    EXPECT_NE(run.out.find(GetParam().line), std::string::npos) << run.out;
}

// The tiles become A.DMP to D.DMP in array order, so the third element is the C.DMP that an
// expected message names.
void writeSet(const std::filesystem::path& directory, const std::array<Bytes, 4>& tiles) {
    std::filesystem::create_directories(directory);
    for (int k = 0; k < 4; ++k) {
        writeBytes(directory / (std::string(1, static_cast<char>('A' + k)) + ".DMP"), tiles[k]);
    }
}

// Works on its own copy and keeps the leading bytes, as a file broken off while being written
// would. A size above the current one would pad with zeros instead.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The rows that expect a "problem:" line end with status 1; those that expect a note or a "left
// out:" line end with 0, because GOOD stays usable and nothing is wrong with a checked tile. The
// row names become test names, so they must be unique and hold letters, digits or underscores
// only.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckReports,
    ::testing::Values(
        CheckCase{"allGood", [](const auto&) {}, "result: 1 of 1 data sets usable", 0},
        CheckCase{"goodSetCommand", [](const auto&) {}, "show it: printf '\\000\\000' > arg && '", 0},
        CheckCase{"sizesDiffer",
                  [](const auto& root) {
                      // The odd tile is 4x8 against 8x4. Both have 32 pixels, so comparing pixel
                      // counts would miss it; the sides themselves must be compared.
                      writeSet(root / "MIXED", {plainTile(8, 4, true), plainTile(8, 4, false), plainTile(4, 8, false),
                                                plainTile(8, 4, false)});
                  },
                  "problem: C.DMP: size 4x8 differs from the first tile's 8x4; the viewer ends with status 103", 1},
        CheckCase{"overTheLimit",
                  [](const auto& root) {
                      // 256 x 256 = 65536 is the smallest step over the limit of 65535, while each
                      // side is far below 32767.
                      writeSet(root / "BIG", {tileBytes(256, 256, {}, {}), plainTile(8, 4, false),
                                              plainTile(8, 4, false), plainTile(8, 4, false)});
                  },
                  "problem: A.DMP: size 256x256 has 65536 pixels, more than the 65535 a tile can hold", 1},
        CheckCase{"sideOver32767",
                  [](const auto& root) {
                      // 40000 x 1 stays under the 65535 pixels of the row above, so the side limit
                      // alone is at stake. All four tiles have the same size, which keeps a size
                      // mismatch out of the report. As a signed 16-bit word 40000 would read as
                      // -25536.
                      writeSet(root / "WIDE", {tileBytes(40000, 1, {}, {}), tileBytes(40000, 1, {}, {}),
                                               tileBytes(40000, 1, {}, {}), tileBytes(40000, 1, {}, {})});
                  },
                  "problem: A.DMP: size 40000x1 has a side over 32767, which the viewer reads as negative", 1},
        CheckCase{"zeroSize",
                  [](const auto& root) {
                      // The empty tile also differs in size from the first one; the row expects it
                      // to be reported as empty.
                      writeSet(root / "ZERO", {plainTile(8, 4, true), plainTile(8, 4, false), tileBytes(0, 4, {}, {}),
                                               plainTile(8, 4, false)});
                  },
                  "problem: C.DMP: size 0x4 is empty", 1},
        CheckCase{"shortHeader",
                  [](const auto& root) {
                      writeSet(root / "HEAD", {plainTile(8, 4, true), cut(plainTile(8, 4, false), 5),
                                               plainTile(8, 4, false), plainTile(8, 4, false)});
                  },
                  "problem: B.DMP: header cut short: 5 of 10 bytes", 1},
        CheckCase{"shortPalette",
                  [](const auto& root) {
                      // 110 bytes are the 10 of the header and 100 of the palette, hence "100 of
                      // 768".
                      writeSet(root / "PAL", {cut(plainTile(8, 4, true), 110), plainTile(8, 4, false),
                                              plainTile(8, 4, false), plainTile(8, 4, false)});
                  },
                  "problem: A.DMP: palette block cut short: 100 of 768 bytes", 1},
        CheckCase{"shortPixels",
                  [](const auto& root) {
                      // 30 bytes are the header and 20 pixels. D.DMP has no palette block, so the
                      // pixels start right at offset 10.
                      writeSet(root / "PIX", {plainTile(8, 4, true), plainTile(8, 4, false), plainTile(8, 4, false),
                                              cut(plainTile(8, 4, false), 30)});
                  },
                  "problem: D.DMP: pixel block cut short: 20 of 32 bytes", 1},
        CheckCase{
            "paletteOver63",
            [](const auto& root) {
                Bytes first = plainTile(8, 4, true);
                // Offset 610 is the first component of palette entry 200, after the 10 header
                // bytes and 200 entries of three bytes. 64 is the lowest value that is too high.
                first[10 + 200 * 3] = 64;
                writeSet(root / "HOT", {first, plainTile(8, 4, false), plainTile(8, 4, false), plainTile(8, 4, false)});
            },
            "problem: A.DMP: palette values above 63", 1},
        CheckCase{"fewerThanFour",
                  [](const auto& root) {
                      std::filesystem::create_directory(root / "FEW");
                      writeBytes(root / "FEW/ONE.DMP", plainTile(8, 4, true));
                  },
                  "problem: only 1 tile files, but the viewer's command line names four", 1},
        CheckCase{"fifthNotChecked",
                  [](const auto& root) {
                      // Two bytes would be reported as a cut header if the file were checked.
                      // Status 0 shows that check stops after the first four tiles, and E.DMP
                      // sorts behind them.
                      writeBytes(root / "GOOD/E.DMP", Bytes{1, 2});
                  },
                  "E.DMP        not checked", 0},
        CheckCase{"longTileName",
                  [](const auto& root) { writeBytes(root / "GOOD/longtilename.dmp", plainTile(8, 4, true)); },
                  "note: longtilename.dmp is not a tile here: its name does not fit DOS 8.3", 0},
        CheckCase{"hiddenTile",
                  [](const auto& root) {
                      // AA.DMP sorts between A.DMP and B.DMP, so it would take one of the first
                      // four places if its hidden bit were ignored. 0x22 is hidden (0x02) and
                      // archive (0x20).
                      writeBytes(root / "GOOD/AA.DMP", plainTile(8, 4, true));
                      setDosAttributes(root / "GOOD/AA.DMP", 0x22);
                  },
                  "note: AA.DMP is not a tile here: attribute 22h (hidden, archive)", 0},
        CheckCase{"longDirectoryName", [](const auto& root) { writeGoodSet(root / "LongSetName"); },
                  "left out: LongSetName: its name does not fit DOS 8.3", 0},
        CheckCase{"archiveDirectory",
                  [](const auto& root) {
                      writeGoodSet(root / "ARCH");
                      // 0x30 is directory (0x10) and archive (0x20). The set itself is good, so
                      // the attribute is the one reason to leave it out.
                      setDosAttributes(root / "ARCH", 0x30);
                  },
                  "left out: ARCH: attribute 30h (directory, archive): only a plain directory (10h) is a data set", 0},
        CheckCase{"readOnlyDirectory",
                  [](const auto& root) {
                      writeGoodSet(root / "RO");
                      // 0x11 is directory (0x10) and read-only (0x01).
                      setDosAttributes(root / "RO", 0x11);
                  },
                  "left out: RO: attribute 11h (directory, read-only)", 0},
        CheckCase{"directoryWithExtension", [](const auto& root) { writeGoodSet(root / "SET.2"); },
                  "left out: SET.2: its name has an extension", 0},
        CheckCase{"onlyHiddenTiles",
                  [](const auto& root) {
                      std::filesystem::create_directory(root / "SECRET");
                      writeBytes(root / "SECRET/A.DMP", plainTile(8, 4, true));
                      // With its only tile hidden, SECRET is left out altogether and not reported
                      // as a set with too few tiles, which would end with status 1.
                      setDosAttributes(root / "SECRET/A.DMP", 0x02);
                  },
                  "left out: SECRET: none of its *.dmp entries is an ordinary file", 0},
        CheckCase{"caseTwin", [](const auto& root) { writeGoodSet(root / "good"); },
                  "left out: good: \"GOOD\" has the same DOS name and is the one the viewer sees", 0}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

TEST(Check, NumbersSetsInTheViewersOrder) {
    TempDir temp;
    // Created out of order; host names in any case.
    for (const char* name : {"zeta", "Mid", "ALPHA", "SET.2", "ARCH", "EMPTY", "B", "LongSetName", "c1"}) {
        writeGoodSet(temp / name);
    }
    setDosAttributes(temp / "ARCH", 0x30);
    // The loop above gave EMPTY its tiles like the others; it is made anew as a directory without
    // files.
    std::filesystem::remove_all(temp / "EMPTY");
    std::filesystem::create_directory(temp / "EMPTY");
    for (const char* tile : {"A.DMP", "B.DMP", "C.DMP", "D.DMP"}) {
        // 0x26 is hidden, system and archive. With all four tiles marked, B has no ordinary tile
        // left and must not take a number.
        setDosAttributes(temp / "B" / tile, 0x26);
    }
    const RunResult run = runTool({"check"}, temp.path());
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<std::string> numbered;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("set ", 0) == 0) {
            // Cuts the tile count off: "set 1: C1 (4 tile files" becomes "set 1: C1". A line
            // without " (" is kept whole.
            numbered.push_back(line.substr(0, line.find(" (")));
        }
    }
    // Five of the nine directories drop out: SET.2, ARCH, EMPTY, B and LongSetName. The rest are
    // numbered without gaps by their upper-case names; sorted as the host spells them, Mid would
    // come before c1.
    EXPECT_EQ(numbered, (std::vector<std::string>{"set 0: ALPHA", "set 1: C1", "set 2: MID", "set 3: ZETA"}));
    // Set 3 is chosen by two bytes in arg, the low one first.
    EXPECT_NE(run.out.find("show it: printf '\\003\\000' > arg && " + viewerOnCommandLine() + " A B C D"),
              std::string::npos)
        << run.out;
}

TEST(Check, ListsTilesInDosOrderWithSizeAndPaletteFlag) {
    TempDir temp;
    std::filesystem::create_directory(temp / "SET");
    // The files are written out of order and in mixed case, so the expected listing cannot come
    // from creation order or host spelling. NOTE.TXT must not be counted among the tiles.
    writeBytes(temp / "SET/b.dmp", plainTile(8, 4, false));
    writeBytes(temp / "SET/A.DMP", plainTile(8, 4, true));
    writeBytes(temp / "SET/c.Dmp", plainTile(8, 4, true));
    writeBytes(temp / "SET/D.DMP", plainTile(8, 4, false));
    writeBytes(temp / "SET/NOTE.TXT", Bytes{1});
    const RunResult run = runTool({"check", "."}, temp.path());
    EXPECT_EQ(run.status, 0) << run.out;
    // With the palette block a file has 10 + 768 + 32 = 810 bytes, without it 10 + 32 = 42. C.DMP
    // carries a block that is marked as not used, since the palette comes from the first tile.
    EXPECT_NE(run.out.find("set 0: SET (4 tile files in DOS order; the viewer shows the four named on its command "
                           "line, checked here: the first four)\n"
                           "  A.DMP        8x4         palette block, 810 bytes\n"
                           "  B.DMP        8x4         no palette block, 42 bytes\n"
                           "  C.DMP        8x4         palette block (not used), 810 bytes\n"
                           "  D.DMP        8x4         no palette block, 42 bytes\n"),
              std::string::npos)
        << run.out;
}

TEST(Check, NoDataSetIsAFailure) {
    TempDir temp;
    const RunResult run = runTool({"check"}, temp.path());
    EXPECT_EQ(run.status, 1);
    // An empty directory is still a valid argument, so the answer is part of the report on
    // standard output.
    EXPECT_NE(run.out.find("no data set"), std::string::npos) << run.out;
}

TEST(Check, ANonDirectoryIsRefused) {
    TempDir temp;
    const RunResult run = runTool({"check", "missing"}, temp.path());
    EXPECT_EQ(run.status, 1);
    // A path that cannot be checked gives no report at all; the message goes to standard error.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("missing: not a directory"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tool_test
