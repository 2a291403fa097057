#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "common/data_set_scan.h"
#include "common/quantise.h"
#include "common/scaling.h"
#include "common/size_text.h"
#include "common/staged_files.h"
#include "common/tile_files.h"
#include "common/viewer_command.h"
#include "emulated_pc/devices/dos_names.h"
#include "emulated_pc/devices/standard_vga_palette.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

struct PackOptions {
    std::filesystem::path picture;
    std::filesystem::path directory;
    std::string tileSize = "320x200";
    Fit fit = Fit::crop;
    Scaling scaling = Scaling::smooth;
    double maxMegapixels = defaultMaxMegapixels;
    std::string background;  // RRGGBB; empty for black
    bool dither = true;
    std::string name = "TILE";
    bool force = false;
};

// Entries below firstTileColour keep the standard VGA colours, so the picture gets what remains of
// the 256. The quantiser counts its colours from 0; runPack shifts them up by firstTileColour.
constexpr int tileColours = 256 - firstTileColour;

struct TileSize {
    int width;
    int height;
};

TileSize parseTileSize(const std::string& text) {
    const std::optional<SizeText> size = parseSizeText(text, {.capitalX = true});
    if (!size) {
        throw InputError("--tile-size " + text + ": expected WIDTHxHEIGHT, for example 320x200");
    }
    // The comparison with maxTileSide must come first: the casts to 16 bits would otherwise wrap,
    // turning a width of 65856 into 320.
    if (size->width > maxTileSide || size->height > maxTileSide ||
        !tileSizeUsable(static_cast<std::int16_t>(size->width), static_cast<std::int16_t>(size->height))) {
        throw InputError("--tile-size " + text + ": " + sizeProblem(size->width, size->height));
    }
    return {static_cast<int>(size->width), static_cast<int>(size->height)};
}

// Appends the digits 1 to 4 to the upper-cased prefix, so "tile" gives TILE1.DMP to TILE4.DMP. The
// order matters: runPack assigns the names to the quadrants by position.
std::vector<std::string> tileFileNames(const std::string& prefix) {
    std::vector<std::string> names;
    for (int k = 1; k <= 4; ++k) {
        names.push_back(pc::dosUpperCase(prefix) + std::to_string(k) + ".DMP");
    }
    // The names differ in one digit only, so testing the last one covers all four. Seven
    // characters and the digit fill the eight that DOS allows before the dot.
    if (prefix.find('.') != std::string::npos || !pc::fitsDos83(names.back())) {
        throw InputError("--name " + prefix + ": tile names such as " + names.back() +
                         " must fit DOS 8.3, so NAME is 1 to 7 letters, digits or !#$%&'()-@^_`{}~");
    }
    return names;
}

// Copies one quadrant, row by row, out of a mosaic stored as one byte per pixel. The mosaic must
// hold twice the tile's width and height, and column and row must be 0 or 1.
std::vector<std::uint8_t> tileOf(const std::vector<std::uint8_t>& mosaic, TileSize size, int column, int row) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(size.width) * size.height);
    const std::size_t stride = static_cast<std::size_t>(size.width) * 2;
    for (int y = 0; y < size.height; ++y) {
        // Skips the full mosaic rows above, then the tile to the left. For 320x200 tiles, the
        // first row of column 1, row 1 starts at 200 * 640 + 320 = 128320.
        const auto start =
            mosaic.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(row) * size.height + y) * stride +
                                                         column * size.width);
        pixels.insert(pixels.end(), start, start + size.width);
    }
    return pixels;
}

// Accepts six hexadecimal digits with or without a leading '#'; FF8000 gives 255, 128, 0. Empty
// text is refused here, so the caller passes it only when a background was given.
Rgb8 parseBackground(const std::string& text) {
    Rgb8 colour{0, 0, 0};
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    bool parsed = digits.size() == 6;
    for (std::size_t c = 0; parsed && c < 3; ++c) {
        const char* from = digits.data() + c * 2;
        // Parsing must stop exactly after two digits: "1G" stops after one and is refused. Two
        // hexadecimal digits cannot exceed 255, so a component always fits its byte.
        parsed = std::from_chars(from, from + 2, colour[c], 16).ptr == from + 2;
    }
    if (!parsed) {
        throw InputError("--background " + text + ": expected RRGGBB in hexadecimal, for example FFFFFF for white");
    }
    return colour;
}

// A directory whose subdirectories are data sets is where the viewer starts,
// not a data set: packing into it would hide them behind its tiles.
void refuseFolderOfDataSets(const std::filesystem::path& directory) {
    // With an error code, a missing directory answers false instead of throwing, so a directory
    // yet to be created passes.
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        return;
    }
    const DataSetScan scan = scanDataSets(directory);
    std::vector<std::string> names;
    for (const DataSet& set : scan.sets) {
        names.push_back(set.dosName);
    }
    // Entries the scan left out count as well, so a folder holding nothing but unlisted sets is
    // refused too.
    for (const LeftOut& entry : scan.leftOut) {
        names.push_back(entry.hostName);
    }
    if (names.empty()) {
        return;
    }
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
        list += (i > 0 ? ", " : "") + names[i];
    }
    throw InputError(directory.string() + ": already holds data sets (" + list + (names.size() > 3 ? ", ..." : "") +
                     "); pack writes one data set into a directory of its own (--force writes it anyway)");
}

// The data set's directory, absolute, and why the viewer would not list it
// (empty when it would); throws when that refuses it.
std::pair<std::filesystem::path, std::string> packTarget(const PackOptions& options) {
    std::filesystem::path directory = std::filesystem::absolute(options.directory).lexically_normal();
    if (directory.filename().empty()) {
        directory = directory.parent_path();
    }
    std::string problem = dataSetObstacle(directory);
    if (!problem.empty() && !options.force) {
        throw InputError(directory.string() + ": " + problem + " (--force writes it anyway)");
    }
    if (!options.force) {
        refuseFolderOfDataSets(directory);
    }
    return {directory, problem};
}

// The picture fitted to the mosaic's four tiles and reduced to the tiles'
// colours: the palette and the mosaic's pixels in it.
struct PackedMosaic {
    DacPalette palette{};
    std::vector<std::uint8_t> pixels;
};

PackedMosaic packPicture(const PackOptions& options, TileSize size) {
    PictureReading reading;
    reading.maxMegapixels = options.maxMegapixels;
    if (!options.background.empty()) {
        reading.background = parseBackground(options.background);
    }
    const DecodedPicture picture = readPicture(options.picture, reading);
    if (picture.transparencyFlattened && options.background.empty()) {
        std::cerr << "mosaic-tool: note: " << options.picture.string()
                  << " has transparent pixels, laid over black (--background RRGGBB picks the colour)\n";
    }
    const RgbImage mosaic = fitPicture(picture.image, size.width * 2, size.height * 2,
                                       Fitting{options.fit, options.scaling, reading.background});
    const QuantisedPicture quantised = quantise(mosaic, tileColours, options.dither);

    PackedMosaic packed;
    std::copy_n(pc::standardVgaPalette.begin(), firstTileColour * 3, packed.palette.begin());
    for (std::size_t i = 0; i < quantised.colours.size(); ++i) {
        std::copy_n(quantised.colours[i].begin(), 3, packed.palette.begin() + (firstTileColour + i) * 3);
    }
    packed.pixels.resize(quantised.indices.size());
    std::transform(quantised.indices.begin(), quantised.indices.end(), packed.pixels.begin(),
                   [](std::uint8_t index) { return static_cast<std::uint8_t>(firstTileColour + index); });
    return packed;
}

// The four tile files, put in place together; the palette goes into the first.
void writeTiles(const std::filesystem::path& directory, const std::vector<std::string>& names, TileSize size,
                const PackedMosaic& packed) {
    StagedDirectory files(directory);
    for (int k = 0; k < 4; ++k) {
        const TileImage tile{size.width, size.height, k == 0 ? &packed.palette : nullptr,
                             tileOf(packed.pixels, size, k % 2, k / 2)};
        files.add(names[k], encodeTile(tile));
    }
    files.commit();
    if (!files.leftBehind().empty()) {
        std::cerr << "mosaic-tool: note: the old data set was replaced, but what was written into it meanwhile "
                     "is in "
                  << files.leftBehind().string() << '\n';
    }
}

// The data set as the viewer's scan of its parent finds it, and the command
// that shows it; 1 when the viewer will not list it (0 with --force).
int reportPacked(const std::filesystem::path& directory, const std::vector<std::string>& names,
                 const std::string& problem, bool force) {
    const std::filesystem::path parent = directory.parent_path();
    const DataSetScan scan = scanDataSets(parent);
    const auto set = std::find_if(scan.sets.begin(), scan.sets.end(), [&](const DataSet& s) {
        std::error_code error;
        return std::filesystem::equivalent(s.directory, directory, error);
    });
    if (set == scan.sets.end()) {
        const auto leftOut = std::find_if(scan.leftOut.begin(), scan.leftOut.end(), [&](const LeftOut& entry) {
            return entry.hostName == directory.filename().string();
        });
        const std::string why = leftOut != scan.leftOut.end() ? leftOut->reason : problem;
        std::cerr << "mosaic-tool: " << directory.string() << " was written, but the viewer will not list it: " << why
                  << '\n';
        return force ? 0 : 1;
    }
    if (!std::equal(
            names.begin(), names.end(), set->tileNames.begin(),
            set->tileNames.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, set->tileNames.size())))) {
        std::cerr
            << "mosaic-tool: note: " << set->dosName
            << " holds other *.dmp files that come first in DOS order; `check` and `show` look at the first four\n";
    }
    std::cout << "cd " << shellQuoted(parent.string()) << " && " << viewerCommand(set->number, names) << '\n';
    return 0;
}

int runPack(const PackOptions& options) {
    const TileSize size = parseTileSize(options.tileSize);
    const std::vector<std::string> names = tileFileNames(options.name);
    const auto [directory, problem] = packTarget(options);
    writeTiles(directory, names, size, packPicture(options, size));
    return reportPacked(directory, names, problem, options.force);
}

}  // namespace

CommandRun addPackCommand(CLI::App& program) {
    auto options = std::make_shared<PackOptions>();
    CLI::App* command = program.add_subcommand(
        "pack",
        "Turn a PNG or JPEG picture into the four tile files of a data set in DIR and print the command "
        "that shows it");
    command->add_option("PICTURE", options->picture, "PNG or JPEG picture")->required();
    command->add_option("DIR", options->directory, "data-set directory, created if missing")->required();
    command->add_option("--tile-size", options->tileSize, "WIDTHxHEIGHT of one tile, at most 65535 pixels")
        ->capture_default_str();
    auto fit = std::make_shared<std::string>("crop");
    command
        ->add_option("--fit", *fit,
                     "crop: fill the mosaic and cut the rest; pad: whole picture with black bars; stretch: "
                     "ignore the aspect ratio")
        ->check(CLI::IsMember({"crop", "pad", "stretch"}))
        ->option_text("crop|pad|stretch (default crop)");
    auto scaling = std::make_shared<std::string>("smooth");
    command
        ->add_option("--scale", *scaling,
                     "smooth: average when reducing, interpolate when enlarging; nearest: every pixel takes the "
                     "nearest pixel of the picture, which keeps pixel art sharp")
        ->check(CLI::IsMember({"smooth", "nearest"}))
        ->option_text("smooth|nearest (default smooth)");
    command
        ->add_option("--background", options->background,
                     "colour that transparent parts of the picture, and the bars of --fit pad, are laid over")
        ->option_text("RRGGBB (default 000000)");
    command
        ->add_option("--max-megapixels", options->maxMegapixels,
                     "refuse pictures larger than this before decoding them, which could take all memory")
        ->check(CLI::Range(0.000001, 1e9))
        ->capture_default_str();
    command->add_flag_callback(
        "--no-dither", [options] { options->dither = false; }, "map each pixel to its nearest colour, no dithering");
    command->add_option("--name", options->name, "tile names are NAME1.DMP to NAME4.DMP (NAME up to 7 characters)")
        ->capture_default_str();
    command->add_flag("--force", options->force, "write even where the viewer will not see the data set");
    return [options, fit, scaling] {
        options->fit = *fit == "pad" ? Fit::pad : *fit == "stretch" ? Fit::stretch : Fit::crop;
        options->scaling = *scaling == "nearest" ? Scaling::nearest : Scaling::smooth;
        return runPack(*options);
    };
}

}  // namespace tool
