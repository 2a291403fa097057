// Screenshots as indexed PNGs: pixels are the screen bytes, the palette is
// the DAC widened from 6 to 8 bits; reading takes palette PNGs of any depth.
#include "emulated_pc/harness/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "emulated_pc/devices/standard_vga_palette.h"
#include "emulated_pc/devices/vga_dac.h"
#include "test_files.h"

namespace {

// A test PNG written with libpng directly, so that the reader is checked
// against files it did not write itself.
void writeTestPng(const std::string& path, int width, int height, int bitDepth, int colourType,
                  const std::vector<std::uint8_t>& packedRows, const std::vector<png_color>& palette) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // ASSERT macros return from the function they stand in, so this helper must return void, and a
    // failure here ends the helper but not the test that called it.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given, libpng reports an error by jumping back to this point with a
    // non-zero value, which then fails the assertion.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Grey images pass no colours and so get no palette chunk. The palette has to be set before
    // png_write_info, which writes it out.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // Rows are already packed, so their length follows from the data: 320 pixels of 4 bits over
    // 200 rows are 32000 bytes, or 160 a row.
    const std::size_t rowBytes = packedRows.size() / static_cast<std::size_t>(height);
    for (int row = 0; row < height; ++row) {
        png_write_row(png, packedRows.data() + static_cast<std::size_t>(row) * rowBytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(Screenshot, DacValuesWidenByRepeatingTheirTopBits) {
    // The top two of the six bits fill the two new low bits: 16 gives 64 + 1 = 65, and 63 gives
    // 252 + 3 = 255, so full brightness stays full.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 4}, {16, 65}, {21, 85}, {42, 170}, {62, 251}, {63, 255}};
    for (const auto& [six, eight] : cases) EXPECT_EQ(pc::dacToEightBits(static_cast<std::uint8_t>(six)), eight) << six;
}

TEST(Screenshot, RoundTripKeepsPixelsAndWidensThePalette) {
    testing_support::TempDir directory;
    pc::ScreenPicture picture;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        // Adding the row number makes each row start with a different value. With i * 7 alone the
        // picture would repeat every four rows, and some rows could be swapped unnoticed.
        picture.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
    }
    // DAC registers hold six bits, so values stay below 64; a larger one would not survive the
    // trip out and back.
    for (std::size_t i = 0; i < picture.dac.size(); ++i) picture.dac[i] = static_cast<std::uint8_t>(i % 64);
    pc::writeScreenshot(directory.at("s.png"), picture);

    const pc::IndexedImage image = pc::readIndexedPng(directory.at("s.png"));
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 200u);
    ASSERT_EQ(image.palette.size(), 768u);
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), picture.pixels.begin()));
    for (std::size_t i = 0; i < 768; ++i) {
        const int v = picture.dac[i];
        ASSERT_EQ(image.palette[i], (v << 2) | (v >> 4)) << "palette byte " << i;
    }
    const pc::ScreenPicture back = pc::screenFromImage(image);
    EXPECT_EQ(back.pixels, picture.pixels);
    EXPECT_EQ(back.dac, picture.dac) << "narrowing by >> 2 undoes the widening";
}

TEST(Screenshot, ReadsPalettePngsOfSmallerDepthsAndShortPalettes) {
    testing_support::TempDir directory;
    // 4 bits a pixel: every row 0,1,2,...,15 repeated; 16 palette entries.
    std::vector<std::uint8_t> rows;
    for (int row = 0; row < 200; ++row) {
        for (int pair = 0; pair < 160; ++pair) {
            // The left pixel sits in the high four bits. The first bytes are 0x01 and 0x23, and
            // eight bytes make one run from 0 to 15.
            rows.push_back(static_cast<std::uint8_t>(((pair * 2) % 16) << 4 | ((pair * 2 + 1) % 16)));
        }
    }
    std::vector<png_color> palette;
    palette.reserve(16);
    // Red differs for each entry, while green and blue are fixed. Entry 5 is 80, 4, 255, which
    // narrows to 20, 1, 63 in the checks below.
    for (int i = 0; i < 16; ++i) palette.push_back({static_cast<png_byte>(i * 16), 4, 255});
    writeTestPng(directory.at("four.png"), 320, 200, 4, PNG_COLOR_TYPE_PALETTE, rows, palette);

    const pc::ScreenPicture picture = pc::screenFromImage(pc::readIndexedPng(directory.at("four.png")));
    // The last row is checked, over two runs of 16, so that a wrong row length in unpacking would
    // show.
    for (int x = 0; x < 32; ++x) ASSERT_EQ(picture.pixels[static_cast<std::size_t>(199 * 320 + x)], x % 16) << x;
    EXPECT_EQ(picture.dac[5 * 3], 80 >> 2);
    EXPECT_EQ(picture.dac[5 * 3 + 1], 1);
    EXPECT_EQ(picture.dac[5 * 3 + 2], 63);
    // Sixteen colours of three bytes fill the first 48 bytes of the DAC.
    EXPECT_TRUE(std::equal(picture.dac.begin() + 48, picture.dac.end(), pc::standardVgaPalette.begin() + 48))
        << "registers the file has no colour for keep the standard ones";
}

TEST(Screenshot, OtherFilesAreRefused) {
    testing_support::TempDir directory;
    // The size is that of the screen and the depth is 8, so the colour type is the only reason
    // left to refuse it.
    writeTestPng(directory.at("grey.png"), 320, 200, 8, PNG_COLOR_TYPE_GRAY, std::vector<std::uint8_t>(320 * 200, 9),
                 {});
    EXPECT_THROW(pc::readIndexedPng(directory.at("grey.png")), std::runtime_error);
    directory.writeFile("text.png", "not a png at all");
    EXPECT_THROW(pc::readIndexedPng(directory.at("text.png")), std::runtime_error);
    EXPECT_THROW(pc::readIndexedPng(directory.at("none.png")), std::runtime_error);

    writeTestPng(directory.at("small.png"), 32, 20, 8, PNG_COLOR_TYPE_PALETTE, std::vector<std::uint8_t>(32 * 20, 0),
                 {{1, 2, 3}});
    // One column too many is enough for the reader itself to refuse the file.
    writeTestPng(directory.at("wide.png"), 321, 200, 8, PNG_COLOR_TYPE_PALETTE, std::vector<std::uint8_t>(321 * 200, 0),
                 {{1, 2, 3}});
    EXPECT_THROW(pc::readIndexedPng(directory.at("wide.png")), std::runtime_error) << "wider than the screen";
    // A smaller picture is a valid image to the reader. Only the conversion to a screen insists on
    // the full size, and it throws invalid_argument, not runtime_error.
    const pc::IndexedImage small = pc::readIndexedPng(directory.at("small.png"));
    EXPECT_EQ(small.width, 32u);
    EXPECT_THROW(pc::screenFromImage(small), std::invalid_argument);
}

// 45 bytes: the signature, a 320 x 200 palette header, and a tEXt chunk that
// announces 2,000,000,000 bytes and holds four.
TEST(Screenshot, ChunkLengthSetsNoLargeAllocation) {
    testing_support::TempDir directory;
    // The announced length is below the PNG limit of 2^31 - 1, so the number alone does not make
    // the chunk invalid.
    const unsigned char file[] = {0x89, 'P',  'N',  'G',  '\r', '\n', 0x1A, '\n',  // signature
                                  0,    0,    0,    13,   'I',  'H',  'D',  'R',  0,   0,   1,   64,
                                  0,    0,    0,    200,  8,    3,    0,    0,    0,                    // 320 x 200
                                  0xAE, 0xDA, 0xC8, 0x99,                                               // its CRC
                                  0x77, 0x35, 0x94, 0x00, 't',  'E',  'X',  't',  'a', 'b', 'c', 'd'};  // 2e9 bytes
    static_assert(sizeof file == 45);
    // The size is passed explicitly because the data contains zero bytes, and a plain C string
    // would end at the first of them.
    directory.writeFile("hostile.png", std::string(reinterpret_cast<const char*>(file), sizeof file));
    // Peak memory of a process never goes down, so the read runs in a child, where its own peak
    // can be measured apart from the other tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips destructors and exit handlers, so it does not
    // run the cleanup that belongs to the parent. Status 0 means the reader threw runtime_error, 1
    // that it accepted the file.
    if (child == 0) {
        try {
            pc::readIndexedPng(directory.at("hostile.png"));
        } catch (const std::runtime_error&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    // RUSAGE_CHILDREN covers only children that have been waited for, so this must come before
    // getrusage.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused";
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // Linux gives ru_maxrss in kilobytes, so the bound is 256 MiB, far below the 2,000,000,000
    // bytes announced.
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "kilobytes at most in the reading process";
}

TEST(Screenshot, UnwritablePathIsAnError) {
    testing_support::TempDir directory;
    // The directories above the file do not exist, so it cannot be created.
    EXPECT_THROW(pc::writeScreenshot(directory.at("no/such/dir.png"), pc::ScreenPicture{}), std::runtime_error);
}

}  // namespace
