// Pictures drawn one per data set: a heatmap or path of EARTH's recordings
// is never drawn over NIGHT's mosaic. The output name takes the data set's
// name where it holds "{data_set}".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tool {

// A recording read, as the grouping sees it.
struct ReadRecording {
    std::filesystem::path file;
    bool usable = false;                 // only usable recordings are grouped
    std::optional<std::string> dataSet;  // analysis::dataSetNameOf
};

struct DataSetGroup {
    std::optional<std::string> dataSet;  // nothing when the recordings do not say
    std::vector<std::size_t> members;    // places among the recordings
};

// The usable recordings by data set, in the order of the names. Throws
// InputError naming the data sets when there is more than one and an output
// name lacks "{data_set}". When one holds it, a recording whose data set is
// not known, or whose name is no plain file name (letters, digits, "_", "-"
// and inner dots), is reported on standard error, sets problems and is left
// out.
std::vector<DataSetGroup> groupByDataSet(const std::vector<ReadRecording>& recordings,
                                         const std::vector<std::filesystem::path>& outputs, bool& problems);

// The output name for the group: "{data_set}" replaced by its name.
std::filesystem::path outputFor(const std::filesystem::path& pattern, const DataSetGroup& group);

}  // namespace tool
