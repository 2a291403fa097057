// Finds, counts and selects the data sets of the current directory.
#include "driver/data_sets.h"

#include <cstring>

#include "base/diagnostics.h"
#include "base/path_text.h"
#include "base/tile_format.h"
#include "base/viewer_state.h"
#include "platform/pc_services.h"

namespace {

// Looks through the current directory for subdirectories that hold tile files and numbers them as
// the search yields them. One walk, scanDataSets, serves both finding and counting: a name buffer
// makes it stop at the wanted index, a null one lets it run to the end. selectDataSet then turns
// the number into the full path in viewer.dataDir. A number stays valid only while the directory's
// contents and search order stay the same.
constexpr int currentDirCapacity = 100;
constexpr int searchPatternCapacity = 82;
constexpr int tilePatternCapacity = 96;
// Room for an 8.3 name: 8 + 1 + 3 characters and the terminating zero.
constexpr int entryNameCapacity = 13;

// The pattern "<current directory>\*" that both scans search.
int buildSearchPattern(char* pattern) {
    char currentDir[currentDirCapacity];
    if (!pcGetCurrentDirectory(currentDir, currentDirCapacity)) {
        reportProblem("the current directory is longer than %d characters", currentDirCapacity - 1);
        return 0;
    }
    // Backslash, star and terminating zero take 3 of the 82 bytes, which leaves 79 for the
    // directory, the limit given in the message.
    if (!joinText(pattern, searchPatternCapacity, {currentDir, "\\", dataSetSearchPattern})) {
        reportProblem("the current directory %s is too long to search (%d characters at most)", currentDir,
                      searchPatternCapacity - 3);
        return 0;
    }
    return 1;
}

// Walks the data sets in search order. With a matching index the name is copied
// out and the walk stops; otherwise every data set is counted.
int scanDataSets(char* nameOut, std::int16_t index, std::int16_t* count) {
    char searchPattern[searchPatternCapacity];
    *count = 0;
    if (!buildSearchPattern(searchPattern)) {
        return 0;
    }
    PcFindData entry;
    for (int found = pcFindFirst(searchPattern, pcAttrDirectory, &entry); found; found = pcFindNext(&entry)) {
        // A search with the directory attribute returns ordinary files too, hence the filter.
        // dirHoldsTiles runs a nested search with its own PcFindData, because pcFindNext still
        // needs entry.
        if (!isDataSetCandidate(entry.attribute, entry.name) || !dirHoldsTiles(searchPattern, entry.name)) {
            continue;
        }
        // count is the number of data sets already passed, thus the index of this one. A negative
        // index matches nothing, and the walk ends with 0.
        if (nameOut != nullptr && *count == index) {
            std::memcpy(nameOut, entry.name, entryNameCapacity);
            return 1;
        }
        *count = static_cast<std::int16_t>(*count + 1);
    }
    return 0;
}

}  // namespace

int dirHoldsTiles(const char* searchPattern, const char* name) {
    char directory[tilePatternCapacity];
    // Cuts the star off but keeps the backslash: "C:\DATA\*" gives the 8 characters "C:\DATA\".
    // searchPattern must therefore end in dataSetSearchPattern.
    const std::size_t directoryLength = std::strlen(searchPattern) - (sizeof dataSetSearchPattern - 1);
    if (directoryLength >= sizeof directory) {
        return 0;
    }
    std::memcpy(directory, searchPattern, directoryLength);
    directory[directoryLength] = '\0';
    char tilePattern[tilePatternCapacity];
    if (!joinText(tilePattern, tilePatternCapacity, {directory, name, "\\", tileSearchPattern})) {
        reportProblem("directory %s%s is left out: its path is too long to search", directory, name);
        return 0;
    }
    PcFindData tile;
    // Attribute 0 leaves subdirectories out, and the first match settles the question.
    return pcFindFirst(tilePattern, 0, &tile);
}

int findDataSetDir(char* nameOut, std::int16_t index) {
    std::int16_t count = 0;
    return scanDataSets(nameOut, index, &count);
}

std::int16_t countDataSetDirs() {
    std::int16_t count = 0;
    // The result is 0 for every counting walk, so only count matters; it is also 0 when the search
    // pattern cannot be built.
    scanDataSets(nullptr, 0, &count);
    return count;
}

int selectDataSet(std::int16_t index) {
    char name[entryNameCapacity];
    if (!findDataSetDir(name, index)) {
        reportProblem("no data set has number %d", index);
        return 0;
    }
    char currentDir[currentDirCapacity];
    // The path is joined in a local buffer of the same size, so a failure leaves viewer.dataDir as
    // it was.
    char dataDir[sizeof viewer.dataDir];
    if (!pcGetCurrentDirectory(currentDir, currentDirCapacity) ||
        !joinText(dataDir, sizeof dataDir, {currentDir, "\\", name})) {
        reportProblem("the path of data set %s does not fit in %zu characters", name, sizeof dataDir - 1);
        return 0;
    }
    std::memcpy(viewer.dataDir, dataDir, sizeof dataDir);
    return 1;
}
