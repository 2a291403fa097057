// Writes a demo data set: a 640 x 400 picture of coloured rings over a grid,
// as four 320 x 200 tile files TILE1.DMP .. TILE4.DMP, the first with a palette.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/tile_files.h"

namespace {

constexpr int tileWidth = 320;
constexpr int tileHeight = 200;
// The ring colours run from 32 to 32 + 224 - 1 = 255, the end of the palette. pixelAt and palette
// both rely on this range.
constexpr int firstColour = 32;
constexpr int colourCount = 224;

// Goes once round the hue circle, with green and blue a third of a turn to either side of red.
// Components stay between 1 and 63, within the VGA DAC's six bits: entry 32 is (63, 16, 16).
// Entries below 32 stay 0.
tool::DacPalette palette() {
    tool::DacPalette entries{};
    for (int i = 0; i < colourCount; ++i) {
        const double hue = 6.283185307179586 * i / colourCount;
        const int index = firstColour + i;
        entries[3 * index] = static_cast<std::uint8_t>(32 + 31 * std::cos(hue));
        entries[3 * index + 1] = static_cast<std::uint8_t>(32 + 31 * std::cos(hue - 2.094));
        entries[3 * index + 2] = static_cast<std::uint8_t>(32 + 31 * std::cos(hue + 2.094));
    }
    return entries;
}

// Takes coordinates in the whole picture, so rings and grid run on across tile borders.
std::uint8_t pixelAt(int x, int y) {
    if (x % 80 == 0 || y % 80 == 0) {
        return 15;  // white grid lines every 80 pixels
    }
    const double dx = x - 320.0;
    const double dy = y - 200.0;
    // The colour moves on by one for every 3 pixels from the centre, and the sine bends the rings
    // into three lobes. At (350, 200) the distance is 30 and the sine 0, so ring is 10 and the
    // colour 42.
    const int ring = static_cast<int>(std::sqrt(dx * dx + dy * dy) / 3.0 + 12.0 * std::sin(3.0 * std::atan2(dy, dx)));
    // Near the centre the sine can make ring negative, and % keeps the sign in C++. Adding 224
    // before the second % mends that: -5 becomes 219, colour 251.
    return static_cast<std::uint8_t>(firstColour + ((ring % colourCount) + colourCount) % colourCount);
}

// A null entries makes a tile without a palette. If the file cannot be opened, the stream is
// already in a failed state, the write does nothing and the result is false.
bool writeTile(const std::filesystem::path& file, int column, int row, const tool::DacPalette* entries) {
    tool::TileImage tile;
    tile.width = tileWidth;
    tile.height = tileHeight;
    tile.palette = entries;
    for (int y = 0; y < tileHeight; ++y) {
        for (int x = 0; x < tileWidth; ++x) {
            tile.pixels.push_back(pixelAt(column * tileWidth + x, row * tileHeight + y));
        }
    }
    const std::vector<std::uint8_t> bytes = tool::encodeTile(tile);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

constexpr const char* usage = "usage: generate-demo-set DIRECTORY\n";

constexpr const char* help =
    "Writes the demo data set into DIRECTORY, which is created if missing: a 640 x 400 picture of\n"
    "coloured rings over a grid as four 320 x 200 tile files, TILE1.DMP to TILE4.DMP.\n"
    "  -h, --help  print this and write nothing\n"
    "  --          what follows is DIRECTORY, even when it begins with -\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> directories;
    bool optionsEnded = false;
    for (int k = 1; k < argc; ++k) {
        const std::string argument = argv[k];
        // A lone - and an empty argument count as directories, not as options.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            directories.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            std::printf("%s%s", usage, help);
            return 0;
        } else {
            std::fprintf(stderr, "generate-demo-set: unknown option %s\n%s", argument.c_str(), usage);
            return 2;
        }
    }
    if (directories.size() != 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::filesystem::path directory = directories.front();
    // The error is not looked at here: if the directory could not be made, writing the first tile
    // fails and reports its path.
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const tool::DacPalette entries = palette();
    for (int k = 0; k < 4; ++k) {
        const auto file = directory / ("TILE" + std::to_string(k + 1) + ".DMP");
        // Tiles go left to right, then down: k = 2 is column 0, row 1, so TILE3 is the lower left
        // one.
        if (!writeTile(file, k % 2, k / 2, k == 0 ? &entries : nullptr)) {
            std::fprintf(stderr, "generate-demo-set: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
