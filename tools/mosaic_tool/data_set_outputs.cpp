/*
 * Sorts usable recordings into one group per data set and works out the file name each group's
 * output gets. Grouping comes first: it refuses output names that several groups would share, and
 * drops groups whose name could not go into a path. The name expansion relies on that and does no
 * checking of its own.
 */
#include "mosaic_tool/data_set_outputs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string_view>

#include "common/tool_error.h"

namespace tool {
namespace {

constexpr std::string_view placeholder = "{data_set}";

bool holdsPlaceholder(const std::filesystem::path& name) {
    return name.string().find(placeholder) != std::string::npos;
}

// A name read from a sidecar goes into a path only when it cannot lead
// anywhere else: no separator, no "..", no hidden name.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name.front() != '.' &&
           std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.'; });
}

std::string listed(const std::map<std::optional<std::string>, std::vector<std::size_t>>& groups) {
    std::string names;
    for (const auto& [name, members] : groups) {
        names += (names.empty() ? "" : ", ") + name.value_or("(not known)");
    }
    return names;
}

}  // namespace

std::vector<DataSetGroup> groupByDataSet(const std::vector<ReadRecording>& recordings,
                                         const std::vector<std::filesystem::path>& outputs, bool& problems) {
    // The map gives the name order, with the unknown data set first because an empty optional
    // sorts before any value. Indices are added in ascending order, so a group's first member is
    // its earliest recording.
    std::map<std::optional<std::string>, std::vector<std::size_t>> groups;
    for (std::size_t index = 0; index < recordings.size(); ++index) {
        if (recordings[index].usable) groups[recordings[index].dataSet].push_back(index);
    }
    const bool named = std::any_of(outputs.begin(), outputs.end(), holdsPlaceholder);
    // Recordings without a known data set count as a group of their own, so EARTH plus one unknown
    // recording is already two.
    if (groups.size() > 1) {
        for (const std::filesystem::path& output : outputs) {
            if (holdsPlaceholder(output)) continue;
            throw InputError(output.string() + ": the recordings are of " + std::to_string(groups.size()) +
                             " data sets (" + listed(groups) + "); put " + std::string(placeholder) +
                             " in the name for one picture each; nothing written");
        }
    }
    std::vector<DataSetGroup> kept;
    for (auto& [name, members] : groups) {
        // Names are checked only when one will become part of a path; without a placeholder an odd
        // or unknown name is harmless and its group is kept.
        if (named && !(name && isPlainName(*name))) {
            const std::string why = name ? "its data set name \"" + *name + "\" cannot be part of a file name"
                                         : "no data set is known for it (a sidecar's data_set, or --data-set)";
            for (const std::size_t index : members) {
                std::fprintf(stderr, "mosaic-tool: %s: %s; left out\n", recordings[index].file.c_str(), why.c_str());
            }
            problems = true;
            continue;
        }
        kept.push_back({name, std::move(members)});
    }
    return kept;
}

std::filesystem::path outputFor(const std::filesystem::path& pattern, const DataSetGroup& group) {
    std::string name = pattern.string();
    if (!group.dataSet) return name;
    // The search resumes behind the inserted text, so a name is not scanned for placeholders
    // itself. "heat_{data_set}.png" with EARTH becomes "heat_EARTH.png", and the search goes on at
    // index 10.
    for (std::size_t at = name.find(placeholder); at != std::string::npos;
         at = name.find(placeholder, at + group.dataSet->size())) {
        name.replace(at, placeholder.size(), *group.dataSet);
    }
    return name;
}

}  // namespace tool
