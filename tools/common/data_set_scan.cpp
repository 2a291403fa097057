// The data sets of a host directory as the viewer finds and numbers them,
// through the emulated drive's own search.
#include "common/data_set_scan.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "base/tile_format.h"
#include "common/picture_files.h"
#include "emulated_pc/devices/dos_drive.h"
#include "platform/pc_services.h"

namespace tool {
namespace {

// Host names that the drive's case-insensitive tile search would match.
bool endsWithTileExtension(const std::string& name) {
    // sizeof counts the closing zero byte of the array, hence the minus one. The length test comes
    // first because a shorter name would make the start position of substr wrap around.
    const std::size_t length = sizeof tileExtension - 1;
    return name.size() >= length &&
           pc::dosUpperCase(name.substr(name.size() - length)) == pc::dosUpperCase(tileExtension);
}

// High digit first: the value 18 gives "12h".
std::string hexByte(std::uint8_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    return std::string{digits[value >> 4], digits[value & 15], 'h'};
}

std::string attributeWords(std::uint8_t attribute) {
    std::string words;
    // Set bits are joined in this order with commas. The directory bit has no word here, so
    // callers name it themselves, and a value with none of the four bits gives an empty text.
    for (const auto& [bit, word] :
         std::initializer_list<std::pair<std::uint8_t, const char*>>{{pcAttrReadOnly, "read-only"},
                                                                     {pcAttrHidden, "hidden"},
                                                                     {pcAttrSystem, "system"},
                                                                     {pcAttrArchive, "archive"}}) {
        if (attribute & bit) {
            words += words.empty() ? word : std::string(", ") + word;
        }
    }
    return words;
}

// A directory that cannot be opened gives an empty list, not an exception. The entries are sorted
// because directory_iterator promises no order, and the reports made from them should not change
// from run to run.
std::vector<std::filesystem::directory_entry> hostEntries(const std::filesystem::path& directory) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

// Leads from a name the drive's search delivers back to the host file behind it. Looking up a host
// name's upper-case form here also shows which of several entries with the same DOS name is on the
// drive.
std::map<std::string, std::string> hostNamesByDosName(const std::filesystem::path& directory,
                                                      const std::string& rootRealPath) {
    std::map<std::string, std::string> names;
    for (const auto& entry : pc::listDosEntries(directory.string(), rootRealPath)) {
        names[entry.dosName] = entry.hostName;
    }
    return names;
}

constexpr const char* notDos83 = "its name does not fit DOS 8.3, so the viewer cannot see it";

// Why a host entry never appears under its name on drive C:, or an empty text.
std::string invisibility(const std::string& hostName, const std::map<std::string, std::string>& visible) {
    // The three tests build on each other: only a name that fits 8.3 can be looked up by its DOS
    // form, and only a name found there can turn out to belong to another entry.
    if (!pc::fitsDos83(hostName)) {
        return notDos83;
    }
    const auto shown = visible.find(pc::dosUpperCase(hostName));
    if (shown == visible.end()) {
        return "the emulated drive does not show it (a link leading out of the drive, or not a file or directory)";
    }
    // With "a.dmp" and "A.DMP" side by side, both look up "A.DMP"; the one that the listing did
    // not choose ends here.
    if (shown->second != hostName) {
        return "\"" + shown->second + "\" has the same DOS name and is the one the viewer sees";
    }
    return {};
}

// The first reason found is the one reported. The last text is right only for a directory that
// passes both checks before it, so they must stay in front.
std::string whyNotADataSet(const std::filesystem::path& directory, const std::map<std::string, std::string>& visible) {
    if (std::string reason = invisibility(directory.filename().string(), visible); !reason.empty()) {
        return reason;
    }
    if (std::string reason = dataSetObstacle(directory); !reason.empty()) {
        return reason;
    }
    return std::string("none of its ") + tileSearchPattern + " entries is an ordinary file with a DOS name";
}

// The *.dmp search of the viewer in the host directory that drive's DOS
// path dosDirectory leads to ("C:\\" for the root, "C:\\NAME" below it).
void collectTiles(const pc::DosDrive& drive, const std::string& dosDirectory, DataSet& set) {
    // The root "C:\" already ends in a backslash and gets no second one, while "C:\NAME" becomes
    // "C:\NAME\" before the pattern is added. dosDirectory must not be empty, as back() needs a
    // character.
    const std::string pattern = dosDirectory + (dosDirectory.back() == '\\' ? "" : "\\") + tileSearchPattern;
    const auto visible = hostNamesByDosName(set.directory, drive.rootRealPath());
    // Attribute 0 asks DOS for ordinary files only, so directories, hidden and system entries are
    // left for the second loop to explain.
    for (const auto& found : drive.search(pattern, 0)) {
        set.tileNames.push_back(found.name);
        // Names and paths are pushed together, so one index fits both lists. at() throws if the
        // search delivers a name that the listing of the same directory lacks.
        set.tilePaths.push_back(set.directory / visible.at(found.name));
    }
    // The second pass goes over the host's own entries and gives a reason for each one with the
    // tile extension that the search did not deliver.
    for (const auto& entry : hostEntries(set.directory)) {
        const std::string name = entry.path().filename().string();
        if (!endsWithTileExtension(name)) {
            continue;
        }
        std::string reason = invisibility(name, visible);
        if (reason.empty()) {
            const std::string dosName = pc::dosUpperCase(name);
            // tileNames holds DOS names, so the host name is compared in its upper-case form.
            if (std::find(set.tileNames.begin(), set.tileNames.end(), dosName) != set.tileNames.end()) {
                continue;
            }
            // An entry that gets this far is on the drive under its own name and yet was not
            // found, which leaves its attributes as the cause.
            const std::uint8_t attribute = pc::readDosAttributes(entry.path().string(), entry.is_directory());
            reason = (attribute & pcAttrDirectory)
                         ? "a directory, not a tile file"
                         : "attribute " + hexByte(attribute) + " (" + attributeWords(attribute) +
                               "): the viewer's search passes over hidden and system files";
        }
        set.skippedTiles.push_back({name, reason});
    }
}

// Drive C: with directory as its root and the current directory.
pc::DosDrive driveAt(const std::filesystem::path& directory) {
    std::error_code error;
    // With an error code, is_directory answers false for a path that cannot be examined, so that
    // too ends in InputError.
    if (!std::filesystem::is_directory(directory, error)) {
        throw InputError(directory.string() + ": not a directory");
    }
    return pc::DosDrive(directory.string(), directory.string());
}

}  // namespace

// Works on host names alone, without a drive. The path should end in the directory's own name with
// its parent before it, since the siblings are listed from parent_path().
std::string dataSetObstacle(const std::filesystem::path& directory) {
    const std::string name = directory.filename().string();
    if (!pc::fitsDos83(name)) {
        return notDos83;
    }
    if (name.find('.') != std::string::npos) {
        return std::string("its name has an extension, and the viewer's search \"") + dataSetSearchPattern +
               "\" finds only names without one";
    }
    const std::string dosName = pc::dosUpperCase(name);
    for (const auto& entry : hostEntries(directory.parent_path())) {
        const std::string other = entry.path().filename().string();
        // A sibling file counts as much as a sibling directory, since both would claim the same
        // DOS name. The first test keeps the directory from clashing with itself.
        if (other != name && pc::dosUpperCase(other) == dosName) {
            return "\"" + other + "\" has the same DOS name, and the viewer sees only one of them";
        }
    }
    std::error_code error;
    // A path that is no directory is judged by its name alone and can still give the empty answer.
    if (std::filesystem::is_directory(directory, error)) {
        const std::uint8_t attribute = pc::readDosAttributes(directory.string(), true);
        // The whole byte is compared, not just the directory bit, so a directory that is also
        // read-only or archived is refused.
        if (attribute != dataSetAttribute) {
            return "attribute " + hexByte(attribute) + " (directory, " + attributeWords(attribute) +
                   "): only a plain directory (" + hexByte(dataSetAttribute) + ") is a data set";
        }
    }
    return {};
}

// Two passes: the drive's search finds and numbers the sets, then the host's directories are gone
// through for those with tiles that got no number.
DataSetScan scanDataSets(const std::filesystem::path& directory) {
    const pc::DosDrive drive = driveAt(directory);
    std::error_code error;
    const auto visible = hostNamesByDosName(directory, drive.rootRealPath());

    // The viewer's pattern: the current directory, a backslash and "*".
    const std::string setPrefix = drive.currentDirectoryText() + "\\";
    DataSetScan scan;
    for (const auto& found : drive.search(setPrefix + dataSetSearchPattern, pcAttrDirectory)) {
        // A DOS search with the directory attribute delivers ordinary files as well, so each
        // result still has to qualify.
        if (!isDataSetCandidate(found.attribute, found.name.c_str())) {
            continue;
        }
        DataSet set;
        set.dosName = found.name;
        // The host directory must be known before collectTiles runs, which lists it to match names
        // with files.
        set.directory = directory / visible.at(found.name);
        collectTiles(drive, setPrefix + found.name, set);
        if (!set.tileNames.empty()) {
            // The number is the count of sets kept so far, so it equals the index in scan.sets.
            // Directories without tiles use up no number: if the second of three has none, the
            // other two become 0 and 1.
            set.number = static_cast<int>(scan.sets.size());
            scan.sets.push_back(std::move(set));
        }
    }

    for (const auto& entry : hostEntries(directory)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory(error)) {
            continue;
        }
        const auto inside = hostEntries(entry.path());
        const bool holdsTiles = std::any_of(inside.begin(), inside.end(), [](const auto& e) {
            return endsWithTileExtension(e.path().filename().string());
        });
        // Both paths are the scanned directory joined with the entry's host name, so plain
        // equality recognises a numbered set.
        const bool numbered = std::any_of(scan.sets.begin(), scan.sets.end(),
                                          [&](const DataSet& set) { return set.directory == entry.path(); });
        if (holdsTiles && !numbered) {
            scan.leftOut.push_back({name, whyNotADataSet(entry.path(), visible)});
        }
    }
    return scan;
}

// Only the directory and the tile lists are filled; number stays 0 and dosName empty, as the
// directory is not seen from its parent here.
DataSet listTiles(const std::filesystem::path& directory) {
    const pc::DosDrive drive = driveAt(directory);
    DataSet set;
    set.directory = directory;
    collectTiles(drive, drive.currentDirectoryText(), set);
    return set;
}

}  // namespace tool

namespace tool {

// The caller owns the stream and has to close it. "A" is looked up as "A.dmp" in the root of a
// drive made for this one call.
std::FILE* openTileAsViewer(const std::filesystem::path& setDirectory, const std::string& name) {
    const pc::DosDrive drive(setDirectory.string(), setDirectory.string());
    std::string path = drive.currentDirectoryText() + "\\" + name;
    if (!hasTileExtension(path.c_str())) {
        path += tileExtension;
    }
    return drive.openFile(path, "rb");
}

}  // namespace tool
