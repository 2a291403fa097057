// mosaic-tool manifest: the list of a data folder's directories and files
// with their DOS attributes, for serving the folder to the browser build,
// whose drive has no directory listing or extended attributes of its own.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/data_set_scan.h"
#include "common/safe_file.h"
#include "common/text_formats.h"
#include "emulated_pc/devices/dos_drive.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

struct ManifestOptions {
    std::filesystem::path directory = ".";
};

// The attribute byte in the drive's own text form, "0x10".
std::string attributeText(const std::filesystem::path& path, bool isDirectory) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", pc::readDosAttributes(path.string(), isDirectory));
    return text;
}

// A directory to a line, and each of its files on a line of its own.
int runManifest(const ManifestOptions& options) {
    const DataSetScan scan = scanDataSets(options.directory);
    const std::string root = std::filesystem::canonical(options.directory).string();
    std::string text = "{\n  \"format\": \"mosaic-drive-1\",\n  \"directories\": [";
    const char* directorySeparator = "\n";
    int directories = 0;
    for (const pc::DosEntry& directory : pc::listDosEntries(root, root)) {
        if (!directory.isDirectory) continue;
        const std::filesystem::path directoryPath = std::filesystem::path(root) / directory.hostName;
        Json entry = {
            {"name", directory.hostName}, {"attributes", attributeText(directoryPath, true)}, {"data_set", nullptr}};
        for (const DataSet& set : scan.sets) {
            if (set.dosName == directory.dosName) entry["data_set"] = set.number;
        }
        text += directorySeparator + std::string("    {") + jsonMembers(entry) + ", \"files\": [";
        const char* fileSeparator = "\n";
        for (const pc::DosEntry& file : pc::listDosEntries(directoryPath.string(), root)) {
            if (file.isDirectory) continue;
            const std::filesystem::path filePath = directoryPath / file.hostName;
            text += fileSeparator + std::string("      ") +
                    jsonOnOneLine(Json{{"name", file.hostName},
                                       {"attributes", attributeText(filePath, false)},
                                       {"size", std::filesystem::file_size(filePath)}});
            fileSeparator = ",\n";
        }
        text += "]}";
        directorySeparator = ",\n";
        ++directories;
    }
    text += "\n  ]\n}\n";
    writeFileSafely(std::filesystem::path(options.directory) / "manifest.json", text);
    std::cout << "wrote " << (std::filesystem::path(options.directory) / "manifest.json").string() << ": "
              << directories << (directories == 1 ? " directory, " : " directories, ") << scan.sets.size()
              << (scan.sets.size() == 1 ? " data set\n" : " data sets\n");
    return 0;
}

}  // namespace

SubcommandRun addManifestCommand(CLI::App& program) {
    auto options = std::make_shared<ManifestOptions>();
    CLI::App* command = program.add_subcommand(
        "manifest", "Write DIR/manifest.json: the directories, files and DOS attributes of DIR, for the browser build");
    command->add_option("DIR", options->directory, "the data folder to serve")->capture_default_str();
    return [options] { return runManifest(*options); };
}

}  // namespace tool
