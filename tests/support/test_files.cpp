#include "test_files.h"

#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mosaic-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in the buffer it is given, so the name has to be in a
    // writable string, and path_ can be set only after the call.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal here and does not throw
    // filesystem_error, which would end the process if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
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
    // This also catches a failed open, since a stream that did not open stays in a failed state
    // through the write.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

bool fileExists(const std::filesystem::path& file) { return std::filesystem::exists(file); }

void setDosAttributes(const std::filesystem::path& entry, std::uint8_t attributes) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", attributes);
    // The value is stored as text without its ending null: attribute 0x22 becomes the four
    // characters "0x22". A byte never needs more than two digits, so text has room.
    if (setxattr(entry.c_str(), "user.DOSATTRIB", text, std::char_traits<char>::length(text), 0) != 0) {
        throw std::runtime_error("setxattr failed on " + entry.string());
    }
}

Bytes rampPalette() {
    Bytes palette(768);
    for (int i = 0; i < 256; ++i) {
        // The values stay within 0..63, the range of a VGA palette component. Entry 70 is (6, 17,
        // 57).
        palette[3 * i] = static_cast<std::uint8_t>(i % 64);
        palette[3 * i + 1] = static_cast<std::uint8_t>((i / 4) % 64);
        palette[3 * i + 2] = static_cast<std::uint8_t>(63 - i % 64);
    }
    return palette;
}

Bytes tileFileBytes(const TileSpec& spec) {
    const auto width = static_cast<std::uint16_t>(spec.width);
    const auto height = static_cast<std::uint16_t>(spec.height);
    Bytes bytes = {0, spec.paletteFlag, static_cast<std::uint8_t>(width & 0xFF), static_cast<std::uint8_t>(width >> 8),
                   static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8), 0, 0, 0, 0};
    if (spec.paletteFlag != 0) {
        const Bytes palette = spec.palette.empty() ? rampPalette() : spec.palette;
        bytes.insert(bytes.end(), palette.begin(), palette.end());
    }
    if (spec.pixels.empty()) {
        const long count = spec.width > 0 && spec.height > 0 ? long{spec.width} * spec.height : 0;
        bytes.insert(bytes.end(), static_cast<std::size_t>(count), spec.fillValue);
    } else {
        bytes.insert(bytes.end(), spec.pixels.begin(), spec.pixels.end());
    }
    return bytes;
}

void writeDataSet(const std::filesystem::path& directory, const TileSpec specs[4]) {
    std::filesystem::create_directories(directory);
    for (int k = 0; k < 4; ++k) {
        writeBytes(directory / ("T" + std::to_string(k + 1) + ".dmp"), tileFileBytes(specs[k]));
    }
}

void writeDataSet(const std::filesystem::path& directory, const TileSpec& spec) {
    TileSpec specs[4] = {spec, spec, spec, spec};
    for (int k = 0; k < 4; ++k) {
        if (specs[k].pixels.empty()) {
            specs[k].fillValue = static_cast<std::uint8_t>(40 * (k + 1));
        }
        if (k > 0) {
            specs[k].paletteFlag = 0;
        }
    }
    writeDataSet(directory, specs);
}

}  // namespace testing_support
