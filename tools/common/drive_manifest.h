// The list of a data folder's directories and files with their DOS
// attributes, sizes and SHA-256, which the browser build's drive takes in
// place of a directory listing and extended attributes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tool {

// A file the manifest lists, as the page fetches it: "DIR/NAME" below the
// data folder, and where it lies on the host.
struct ManifestFile {
    std::string relativeName;
    std::filesystem::path hostPath;
    std::string sha256;
};

struct DriveManifest {
    std::string text;  // the JSON document, "format": "mosaic-drive-1"
    std::vector<ManifestFile> files;
    int directories = 0;
    std::size_t dataSets = 0;
};

// The folder's directories as the emulated drive lists them, each with the
// data-set number the viewer gives it (or null) and its files. Throws
// InputError when the folder cannot be read.
DriveManifest makeDriveManifest(const std::filesystem::path& folder);

}  // namespace tool
