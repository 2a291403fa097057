/*
 * Runs the command-line tool in a child process and makes, reads and decodes the files its tests
 * need. runTool sends the child's output to temporary files and gathers exit code, text and peak
 * memory into one RunResult. The picture writers go through libpng and libjpeg, while the PNG
 * chunk helpers assemble bytes by hand so that a declared length can disagree with the data. The
 * tile helpers share one layout: a 10-byte header, an optional 768-byte palette, then one byte per
 * pixel.
 */
#include "tool_harness.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tool_test {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. That query sits in a
// nested #if because a preprocessor without __has_feature could not parse the call, even behind a
// defined() test on the same line.
constexpr bool memoryBoundsWork = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memoryBoundsWork = false;
#else
constexpr bool memoryBoundsWork = true;
#endif
#else
constexpr bool memoryBoundsWork = true;
#endif

void appendBigEndian(Bytes& bytes, std::uint32_t value) {
    // shift must be signed: it leaves the loop at -8. The value 320 gives the bytes 0, 0, 1, 64.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The CRC-32 of PNG chunks, bit by bit.
std::uint32_t crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace

// Exit codes 126 and 127 come from the child branch below, when the directory cannot be entered or
// the tool cannot be started. They reach the caller as an ordinary status, so a test that expects
// a tool error should compare the exact code.
RunResult runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory, long fileSizeLimit,
                  long addressSpaceLimit) {
    // mkstemp overwrites the X's in place, so these must be writable arrays. The finished names
    // are used again below to read and remove the files.
    char outName[] = "/tmp/mosaic-tool-out-XXXXXX";
    char errName[] = "/tmp/mosaic-tool-err-XXXXXX";
    const int out = ::mkstemp(outName);
    const int err = ::mkstemp(errName);
    // argv points into these strings, so words must not grow or be changed once the pointers are
    // taken. The binary's path is used after the chdir, so a relative one would be looked up from
    // directory.
    std::vector<std::string> words{MOSAIC_TOOL_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    // The child leaves only through execv or _exit. _exit skips the exit handlers and the stdio
    // flush, so output the test process had buffered before the fork is not written twice.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        // Resource limits and an ignored signal both survive execv, so setting them in the child
        // binds the tool and leaves the test process unlimited.
        if (fileSizeLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // A write past the limit then fails with EFBIG instead of a signal.
            std::signal(SIGXFSZ, SIG_IGN);
        }
        if (addressSpaceLimit > 0 && memoryBoundsWork) {
            const rlimit limit{static_cast<rlim_t>(addressSpaceLimit), static_cast<rlim_t>(addressSpaceLimit)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    // wait4 reports the usage of this one child, where getrusage(RUSAGE_CHILDREN) would mix in
    // earlier runs.
    rusage usage{};
    ::wait4(child, &wstatus, 0, &usage);
    ::close(out);
    ::close(err);
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    // Linux counts ru_maxrss in units of 1024 bytes: 2048 becomes 2,097,152 bytes.
    result.peakMemory = usage.ru_maxrss * 1024L;
    // Read only after the child has ended, and by name: the descriptors shared their file offset
    // with the child, which left it at the end of the output.
    const Bytes outBytes = readBytes(outName);
    const Bytes errBytes = readBytes(errName);
    result.out.assign(outBytes.begin(), outBytes.end());
    result.err.assign(errBytes.begin(), errBytes.end());
    std::remove(outName);
    std::remove(errName);
    return result;
}

bool memoryUseCanBeJudged() { return memoryBoundsWork; }

std::string viewerOnCommandLine() { return "'" + std::string(MOSAIC_VIEWER_BINARY) + "'"; }

std::vector<std::string> treeOf(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        names.push_back(std::filesystem::relative(entry.path(), directory).string());
    }
    // Directory iteration has no specified order, so without the sort equal trees could compare
    // unequal.
    std::sort(names.begin(), names.end());
    return names;
}

// The map is ordered by relative path, so two snapshots taken before and after a run can be
// compared with ==.
std::map<std::string, Bytes> filesOf(const std::filesystem::path& directory) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), directory).string()] = readBytes(entry.path());
        }
    }
    return files;
}

// Width and height must be at least 2, since the divisors are width - 1 and height - 1. In a 40 x
// 20 picture the last pixel (39, 19) gets 255, 255 and 58 * 127 / 60 = 122.
Rgb gradient(int x, int y, int width, int height) {
    return {static_cast<std::uint8_t>(x * 255 / (width - 1)), static_cast<std::uint8_t>(y * 255 / (height - 1)),
            static_cast<std::uint8_t>((x + y) * 127 / (width + height))};
}

// Pixels are appended row by row, the order Picture::at relies on. colour is a plain function
// pointer, so a lambda passed here cannot capture anything.
Picture makePicture(int width, int height, Rgb (*colour)(int x, int y, int width, int height)) {
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.pixels.push_back(colour(x, y, width, height));
        }
    }
    return picture;
}

void writePng(const std::filesystem::path& file, const Picture& picture) {
    // libpng's simplified API expects the structure zeroed before version is set.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    // The row stride of 0 tells libpng that rows are packed without gaps, which holds because the
    // pixels are consecutive three-byte arrays.
    if (!png_image_write_to_file(&image, file.c_str(), 0, picture.pixels.data(), 0, nullptr)) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void writeHalfTransparentPng(const std::filesystem::path& file, std::uint8_t leftAlpha) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 40 * 20; ++i) {
        // i % 40 is the column: i = 65 is column 25 of row 1, in the right half. There other is
        // 255 and makes white; on the left it is 0 and leaves pure red.
        const bool left = i % 40 < 20;
        const auto other = static_cast<std::uint8_t>(left ? 0 : 255);
        rgba.insert(rgba.end(), {255, other, other, left ? leftAlpha : std::uint8_t{255}});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 40;
    image.height = 20;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), 0, nullptr)) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void writeJpeg(const std::filesystem::path& file, const Picture& picture, bool progressive) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + file.string());
    }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // With the standard error manager a fatal libjpeg error prints a message and exits the
    // process; it does not come back as an exception.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. Quality and progression then
    // modify these defaults and have to follow them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, so the loop needs no counter.
    while (info.next_scanline < info.image_height) {
        auto* row =
            const_cast<JSAMPROW>(picture.pixels[static_cast<std::size_t>(info.next_scanline) * picture.width].data());
        jpeg_write_scanlines(&info, &row, 1);
    }
    // This writes the remaining data and the end marker to out, so the file may be closed only
    // afterwards.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

Tiles readTiles(const std::filesystem::path& directory) {
    Tiles tiles;
    for (int k = 0; k < 4; ++k) {
        tiles.files[k] = readBytes(directory / ("TILE" + std::to_string(k + 1) + ".DMP"));
    }
    return tiles;
}

// Size and palette are taken from the first tile alone; the other three must have the same size
// and hold enough bytes, as nothing here checks the indices.
Picture mosaicOf(const Tiles& tiles) {
    const Bytes& first = tiles.files[0];
    // The size is stored low byte first: 0x40, 0x01 reads as 320.
    const int w = first[2] | first[3] << 8;
    const int h = first[4] | first[5] << 8;
    Picture picture{2 * w, 2 * h, std::vector<Rgb>(static_cast<std::size_t>(4 * w * h))};
    for (int k = 0; k < 4; ++k) {
        // The first tile's pixels follow its 10 header bytes and 768 palette bytes; the others
        // carry no palette.
        const std::size_t pixelStart = k == 0 ? 778 : 10;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t v = tiles.files[k][pixelStart + static_cast<std::size_t>(y) * w + x];
                // k % 2 picks the column and k / 2 the row, so k = 3 lands at (w + x, h + y).
                // Pixel value 40 takes its colour from bytes 130 to 132 of the first tile.
                picture.at((k % 2) * w + x, (k / 2) * h + y) = {dacToEightBit(first[10 + v * 3]),
                                                                dacToEightBit(first[11 + v * 3]),
                                                                dacToEightBit(first[12 + v * 3])};
            }
        }
    }
    return picture;
}

// The CRC covers type and data but not the length, so it stays right for the bytes present even
// when declaredLength is false. type must have four characters.
Bytes pngChunk(const char* type, const Bytes& data, std::uint32_t declaredLength) {
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    Bytes chunk;
    appendBigEndian(chunk, declaredLength);
    chunk.insert(chunk.end(), typed.begin(), typed.end());
    appendBigEndian(chunk, crc32(typed));
    return chunk;
}

Bytes pngChunk(const char* type, const Bytes& data) {
    return pngChunk(type, data, static_cast<std::uint32_t>(data.size()));
}

Bytes pngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

Bytes rgbPngHeader(std::uint32_t width, std::uint32_t height) {
    Bytes data;
    appendBigEndian(data, width);
    appendBigEndian(data, height);
    // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace all 0. The
    // result is chunk data only and still needs pngChunk around it.
    data.insert(data.end(), {8, 2, 0, 0, 0});
    return data;
}

Bytes progressiveJpegDeclaring(std::uint16_t width, std::uint16_t height) {
    TempDir temp;
    // libjpeg encodes a real 8 x 8 picture, and only the size in its frame header is then patched,
    // so a large declared size costs no memory here.
    writeJpeg(temp / "small.jpg", makePicture(8, 8, [](int, int, int, int) { return Rgb{90, 120, 30}; }), true);
    Bytes jpeg = readBytes(temp / "small.jpg");
    // The progressive frame header: marker, length, precision, height, width.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
            // Height precedes width, each high byte first: a height of 40000 is stored as 0x9C,
            // 0x40.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
            return jpeg;
        }
    }
    throw std::runtime_error("libjpeg wrote no progressive frame header");
}

// Sizes go in as 16 bits, low byte first, and are not checked against pixels.size(). The second
// header byte says whether a palette block follows.
Bytes tileBytes(int width, int height, const Bytes& palette, const Bytes& pixels) {
    Bytes bytes{0,
                static_cast<std::uint8_t>(palette.empty() ? 0 : 1),
                static_cast<std::uint8_t>(width & 0xFF),
                static_cast<std::uint8_t>(width >> 8),
                static_cast<std::uint8_t>(height & 0xFF),
                static_cast<std::uint8_t>(height >> 8),
                0,
                0,
                0,
                0};
    bytes.insert(bytes.end(), palette.begin(), palette.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

Bytes plainTile(int width, int height, bool withPalette, std::uint8_t value) {
    Bytes palette;
    if (withPalette) {
        for (int i = 0; i < 768; ++i) {
            // The remainder keeps each component within the six bits of a VGA DAC. Entry 40 is
            // made from i = 120 to 122 and gets 56, 57, 58.
            palette.push_back(static_cast<std::uint8_t>(i % 64));
        }
    }
    return tileBytes(width, height, palette, Bytes(static_cast<std::size_t>(width) * height, value));
}

void writeGoodSet(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    for (const char* name : {"A.DMP", "B.DMP", "C.DMP", "D.DMP"}) {
        writeBytes(directory / name, plainTile(8, 4, name[0] == 'A'));
    }
}

}  // namespace tool_test
