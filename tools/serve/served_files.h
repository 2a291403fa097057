// The files the server hands out, read once at start: the web build's page
// and programs, the admin's page (admin/ of the web build), the data folder's files with the manifest made from them,
// and the files the study's trials name (a replay's path, a script for tests). No
// other file of the host is ever served, and none is opened per request.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/drive_manifest.h"
#include "study_model/study_file.h"

namespace serve {

struct ServedFile {
    std::shared_ptr<const std::string> bytes;  // one copy, shared by every answer
    std::string contentType;
    std::string etag;  // a strong tag, the content's SHA-256 in quotes
};

// URL paths under which the data folder and the trials' files are served.
inline constexpr const char* dataPrefix = "/data/";
std::string replayUrl(const study::Trial& trial);
std::string scriptUrl(const study::Trial& trial);

class ServedFiles {
public:
    // Throws InputError when the web build lacks its page, or a file cannot
    // be read. The trials' scripts are served only withScripts.
    ServedFiles(const std::filesystem::path& webFolder, const study::Study& study, bool withScripts);

    // The file at a URL path ("/" is the page), or nullptr.
    const ServedFile* find(const std::string& urlPath) const;
    const tool::DriveManifest& manifest() const { return manifest_; }

private:
    void add(const std::string& urlPath, std::string bytes, const std::string& contentType);

    tool::DriveManifest manifest_;
    std::map<std::string, ServedFile> files_;
};

// The content type of a file by its extension; empty for one that is not served.
std::string contentTypeOf(const std::filesystem::path& file);

}  // namespace serve
