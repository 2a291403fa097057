#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // A path below the directory as text; relative names use '/'.
    std::string at(const std::string& relative) const { return (path_ / relative).string(); }
    void makeDirectory(const std::string& relative) const;
    void writeFile(const std::string& relative, const std::string& contents) const;
    std::string readFile(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

Bytes readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const Bytes& bytes);
bool fileExists(const std::filesystem::path& file);

// Sets the DOS attribute byte that the emulated drive reads from the entry.
void setDosAttributes(const std::filesystem::path& entry, std::uint8_t attributes);

// The bytes of a tile file: header, optional 768-byte palette, pixels.
struct TileLayout {
    std::int16_t width = 4;
    std::int16_t height = 3;
    std::uint8_t paletteFlag = 0;
    Bytes palette;  // 768 bytes when paletteFlag is set; empty gives a ramp
    Bytes pixels;   // width * height bytes; empty fills with fillValue
    std::uint8_t fillValue = 0;
};
Bytes tileFileBytes(const TileLayout& layout);

// Writes T1.dmp .. T4.dmp into directory; tile k is filled with colour k * 40
// unless the layouts give pixels.
void writeDataSet(const std::filesystem::path& directory, const TileLayout& layout);
void writeDataSet(const std::filesystem::path& directory, const TileLayout layouts[4]);

// A tile of one colour.
TileLayout plainTile(std::int16_t width, std::int16_t height, std::uint8_t fill = 0, std::uint8_t paletteFlag = 0);

// Tile k (0..3) of a mosaic whose pixel values, 32..231, differ along both
// axes, so that every view of it is told apart; tile 0 carries a palette.
TileLayout patternTile(int k, std::int16_t width = 320, std::int16_t height = 200);
// The four pattern tiles as T1.dmp .. T4.dmp in directory.
void writePatternDataSet(const std::filesystem::path& directory, std::int16_t width = 320, std::int16_t height = 200);
// The value of mosaic pixel (mx, my) of the pattern tiles.
std::uint8_t patternPixel(int mx, int my, int tileWidth = 320, int tileHeight = 200);

// A palette block whose entry i is (i % 64, (i / 4) % 64, 63 - i % 64).
Bytes rampPalette();

// The SHA-256 of the bytes in small hexadecimal digits, as sidecars give it.
std::string sha256Hex(const Bytes& bytes);

// The names in a directory, hidden ones too.
std::set<std::string> namesIn(const std::filesystem::path& directory);

}  // namespace testing_support
