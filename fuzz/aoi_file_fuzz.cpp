// The areas file: read, or refused with InputError naming the file; every
// area read has a name of its own and an area above 0, and its overlap with
// any window lies between 0 and its area, the whole of it inside its bounds.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "analysis/aoi_file.h"
#include "common/tool_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzzing::scratchDirectory() / "areas.toml";
    fuzzing::writeFile(file, fuzzing::asText(data, size));
    analysis::AreaFile read;
    try {
        read = analysis::readAreaFile(file);
    } catch (const tool::InputError& error) {
        fuzzing::require(std::string(error.what()).rfind(file.string() + ":", 0) == 0, "a refusal names the file");
        return 0;
    }
    for (const auto& [dataSet, areas] : read.dataSets) {
        fuzzing::require(!areas.empty(), "a data set has an area");
        std::set<std::string> names;
        for (const analysis::Area& area : areas) {
            fuzzing::require(names.insert(area.name).second, "names are unique in a data set");
            fuzzing::require(area.name != analysis::outsideAreas && area.name.find(';') == std::string::npos,
                             "no name stands for the outside or joins two");
            const double whole = area.shape.area();
            fuzzing::require(whole > 0 && std::isfinite(whole), "an area has a finite size above 0");
            const analysis::Box bounds = area.shape.bounds();
            const double tolerance = 1e-9 * std::max(1.0, whole);
            fuzzing::require(std::abs(area.shape.overlap(bounds) - whole) <= tolerance, "its bounds hold all of it");
            const analysis::Box half{bounds.left, bounds.top, (bounds.left + bounds.right) / 2, bounds.bottom};
            const double part = area.shape.overlap(half);
            fuzzing::require(part >= 0 && part <= whole + tolerance, "a window holds no more than all of it");
        }
    }
    return 0;
}
