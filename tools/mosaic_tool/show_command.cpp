// mosaic-tool show: a data set's mosaic, or one tile, as the viewer shows it.
#include "common/file_handle.h"
#include "common/mosaic_picture.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

struct ShowOptions {
    std::filesystem::path source;
    std::filesystem::path output;
    std::vector<std::string> tiles;
};

int runShow(const ShowOptions& options) {
    std::error_code error;
    if (!std::filesystem::is_directory(options.source, error)) {
        if (!options.tiles.empty()) {
            throw InputError("--tiles needs a data-set directory, and " + options.source.string() + " is none");
        }
        const TileContents tile =
            loadTileAsViewer({options.source.string(), FilePtr(std::fopen(options.source.c_str(), "rb"))});
        writeIndexedPng(options.output, tile.width, tile.height, tile.pixels, viewerPalette(tile));
        return 0;
    }
    const MosaicPicture mosaic = loadMosaicPicture(options.source, options.tiles);
    writeIndexedPng(options.output, mosaic.width, mosaic.height, mosaic.indices, mosaic.palette);
    return 0;
}

}  // namespace

SubcommandRun addShowCommand(CLI::App& program) {
    auto options = std::make_shared<ShowOptions>();
    CLI::App* command = program.add_subcommand(
        "show", "Write the mosaic of a data set, or one tile, as an indexed PNG with the viewer's palette");
    command->add_option("SOURCE", options->source, "data-set directory or tile file")->required();
    command->add_option("OUT", options->output, "PNG file to write")->required();
    command
        ->add_option("--tiles", options->tiles,
                     "the four tile names as given to the viewer (default: the first "
                     "four *.dmp files in DOS order)")
        ->expected(4);
    return [options] { return runShow(*options); };
}

}  // namespace tool
