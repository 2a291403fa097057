// The check of one data set against the viewer's rules, shared by
// `mosaic-tool check` and the study runner.
#include "common/data_set_check.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "common/file_handle.h"

namespace tool {
namespace {

// Serves two rules: files from the fifth on are listed without being opened, and a set with fewer
// files than this is a problem.
constexpr std::size_t tilesShown = 4;

}  // namespace

// Fills the report in one pass over the files. A file that cannot be opened gets its line and a
// problem, and the pass goes on, so one bad file does not hide what is wrong with the next.
DataSetReport inspectDataSet(const DataSet& set) {
    DataSetReport report;
    std::vector<std::string>& problems = report.problems;
    std::vector<std::string>& notes = report.notes;
    std::optional<TileContents>& first = report.firstTile;
    for (std::size_t k = 0; k < set.tileNames.size(); ++k) {
        const std::string& name = set.tileNames[k];
        std::ostringstream line;
        line << std::left << std::setw(12) << name;
        if (k >= tilesShown) {
            line << " not checked";
            report.tileLines.push_back(line.str());
            continue;
        }
        const FilePtr file(std::fopen(set.tilePaths[k].c_str(), "rb"));
        if (!file) {
            line << " cannot be read";
            report.tileLines.push_back(line.str());
            problems.push_back(name + ": cannot be read");
            continue;
        }
        const TileContents tile = readTile(file.get());
        line << ' ' << std::setw(11) << (tile.headerComplete() ? sizeText(tile) : "?")
             << (tile.hasPaletteBlock() ? (k == 0 ? " palette block" : " palette block (not used)")
                                        : " no palette block")
             << ", " << tile.fileSize << " bytes";
        report.tileLines.push_back(line.str());
        const std::string prefix = name + ": ";
        // These problems name no file themselves, so the DOS name goes in front of each.
        for (const std::string& problem : tileProblems(tile)) {
            problems.push_back(prefix + problem);
        }
        if (k == 0) {
            first = tile;
            if (!tile.hasPaletteBlock()) {
                notes.push_back(name + ": no palette block, so colours 32 to 255 stay the standard VGA ones");
            }
            // Only the palette bytes after the reserved ones are looked at. Taking the larger of
            // the two counts keeps the range valid when the palette stops within the reserved
            // bytes: both ends then meet and nothing is tested.
            const auto from = tile.palette.begin() + reservedPaletteBytes;
            const auto to = tile.palette.begin() +
                            static_cast<std::ptrdiff_t>(std::max<std::size_t>(tile.paletteBytes, reservedPaletteBytes));
            if (std::any_of(from, to, [](std::uint8_t v) { return v > 63; })) {
                problems.push_back(name + ": palette values above 63; the DAC keeps only their low 6 bits");
            }
        } else if (first && first->headerComplete() && tile.headerComplete() &&
                   (tile.width != first->width || tile.height != first->height)) {
            // Reached for k from 1 to 3, so the status named is 102 to 104. When the first file
            // could not be opened or its header is cut short, there is no size to compare with and
            // the test is skipped.
            problems.push_back(name + ": size " + sizeText(tile) + " differs from the first tile's " +
                               sizeText(*first) + "; the viewer ends with status " + std::to_string(101 + k));
        }
    }
    if (set.tileNames.size() < tilesShown) {
        problems.push_back("only " + std::to_string(set.tileNames.size()) +
                           " tile files, but the viewer's command line names four");
    }
    // These go to the notes and not to the problems, so skipped entries alone leave the set
    // usable.
    for (const LeftOut& skipped : set.skippedTiles) {
        notes.push_back(skipped.hostName + " is not a tile here: " + skipped.reason);
    }
    return report;
}

}  // namespace tool
