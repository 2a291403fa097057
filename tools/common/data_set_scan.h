#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tool {

// A host entry the viewer passes over, and why.
struct LeftOut {
    std::string hostName;
    std::string reason;
};

struct DataSet {
    int number = 0;
    std::string dosName;
    std::filesystem::path directory;  // on the host
    // The tile files the viewer's *.dmp search delivers, in its order.
    std::vector<std::string> tileNames;  // DOS names
    std::vector<std::filesystem::path> tilePaths;
    std::vector<LeftOut> skippedTiles;  // *.dmp entries that search passes over
};

struct DataSetScan {
    std::vector<DataSet> sets;
    // Directories holding *.dmp entries that are not numbered.
    std::vector<LeftOut> leftOut;
};

// The data sets of a directory as the viewer numbers them when started there
// with the directory as drive C:. Throws InputError when it is no directory.
DataSetScan scanDataSets(const std::filesystem::path& directory);

// The ordinary *.dmp files of one directory in the viewer's search order, the
// directory being drive C: itself, with those the search passes over.
DataSet listTiles(const std::filesystem::path& directory);

// What in its name or DOS attributes keeps a directory from being a data set
// of its parent; empty when nothing does.
std::string dataSetObstacle(const std::filesystem::path& directory);

}  // namespace tool

namespace tool {

// Opens a tile the way the viewer opens a name from its command line in the
// data-set directory: ".dmp" appended unless the name ends in exactly that,
// then looked up on drive C:. nullptr when the viewer would not find it.
std::FILE* openTileAsViewer(const std::filesystem::path& setDirectory, const std::string& name);

}  // namespace tool
