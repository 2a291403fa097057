// mosaic-tool show: a data set's mosaic, or one tile, as the viewer shows it.
#include "commands.h"
#include "file_handle.h"
#include "mosaic_picture.h"

namespace tool {

// The error_code form of is_directory answers false instead of throwing when the path does not
// exist, so a missing source also takes the single-file branch. Tile names pick from a data set's
// tiles, so with a single file they are refused rather than ignored.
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

}  // namespace tool
