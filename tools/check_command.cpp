// mosaic-tool check: the data sets as the viewer numbers them, and every
// problem the viewer would meet in them.
#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <optional>

#include "commands.h"
#include "data_set_scan.h"
#include "file_handle.h"
#include "tile_files.h"

namespace tool {
namespace {

// Both the number of tile files opened and compared and the least a set must have to count as
// usable.
constexpr std::size_t tilesShown = 4;

// Prints one data set; returns whether the viewer can show it as listed.
bool reportSet(const DataSet& set) {
    std::cout << "set " << set.number << ": " << set.dosName << " (" << set.tileNames.size()
              << (set.tileNames.size() == 1 ? " tile file" : " tile files")
              << " in DOS order; the viewer shows the four named on its command line, checked here: the first "
                 "four)\n";
    // Problems make the set unusable; notes are only printed. Both wait until the table of tiles
    // is complete.
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    // Stays empty when the first file cannot be opened; the later tiles are then not compared for
    // size.
    std::optional<TileContents> first;
    for (std::size_t k = 0; k < set.tileNames.size(); ++k) {
        const std::string& name = set.tileNames[k];
        std::cout << "  " << std::left << std::setw(12) << name;
        // Further files are listed but never opened, so nothing in them can make the set fail.
        if (k >= tilesShown) {
            std::cout << " not checked\n";
            continue;
        }
        const FilePtr file(std::fopen(set.tilePaths[k].c_str(), "rb"));
        if (!file) {
            std::cout << " cannot be read\n";
            problems.push_back(name + ": cannot be read");
            continue;
        }
        const TileContents tile = readTile(file.get());
        // Without a complete header there is no size to show, hence the question mark. Only the
        // first tile's palette block counts, so one in a later tile is marked as not used.
        std::cout << ' ' << std::setw(11) << (tile.headerComplete() ? sizeText(tile) : "?")
                  << (tile.hasPaletteBlock() ? (k == 0 ? " palette block" : " palette block (not used)")
                                             : " no palette block")
                  << ", " << tile.fileSize << " bytes\n";
        for (const std::string& problem : tileProblems(tile)) {
            problems.push_back(name + ": " + problem);
        }
        if (k == 0) {
            first = tile;
            if (!tile.hasPaletteBlock()) {
                notes.push_back(name + ": no palette block, so colours 32 to 255 stay the standard VGA ones");
            }
            const auto from = tile.palette.begin() + reservedPaletteBytes;
            // When fewer palette bytes were read than are reserved, the maximum moves the end up
            // to the start: the range is empty and no value is tested. A value of 64 is reported
            // because its low 6 bits are 0.
            const auto to = tile.palette.begin() +
                            static_cast<std::ptrdiff_t>(std::max<std::size_t>(tile.paletteBytes, reservedPaletteBytes));
            if (std::any_of(from, to, [](std::uint8_t v) { return v > 63; })) {
                problems.push_back(name + ": palette values above 63; the DAC keeps only their low 6 bits");
            }
        } else if (first && first->headerComplete() && tile.headerComplete() &&
                   (tile.width != first->width || tile.height != first->height)) {
            // k is 1 to 3 here, so the status named is 102 for the second tile and 104 for the
            // fourth.
            problems.push_back(name + ": size " + sizeText(tile) + " differs from the first tile's " +
                               sizeText(*first) + "; the viewer ends with status " + std::to_string(101 + k));
        }
    }
    // Applies even if every file present is sound: a set of two tiles is reported as unusable.
    if (set.tileNames.size() < tilesShown) {
        problems.push_back("only " + std::to_string(set.tileNames.size()) +
                           " tile files, but the viewer's command line names four");
    }
    // Files passed over go to the notes, so they never change whether the set is usable.
    for (const LeftOut& skipped : set.skippedTiles) {
        notes.push_back(skipped.hostName + " is not a tile here: " + skipped.reason);
    }
    for (const std::string& note : notes) {
        std::cout << "  note: " << note << '\n';
    }
    for (const std::string& problem : problems) {
        std::cout << "  problem: " << problem << '\n';
    }
    // The command is offered only for a set without problems, notes or not.
    if (problems.empty()) {
        std::cout << "  show it: " << viewerCommand(set.number, set.tileNames) << '\n';
    }
    return problems.empty();
}

}  // namespace

// The status is 0 only when there is at least one set and every set is free of problems. Entries
// left out of the numbering are printed but do not affect it.
int runCheck(const CheckOptions& options) {
    const DataSetScan scan = scanDataSets(options.directory);
    std::cout << options.directory.string() << ": " << scan.sets.size()
              << (scan.sets.size() == 1 ? " data set" : " data sets") << ", numbered as the viewer numbers them\n";
    std::size_t usable = 0;
    for (const DataSet& set : scan.sets) {
        // reportSet prints the set as well as judging it, so it has to run for each one, even
        // after a failure.
        usable += reportSet(set) ? 1 : 0;
    }
    for (const LeftOut& entry : scan.leftOut) {
        std::cout << "left out: " << entry.hostName << ": " << entry.reason << '\n';
    }
    // Needs its own case: with no sets, 0 usable of 0 would pass the comparison below and return
    // success.
    if (scan.sets.empty()) {
        std::cout << "result: no data set, the viewer has nothing to show\n";
        return 1;
    }
    std::cout << "result: " << usable << " of " << scan.sets.size() << " data sets usable\n";
    return usable == scan.sets.size() ? 0 : 1;
}

}  // namespace tool
