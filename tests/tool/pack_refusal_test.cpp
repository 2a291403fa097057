// pack's refusals: each is one line on standard error, and whatever was
// there before, old data sets included, is left as it was.
#include <gtest/gtest.h>

#include <functional>

#include "tool_harness.h"

namespace tool_test {
namespace {

// One row of the table at the end. Rows are filled by position and the last three fields have
// defaults, so a new field belongs at the end, or the numbers in existing rows shift into the
// wrong one.
struct BadInput {
    // Becomes the last part of the test's name, so it must be unique in the table and keep to
    // letters, digits and underscores, as GoogleTest demands.
    const char* what;
    // Runs after good.png and OLD/TILE1.DMP are in place and before the snapshot, so whatever it
    // writes counts as there before and must survive too.
    std::function<std::vector<std::string>(const TempDir&)> prepare;  // returns the arguments after "pack"
    const char* message;                                              // part of the one stderr line
    // Handed to the harness unchanged. Only the two writeFails rows set it.
    long fileSizeLimit = 0;
    // Resident at the peak at most; with capMemory also all the tool may map,
    // so that a picture that would take all memory fails fast instead.
    long memoryBound = 0;
    // When false, no cap is passed to the harness but memoryBound is still compared with the peak.
    bool capMemory = true;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadInput. Without it a failure would show the parameter as raw bytes.
void PrintTo(const BadInput& testCase, std::ostream* out) { *out << testCase.what; }

class PackRefuses : public ::testing::TestWithParam<BadInput> {};

// Sets the scene, lets the row add to it, takes a snapshot, runs the tool once and compares. The
// checks are all EXPECT, so one failure does not hide the others.
TEST_P(PackRefuses, WithOneLineAndNoFilesLeft) {
    TempDir temp;
    // The sound picture for rows whose fault lies in an option or in the destination.
    writePng(temp / "good.png", makePicture(64, 40, gradient));
    // An old data set that is present in every row, also in those that write elsewhere.
    std::filesystem::create_directory(temp / "OLD");
    writeBytes(temp / "OLD/TILE1.DMP", plainTile(8, 4, true));
    std::vector<std::string> arguments{"pack"};
    const std::vector<std::string> rest = GetParam().prepare(temp);
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    // Taken after prepare and before the run: any earlier and the row's own files would look like
    // leftovers, any later and there would be nothing to compare with.
    const std::vector<std::string> prepared = treeOf(temp.path());
    const std::map<std::string, Bytes> contents = filesOf(temp.path());

    // The tool works inside the temporary directory, which is why the rows use bare relative
    // names. The cap is the row's bound, or 0 when capMemory is off.
    const RunResult run =
        runTool(arguments, temp.path(), GetParam().fileSizeLimit, GetParam().capMemory ? GetParam().memoryBound : 0);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.out, "");
    // Counting line ends catches both a second line and a message that lacks its own line end.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // Compares names, so a tile or temporary file that a failed run left behind shows up here.
    // Changed contents are caught by the comparison of contents below.
    EXPECT_EQ(treeOf(temp.path()), prepared);
    EXPECT_EQ(readBytes(temp / "OLD/TILE1.DMP"), plainTile(8, 4, true));
    // EXPECT_TRUE on the comparison prints only the short text on failure, where EXPECT_EQ would
    // print the maps with the bytes of the files.
    EXPECT_TRUE(filesOf(temp.path()) == contents) << "a file changed";
    // A bound of 0 means the row does not judge memory. The harness can also rule the measurement
    // out, and then the remaining checks still count.
    if (GetParam().memoryBound > 0 && memoryUseCanBeJudged()) {
        EXPECT_LT(run.peakMemory, GetParam().memoryBound);
    }
}

// Enough for the tool on any picture these tests make (FFmpeg's libraries,
// linked for render, alone map about 200 MB of address space), far below
// what the hostile headers below used to take (1.2 GB, 2 GB and 21 GB).
constexpr long toolMemory = 384L << 20;

// Joins the signature and the given chunks in order and adds nothing of its own, not even IEND, so
// a row can end the file wherever it likes.
Bytes pngOf(std::initializer_list<Bytes> chunks) {
    Bytes png = pngSignature();
    for (const Bytes& chunk : chunks) {
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    return png;
}

// Each row runs as Inputs/PackRefuses.WithOneLineAndNoFilesLeft/ followed by its name. Rows for
// oversized input come first, then unreadable pictures, options and destinations, loosely mixed.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PackRefuses,
    ::testing::Values(BadInput{"pngDeclaring20000Square",
                               [](const TempDir& dir) {
                                   // One row of a 1x1 picture's data: far too little, but the header is read first.
                                   writeBytes(dir / "vast.png",
                                              pngOf({pngChunk("IHDR", rgbPngHeader(20000, 20000)),
                                                     pngChunk("IDAT", {0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1}),
                                                     pngChunk("IEND", {})}));
                                   // 20000 x 20000 is 400,000,000 pixels, so a megapixel is a
                                   // million here. At three bytes a pixel the picture would take
                                   // 1.2 GB, about three times toolMemory.
                                   return std::vector<std::string>{"vast.png", "SET"};
                               },
                               "vast.png: 20000 x 20000 pixels (400 megapixels), more than the limit of 100 "
                               "megapixels (--max-megapixels raises it)",
                               0, toolMemory},
                      BadInput{"progressiveJpegDeclaringFourGigapixels",
                               [](const TempDir& dir) {
                                   // 65296 x 65500 is 4,276,888,000, which the message rounds to
                                   // 4277 megapixels. The product is too large for a signed 32-bit
                                   // integer, so it has to be worked out in a wider or unsigned
                                   // type.
                                   writeBytes(dir / "vast.jpg", progressiveJpegDeclaring(65296, 65500));
                                   return std::vector<std::string>{"vast.jpg", "SET"};
                               },
                               "vast.jpg: 65296 x 65500 pixels (4277 megapixels), more than the limit of 100 "
                               "megapixels",
                               0, toolMemory},
                      BadInput{"pngTextChunkOfTwoGigabytes",
                               [](const TempDir& dir) {
                                   // 45 bytes: the text's length is announced, and the file ends.
                                   writeBytes(dir / "text.png", pngOf({pngChunk("IHDR", rgbPngHeader(10, 10)),
                                                                       pngChunk("tEXt", {}, 2000000000)}));
                                   // The last argument of pngChunk is the length to announce in
                                   // place of the real one, which is 0. The 45 bytes are 8 of
                                   // signature, 25 of IHDR and 12 of an otherwise empty tEXt.
                                   return std::vector<std::string>{"text.png", "SET"};
                               },
                               // Under a cap the allocation would fail and be refused as gracefully as
                               // a bounded one: only the peak tells them apart.
                               "text.png: not a readable PNG", 0, toolMemory, false},
                      BadInput{"pngUnknownChunkOfTwoGigabytes",
                               [](const TempDir& dir) {
                                   // The small first letter marks the chunk as ancillary, so a PNG
                                   // reader may pass over it without knowing it. The announced
                                   // length must not be believed on that path either. Here the cap
                                   // stays on.
                                   writeBytes(dir / "odd.png", pngOf({pngChunk("IHDR", rgbPngHeader(10, 10)),
                                                                      pngChunk("ozKe", {}, 2000000000)}));
                                   return std::vector<std::string>{"odd.png", "SET"};
                               },
                               "odd.png: not a readable PNG", 0, toolMemory},
                      BadInput{"pngOverALoweredLimit",
                               [](const TempDir&) {
                                   // 64 x 40 is 2560 pixels, or 0.00256 megapixels, against 2000
                                   // allowed. The message has to keep enough decimals to show
                                   // which is larger.
                                   return std::vector<std::string>{"--max-megapixels", "0.002", "good.png", "SET"};
                               },
                               "good.png: 64 x 40 pixels (0.00256 megapixels), more than the limit of 0.002 "
                               "megapixels"},
                      BadInput{"jpegOverALoweredLimit",
                               [](const TempDir& dir) {
                                   // The shared scene holds only a PNG, so the JPEG with the same
                                   // 2560 pixels is made here to take the other reader through the
                                   // same limit.
                                   writeJpeg(dir / "good.jpg", makePicture(64, 40, gradient));
                                   return std::vector<std::string>{"--max-megapixels", "0.002", "good.jpg", "SET"};
                               },
                               "good.jpg: 64 x 40 pixels (0.00256 megapixels), more than the limit of 0.002"},
                      BadInput{"pictureIsADirectory",
                               [](const TempDir& dir) {
                                   // The name looks like a picture's, so only the kind of
                                   // directory entry gives it away.
                                   std::filesystem::create_directory(dir / "x.png");
                                   return std::vector<std::string>{"x.png", "SET"};
                               },
                               "x.png: a directory, not a picture"},
                      BadInput{"backgroundMalformed",
                               [](const TempDir&) {
                                   // Six characters, the right length, but G is no hexadecimal
                                   // digit: checking the length alone would let it through.
                                   return std::vector<std::string>{"--background", "12345G", "good.png", "SET"};
                               },
                               "--background 12345G: expected RRGGBB"},
                      BadInput{"folderOfDataSets",
                               [](const TempDir& dir) {
                                   // SESSIONS has no tiles of its own, only sets one level down,
                                   // so the check must look into subdirectories. Both are named in
                                   // the message, in order.
                                   writeGoodSet(dir / "SESSIONS/DAY1");
                                   writeGoodSet(dir / "SESSIONS/DAY2");
                                   return std::vector<std::string>{"good.png", "SESSIONS"};
                               },
                               "SESSIONS: already holds data sets (DAY1, DAY2); pack writes one data set into a "
                               "directory of its own (--force writes it anyway)"},
                      BadInput{"oneTileCannotBeReplaced",
                               [](const TempDir& dir) {
                                   // The old set's third tile is a directory: no file can take its place.
                                   writeBytes(dir / "OLD/TILE2.DMP", plainTile(8, 4, false, 2));
                                   // Tiles 1 and 2 could be replaced and tile 3 cannot. A tool
                                   // that wrote them in turn and stopped at the third would have
                                   // changed the first two, and the comparison of contents would
                                   // show it.
                                   std::filesystem::create_directory(dir / "OLD/TILE3.DMP");
                                   // Keeps the directory from being empty, so it cannot be removed
                                   // with a plain rmdir to make room, and its loss would be
                                   // noticed.
                                   writeBytes(dir / "OLD/TILE3.DMP/KEEP", Bytes{3});
                                   writeBytes(dir / "OLD/TILE4.DMP", plainTile(8, 4, false, 4));
                                   // A file that is no tile must come through untouched as well.
                                   writeBytes(dir / "OLD/test", Bytes{1, 2, 3});
                                   return std::vector<std::string>{"good.png", "OLD"};
                               },
                               "OLD/TILE3.DMP: a directory where a tile file goes"},
                      BadInput{"missing",
                               [](const TempDir&) {
                                   return std::vector<std::string>{"none.png", "SET"};
                               },
                               "none.png: cannot open"},
                      BadInput{"garbage",
                               [](const TempDir& dir) {
                                   // 500 times the letter x starts like neither format, so the
                                   // .png in the name must not decide what the file is.
                                   writeBytes(dir / "junk.png", Bytes(500, 'x'));
                                   return std::vector<std::string>{"junk.png", "SET"};
                               },
                               "not a PNG or JPEG picture"},
                      BadInput{"damagedPng",
                               [](const TempDir& dir) {
                                   // The front half keeps the signature, so the file is still
                                   // known as a PNG and the message must say damaged, not unknown.
                                   Bytes png = readBytes(dir / "good.png");
                                   png.resize(png.size() / 2);
                                   writeBytes(dir / "half.png", png);
                                   return std::vector<std::string>{"half.png", "SET"};
                               },
                               "damaged PNG"},
                      BadInput{"damagedJpeg",
                               [](const TempDir& dir) {
                                   // A JPEG start marker, then an APP0 segment of length 3. The
                                   // length counts its own two bytes, so only the 1 belongs to the
                                   // segment, and 2, 3, 4 stand where the next marker should.
                                   writeBytes(dir / "bad.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 3, 1, 2, 3, 4});
                                   return std::vector<std::string>{"bad.jpg", "SET"};
                               },
                               "damaged JPEG"},
                      BadInput{"truncatedJpeg",
                               [](const TempDir& dir) {
                                   writeJpeg(dir / "full.jpg", makePicture(64, 40, gradient));
                                   Bytes jpeg = readBytes(dir / "full.jpg");
                                   // Two thirds keep the start of the file and lose the end of the
                                   // image data. A decoder that fills in missing rows would still
                                   // deliver a picture, but a refusal is expected.
                                   jpeg.resize(jpeg.size() * 2 / 3);
                                   writeBytes(dir / "cut.jpg", jpeg);
                                   return std::vector<std::string>{"cut.jpg", "SET"};
                               },
                               "damaged JPEG"},
                      BadInput{"tileTooLarge",
                               [](const TempDir&) {
                                   // 256 x 256 is 65536, one pixel too many, though each side is
                                   // well within its own limit.
                                   return std::vector<std::string>{"--tile-size", "256x256", "good.png", "SET"};
                               },
                               "65536 pixels, more than the 65535 a tile can hold"},
                      BadInput{"tileSideEmpty",
                               [](const TempDir&) {
                                   // Only the width is zero, so one empty side is enough to be
                                   // refused.
                                   return std::vector<std::string>{"--tile-size", "0x10", "good.png", "SET"};
                               },
                               "size 0x10 is empty"},
                      BadInput{"tileSideOver32767",
                               [](const TempDir&) {
                                   // 40000 x 1 stays below 65535 pixels, so only the limit on a
                                   // side can refuse it.
                                   return std::vector<std::string>{"--tile-size", "40000x1", "good.png", "SET"};
                               },
                               "a side over 32767"},
                      BadInput{"tileSizeMalformed",
                               [](const TempDir&) {
                                   return std::vector<std::string>{"--tile-size", "320by200", "good.png", "SET"};
                               },
                               "expected WIDTHxHEIGHT"},
                      BadInput{"dirUnderAFile",
                               [](const TempDir& dir) {
                                   // The parent of SET is a regular file, so SET cannot be created
                                   // below it.
                                   writeBytes(dir / "plain", Bytes{1});
                                   return std::vector<std::string>{"good.png", "plain/SET"};
                               },
                               "cannot create directory"},
                      BadInput{"dirIsAFile",
                               [](const TempDir& dir) {
                                   // Here the destination itself exists, as a file.
                                   writeBytes(dir / "FILE", Bytes{1});
                                   return std::vector<std::string>{"good.png", "FILE"};
                               },
                               "not a directory"},
                      BadInput{"writeFailsNewDir",
                               [](const TempDir&) {
                                   // With the default 320x200 tiles each file needs more than
                                   // 64000 bytes, so the limit of 20000 stops the very first one.
                                   // The part already written must be gone afterwards.
                                   return std::vector<std::string>{"good.png", "SET"};
                               },
                               "cannot write", 20000},
                      BadInput{"writeFailsOldDir",
                               [](const TempDir&) {
                                   // The same failure over an existing set: TILE1.DMP must still
                                   // hold its old bytes, so it cannot be emptied or overwritten
                                   // before the new tiles are complete.
                                   return std::vector<std::string>{"good.png", "OLD"};
                               },
                               "cannot write", 20000},
                      BadInput{"longName",
                               [](const TempDir&) {
                                   // PICTURES alone has the eight letters DOS allows, but the tile
                                   // number is added to it, and PICTURES1 has nine.
                                   return std::vector<std::string>{"--name", "PICTURES", "good.png", "SET"};
                               },
                               "must fit DOS 8.3"},
                      BadInput{"nameWithDot",
                               [](const TempDir&) {
                                   // With number and extension it would become A.B1.DMP, which has
                                   // two dots.
                                   return std::vector<std::string>{"--name", "A.B", "good.png", "SET"};
                               },
                               "must fit DOS 8.3"},
                      BadInput{"nameWithSpace",
                               [](const TempDir&) {
                                   return std::vector<std::string>{"--name", "A B", "good.png", "SET"};
                               },
                               "must fit DOS 8.3"},
                      BadInput{"dirNameLong",
                               [](const TempDir&) {
                                   // Eleven letters where DOS allows eight.
                                   return std::vector<std::string>{"good.png", "LongDirName"};
                               },
                               "does not fit DOS 8.3"},
                      BadInput{"dirNameWithExtension",
                               [](const TempDir&) {
                                   // SET.2 would fit DOS 8.3, so the extension alone is the
                                   // reason. With --force the same name is accepted.
                                   return std::vector<std::string>{"good.png", "SET.2"};
                               },
                               "has an extension"},
                      BadInput{"dirWithCaseTwin",
                               [](const TempDir& dir) {
                                   // old and the scene's OLD are two directories to Linux and one
                                   // name to DOS. The row needs a file system that tells upper and
                                   // lower case apart.
                                   std::filesystem::create_directory(dir / "old");
                                   return std::vector<std::string>{"good.png", "old"};
                               },
                               "\"OLD\" has the same DOS name"},
                      BadInput{"dirWithArchiveBit",
                               [](const TempDir& dir) {
                                   std::filesystem::create_directory(dir / "ARCH");
                                   // 30h is 10h for a directory plus 20h for archive, the two
                                   // names the message gives in brackets.
                                   setDosAttributes(dir / "ARCH", 0x30);
                                   return std::vector<std::string>{"good.png", "ARCH"};
                               },
                               "attribute 30h (directory, archive)"}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

}  // namespace
}  // namespace tool_test
