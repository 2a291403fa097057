/*
 * Writes a data folder's manifest as JSON text and collects the listed files for the caller. The
 * scan runs first, because it refuses a folder that is no directory and supplies the data-set
 * numbers. The drive's listing is then followed two levels down, directories and the files in
 * them. Each file goes into the text and into the file list in the same step with one digest, so
 * the two agree.
 */
#include "common/drive_manifest.h"

#include <cstdio>

#include "common/data_set_scan.h"
#include "common/sha256.h"
#include "common/text_formats.h"
#include "emulated_pc/devices/dos_drive.h"

namespace tool {
namespace {

// The attribute byte in the drive's own text form, "0x10".
std::string attributeText(const std::filesystem::path& path, bool isDirectory) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", pc::readDosAttributes(path.string(), isDirectory));
    return text;
}

}  // namespace

// A directory to a line, and each of its files on a line of its own.
DriveManifest makeDriveManifest(const std::filesystem::path& folder) {
    const DataSetScan scan = scanDataSets(folder);
    // The resolved path serves as the drive's root in both listings, also when the folder was
    // given through a link.
    const std::string root = std::filesystem::canonical(folder).string();
    DriveManifest manifest;
    manifest.dataSets = scan.sets.size();
    std::string& text = manifest.text;
    text = "{\n  \"format\": \"mosaic-drive-1\",\n  \"directories\": [";
    const char* directorySeparator = "\n";
    for (const pc::DosEntry& directory : pc::listDosEntries(root, root)) {
        if (!directory.isDirectory) continue;
        const std::filesystem::path directoryPath = std::filesystem::path(root) / directory.hostName;
        Json entry = {
            {"name", directory.hostName}, {"attributes", attributeText(directoryPath, true)}, {"data_set", nullptr}};
        // DOS names are the common key of the listing and the scan. A directory that matches no
        // set keeps the null.
        for (const DataSet& set : scan.sets) {
            if (set.dosName == directory.dosName) entry["data_set"] = set.number;
        }
        // The separator is a bare line break before the first entry and a comma with a line break
        // afterwards, so no comma trails the last one, which JSON would not allow.
        text += directorySeparator + std::string("    {") + jsonMembers(entry) + ", \"files\": [";
        const char* fileSeparator = "\n";
        for (const pc::DosEntry& file : pc::listDosEntries(directoryPath.string(), root)) {
            // Directories below the first level are left out, so relativeName has exactly one
            // slash.
            if (file.isDirectory) continue;
            const std::filesystem::path filePath = directoryPath / file.hostName;
            const std::string digest = sha256OfFile(filePath);
            text += fileSeparator + std::string("      ") +
                    jsonOnOneLine(Json{{"name", file.hostName},
                                       {"attributes", attributeText(filePath, false)},
                                       {"size", std::filesystem::file_size(filePath)},
                                       {"sha256", digest}});
            manifest.files.push_back({directory.hostName + "/" + file.hostName, filePath, digest});
            fileSeparator = ",\n";
        }
        text += "]}";
        directorySeparator = ",\n";
        ++manifest.directories;
    }
    text += "\n  ]\n}\n";
    return manifest;
}

}  // namespace tool
