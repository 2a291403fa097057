#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tool_test {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

// A fresh directory, removed with its contents at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct RunResult {
    int status = -1;  // exit code, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Runs build/mosaic-tool with the arguments in directory. A positive
// fileSizeLimit caps every file the tool writes (RLIMIT_FSIZE).
RunResult runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory = ".",
                  long fileSizeLimit = 0);

Bytes readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const Bytes& bytes);
// Files and directories below directory, relative, sorted.
std::vector<std::string> treeOf(const std::filesystem::path& directory);
void setDosAttributes(const std::filesystem::path& entry, std::uint8_t attributes);

// An RGB picture given pixel by pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
Picture makePicture(int width, int height, Rgb (*colour)(int x, int y, int width, int height));
void writePng(const std::filesystem::path& file, const Picture& picture);
void writeJpeg(const std::filesystem::path& file, const Picture& picture);

struct IndexedPng {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<Rgb> palette;
};
IndexedPng readIndexedPng(const std::filesystem::path& file);

// A tile file: header, the palette block when given, then the pixels.
Bytes tileBytes(int width, int height, const Bytes& palette, const Bytes& pixels);
// A well-formed tile of the given size, pixels all `value`.
Bytes plainTile(int width, int height, bool withPalette, std::uint8_t value = 40);
// Four plain 8x4 tiles A.DMP to D.DMP, the first with a palette block.
void writeGoodSet(const std::filesystem::path& directory);

inline std::uint8_t dacToEightBit(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

}  // namespace tool_test
