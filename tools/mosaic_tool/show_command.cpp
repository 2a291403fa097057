// mosaic-tool show: a data set's mosaic, or one tile, as the viewer shows it.
#include "analysis/aoi_outlines.h"
#include "common/file_handle.h"
#include "common/mosaic_picture.h"
#include "common/safe_file.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

// CLI11 fills these fields while it parses the command line, and runShow reads them afterwards.
// tiles holds either no names or exactly four, and an unset aois selects the indexed output.
struct ShowOptions {
    std::filesystem::path source;
    std::filesystem::path output;
    std::vector<std::string> tiles;
    std::optional<std::filesystem::path> aois;
};

// The mosaic in its colours with the outlines and names of its areas.
void showWithAreas(const MosaicPicture& mosaic, const std::filesystem::path& source, const std::filesystem::path& aois,
                   const std::filesystem::path& output) {
    // This check comes before anything is read, so an OUT that names the areas file is refused
    // before writePng could replace it.
    refuseOutputOverInputs(output, {aois});
    const analysis::AreaFile areaFile = analysis::readAreaFile(aois);
    std::string missing;
    // A null result means the file has no areas for this data set; missing then holds the reason,
    // which becomes the start of the error.
    const std::vector<analysis::Area>* areas = areaFile.areasFor(analysis::dataSetFolderName(source), missing);
    if (areas == nullptr) throw InputError(missing + "; nothing written");
    const analysis::Box whole{0.0, 0.0, static_cast<double>(mosaic.width), static_cast<double>(mosaic.height)};
    for (const analysis::Area& area : *areas) {
        // An area without any overlap with the mosaic only earns a warning. It stays in the list
        // and the picture is still written.
        if (area.shape.overlap(whole) <= 0.0) {
            std::fprintf(stderr, "mosaic-tool: the area \"%s\" lies outside the %dx%d mosaic\n", area.name.c_str(),
                         mosaic.width, mosaic.height);
        }
    }
    analysis::Canvas canvas(mosaic.width, mosaic.height, {0, 0, 0});
    // The mosaic goes down first, because the outlines are drawn over it on the same canvas.
    canvas.drawMosaic(mosaic, 0, 0, 1);
    analysis::drawAreaOutlines(canvas, *areas, mosaic.width, mosaic.height, 1);
    canvas.writePng(output);
}

int runShow(const ShowOptions& options) {
    const std::filesystem::path& output = options.output;
    std::error_code error;
    // With an error_code this returns false for a path that does not exist instead of throwing, so
    // such a SOURCE takes the single-tile branch.
    if (!std::filesystem::is_directory(options.source, error)) {
        if (!options.tiles.empty() || options.aois) {
            // When both options are given, the message names --aois alone.
            throw InputError(std::string(options.aois ? "--aois" : "--tiles") + " needs a data-set directory, and " +
                             options.source.string() + " is none");
        }
        const TileContents tile =
            loadTileAsViewer({options.source.string(), FilePtr(std::fopen(options.source.c_str(), "rb"))});
        writeIndexedPng(output, tile.width, tile.height, tile.pixels, viewerPalette(tile));
        return 0;
    }
    const MosaicPicture mosaic = loadMosaicPicture(options.source, options.tiles);
    if (options.aois) {
        showWithAreas(mosaic, options.source, *options.aois, output);
        return 0;
    }
    writeIndexedPng(output, mosaic.width, mosaic.height, mosaic.indices, mosaic.palette);
    return 0;
}

}  // namespace

CommandRun addShowCommand(CLI::App& program) {
    auto options = std::make_shared<ShowOptions>();
    CLI::App* command = program.add_subcommand(
        "show",
        "Write the mosaic of a data set, or one tile, as an indexed PNG with the viewer's palette; with --aois, "
        "the mosaic in RGB with the outlines and names of its areas of interest");
    command->add_option("SOURCE", options->source, "data-set directory or tile file")->required();
    command->add_option("OUT", options->output, "PNG file to write")->required();
    command->add_option("--aois", options->aois, "areas of interest (TOML) whose outlines to draw over the mosaic");
    command
        ->add_option("--tiles", options->tiles,
                     "the four tile names as given to the viewer (default: the first "
                     "four *.dmp files in DOS order)")
        ->expected(4);
    return [options] { return runShow(*options); };
}

}  // namespace tool
