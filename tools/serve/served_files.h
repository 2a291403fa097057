// The files the server hands out, read once at start: the web build's page
// and programs, the admin's page (admin/ of the web build), the data folder's files with the manifest made from them,
// and the files the study's trials name (a replay's path, a script for tests). No
// other file of the host is ever served, and none is opened per request.
// Each is kept as it is and compressed in every coding that saves enough.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/drive_manifest.h"
#include "study_model/study_file.h"

namespace serve {

// The file as it is or in one coding.
struct Representation {
    std::shared_ptr<const std::string> bytes;  // one copy, shared by every answer
    std::string etag;                          // a strong tag, these bytes' SHA-256 in quotes
    std::string coding;                        // "br", "gzip"; empty for the file as it is
};

struct ServedFile {
    Representation identity;
    std::vector<Representation> encoded;  // in contentCodings()' order
    std::string contentType;

    // The representation a request with this Accept-Encoding is answered with.
    const Representation& chosenFor(std::string_view acceptEncoding) const;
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
