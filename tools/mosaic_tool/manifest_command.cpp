// mosaic-tool manifest: the list of a data folder's directories and files
// with their DOS attributes, for serving the folder to the browser build,
// whose drive has no directory listing or extended attributes of its own.
#include <filesystem>
#include <iostream>

#include "common/drive_manifest.h"
#include "common/safe_file.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

struct ManifestOptions {
    std::filesystem::path directory = ".";
};

int runManifest(const ManifestOptions& options) {
    const DriveManifest manifest = makeDriveManifest(options.directory);
    const std::filesystem::path written = std::filesystem::path(options.directory) / "manifest.json";
    writeFileSafely(written, manifest.text);
    std::cout << "wrote " << written.string() << ": " << manifest.directories
              << (manifest.directories == 1 ? " directory, " : " directories, ") << manifest.dataSets
              << (manifest.dataSets == 1 ? " data set\n" : " data sets\n");
    return 0;
}

}  // namespace

CommandRun addManifestCommand(CLI::App& program) {
    auto options = std::make_shared<ManifestOptions>();
    CLI::App* command = program.add_subcommand(
        "manifest", "Write DIR/manifest.json: the directories, files and DOS attributes of DIR, for the browser build");
    command->add_option("DIR", options->directory, "the data folder to serve")->capture_default_str();
    return [options] { return runManifest(*options); };
}

}  // namespace tool
