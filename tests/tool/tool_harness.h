#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "png_image.h"
#include "test_files.h"

namespace tool_test {

using testing_support::Bytes;
using testing_support::dacToEightBit;
using testing_support::readBytes;
using testing_support::setDosAttributes;
using testing_support::TempDir;
using testing_support::writeBytes;
using IndexedPng = testing_support::IndexedImage;
using testing_support::readIndexedPng;
using Rgb = std::array<std::uint8_t, 3>;

struct RunResult {
    int status = -1;  // exit code, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
    long peakMemory = 0;  // bytes resident at most
};

// Runs build/mosaic-tool with the arguments in directory. A positive
// fileSizeLimit caps every file the tool writes (RLIMIT_FSIZE), a positive
// addressSpaceLimit the memory it can map (RLIMIT_AS) where that works.
RunResult runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory = ".",
                  long fileSizeLimit = 0, long addressSpaceLimit = 0);
// False under AddressSanitizer, which maps terabytes of shadow memory and
// keeps memory of its own: there the tool's memory is not bounded or judged.
bool memoryUseCanBeJudged();

// The viewer as the tool's printed command lines call it: by its path, quoted.
std::string viewerOnCommandLine();

// Files and directories below directory, relative, sorted.
std::vector<std::string> treeOf(const std::filesystem::path& directory);
// The regular files below directory by relative path, with their bytes.
std::map<std::string, Bytes> filesOf(const std::filesystem::path& directory);

// An RGB picture given pixel by pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
Picture makePicture(int width, int height, Rgb (*colour)(int x, int y, int width, int height));
// Smooth in both directions, so that a picture needs many colours.
Rgb gradient(int x, int y, int width, int height);
void writePng(const std::filesystem::path& file, const Picture& picture);
void writeJpeg(const std::filesystem::path& file, const Picture& picture, bool progressive = false);
// A 40 x 20 RGBA PNG: the left half red with the given alpha, the right half
// opaque white.
void writeHalfTransparentPng(const std::filesystem::path& file, std::uint8_t leftAlpha);

// Hostile headers: a PNG chunk as given, its length field saying
// declaredLength; the 13 bytes of an 8-bit RGB IHDR; a tiny progressive JPEG
// whose frame header declares width x height.
Bytes pngChunk(const char* type, const Bytes& data, std::uint32_t declaredLength);
Bytes pngChunk(const char* type, const Bytes& data);
Bytes pngSignature();
Bytes rgbPngHeader(std::uint32_t width, std::uint32_t height);
Bytes progressiveJpegDeclaring(std::uint16_t width, std::uint16_t height);

// TILE1.DMP .. TILE4.DMP of a packed set.
struct Tiles {
    std::array<Bytes, 4> files;
};
Tiles readTiles(const std::filesystem::path& directory);
// The mosaic of a packed set as the viewer would colour it: tile 1's palette.
Picture mosaicOf(const Tiles& tiles);

// A tile file: header, the palette block when given, then the pixels.
Bytes tileBytes(int width, int height, const Bytes& palette, const Bytes& pixels);
// A well-formed tile of the given size, pixels all `value`.
Bytes plainTile(int width, int height, bool withPalette, std::uint8_t value = 40);
// Four plain 8x4 tiles A.DMP to D.DMP, the first with a palette block.
void writeGoodSet(const std::filesystem::path& directory);

}  // namespace tool_test
