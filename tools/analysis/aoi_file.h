// The areas-of-interest file: per data set, named rectangles, ellipses and
// polygons in mosaic pixels (TOML).
//
//   [[data_set.EARTH.area]]
//   name = "Europe"
//   rectangle = { x = 400, y = 100, width = 200, height = 150 }
//
//   [[data_set.EARTH.area]]
//   name = "Lake"
//   ellipse = { cx = 120, cy = 300, rx = 40, ry = 25 }
//
//   [[data_set.EARTH.area]]
//   name = "Island"
//   polygon = { points = [[10, 10], [60, 10], [35, 50]] }
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/aoi_shapes.h"
#include "analysis/recording.h"

namespace analysis {

// The state of a window centre inside none of the areas; no area takes it.
inline constexpr const char* outsideAreas = "outside";

struct Area {
    std::string name;
    Shape shape;
};

struct AreaFile {
    std::filesystem::path file;
    // By data-set name, each in the file's order.
    std::map<std::string, std::vector<Area>> dataSets;

    // The areas of the data set; nothing, and in missing why, when no data
    // set is known or the file has no areas for it.
    const std::vector<Area>* areasFor(const std::optional<std::string>& dataSet, std::string& missing) const;
};

// Throws tool::InputError naming the file, line and column of the first
// mistake: unknown keys, missing or repeated names, shapes without area.
AreaFile readAreaFile(const std::filesystem::path& file, std::uint64_t maxFileSize = tool::defaultMaxFileSize);

// The name of a data-set folder as the sidecars give it: its last component.
std::string dataSetFolderName(const std::filesystem::path& folder);
// The name of the data set a recording was made on: the folder it was read
// from (--data-set, or the sidecar's under --data-root), else the sidecar's.
std::optional<std::string> dataSetNameOf(const Recording& recording);

// The areas of the recording's data set; nothing when there are none, with
// a problem that says why and that the recording is skipped.
const std::vector<Area>* areasOfRecording(const AreaFile& areaFile, const Recording& recording,
                                          std::vector<Problem>& problems);

// The names of the areas that hold the point, in the file's order, joined by
// ";"; empty when none does.
std::string areasAt(const std::vector<Area>& areas, Point point);

}  // namespace analysis
