#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/data_set_scan.h"
#include "common/tile_files.h"

namespace tool {

// What the viewer would meet in one data set shown with its first four tile
// files: a line per tile file, notes on what it passes over silently, and
// the problems that keep the set from being shown as listed.
struct DataSetReport {
    std::vector<std::string> tileLines;  // one per tile file, its DOS name first
    std::vector<std::string> notes;
    std::vector<std::string> problems;
    std::optional<TileContents> firstTile;  // when the first tile could be read

    bool usable() const { return problems.empty(); }
};

DataSetReport inspectDataSet(const DataSet& set);

}  // namespace tool
