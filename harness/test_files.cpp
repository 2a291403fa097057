#include "test_files.h"

#include <openssl/evp.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mosaic-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::makeDirectory(const std::string& relative) const {
    std::filesystem::create_directories(path_ / relative);
}

void TempDir::writeFile(const std::string& relative, const std::string& contents) const {
    const Bytes bytes(contents.begin(), contents.end());
    writeBytes(path_ / relative, bytes);
}

std::string TempDir::readFile(const std::string& relative) const {
    const Bytes bytes = readBytes(path_ / relative);
    return std::string(bytes.begin(), bytes.end());
}

Bytes readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

bool fileExists(const std::filesystem::path& file) { return std::filesystem::exists(file); }

void setDosAttributes(const std::filesystem::path& entry, std::uint8_t attributes) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", attributes);
    if (setxattr(entry.c_str(), "user.DOSATTRIB", text, std::char_traits<char>::length(text), 0) != 0) {
        throw std::runtime_error("setxattr failed on " + entry.string());
    }
}

Bytes rampPalette() {
    Bytes palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<std::uint8_t>(i % 64);
        palette[3 * i + 1] = static_cast<std::uint8_t>((i / 4) % 64);
        palette[3 * i + 2] = static_cast<std::uint8_t>(63 - i % 64);
    }
    return palette;
}

TileLayout plainTile(std::int16_t width, std::int16_t height, std::uint8_t fill, std::uint8_t paletteFlag) {
    TileLayout layout;
    layout.width = width;
    layout.height = height;
    layout.fillValue = fill;
    layout.paletteFlag = paletteFlag;
    return layout;
}

std::uint8_t patternPixel(int mx, int my, int tileWidth, int tileHeight) {
    const int k = (mx >= tileWidth ? 1 : 0) + (my >= tileHeight ? 2 : 0);
    return static_cast<std::uint8_t>(32 + ((mx % tileWidth) + 3 * (my % tileHeight) + 50 * k) % 200);
}

TileLayout patternTile(int k, std::int16_t width, std::int16_t height) {
    TileLayout layout;
    layout.width = width;
    layout.height = height;
    layout.paletteFlag = k == 0 ? 1 : 0;
    layout.pixels.resize(static_cast<std::size_t>(width * height));
    const int mosaicX = (k % 2) * width;
    const int mosaicY = (k / 2) * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            layout.pixels[static_cast<std::size_t>(y) * width + x] =
                patternPixel(mosaicX + x, mosaicY + y, width, height);
        }
    }
    return layout;
}

void writePatternDataSet(const std::filesystem::path& directory, std::int16_t width, std::int16_t height) {
    const TileLayout layouts[4] = {patternTile(0, width, height), patternTile(1, width, height),
                                   patternTile(2, width, height), patternTile(3, width, height)};
    writeDataSet(directory, layouts);
}

Bytes tileFileBytes(const TileLayout& layout) {
    const auto width = static_cast<std::uint16_t>(layout.width);
    const auto height = static_cast<std::uint16_t>(layout.height);
    Bytes bytes = {0,
                   layout.paletteFlag,
                   static_cast<std::uint8_t>(width & 0xFF),
                   static_cast<std::uint8_t>(width >> 8),
                   static_cast<std::uint8_t>(height & 0xFF),
                   static_cast<std::uint8_t>(height >> 8),
                   0,
                   0,
                   0,
                   0};
    if (layout.paletteFlag != 0) {
        const Bytes palette = layout.palette.empty() ? rampPalette() : layout.palette;
        bytes.insert(bytes.end(), palette.begin(), palette.end());
    }
    if (layout.pixels.empty()) {
        const long count = layout.width > 0 && layout.height > 0 ? long{layout.width} * layout.height : 0;
        bytes.insert(bytes.end(), static_cast<std::size_t>(count), layout.fillValue);
    } else {
        bytes.insert(bytes.end(), layout.pixels.begin(), layout.pixels.end());
    }
    return bytes;
}

void writeDataSet(const std::filesystem::path& directory, const TileLayout layouts[4]) {
    std::filesystem::create_directories(directory);
    for (int k = 0; k < 4; ++k) {
        writeBytes(directory / ("T" + std::to_string(k + 1) + ".dmp"), tileFileBytes(layouts[k]));
    }
}

void writeDataSet(const std::filesystem::path& directory, const TileLayout& layout) {
    TileLayout layouts[4] = {layout, layout, layout, layout};
    for (int k = 0; k < 4; ++k) {
        if (layouts[k].pixels.empty()) {
            layouts[k].fillValue = static_cast<std::uint8_t>(40 * (k + 1));
        }
        if (k > 0) {
            layouts[k].paletteFlag = 0;
        }
    }
    writeDataSet(directory, layouts);
}

std::set<std::string> namesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

std::string sha256Hex(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::ostringstream hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex << std::hex << (digest[i] >> 4) << (digest[i] & 15);
    }
    return hex.str();
}

}  // namespace testing_support
