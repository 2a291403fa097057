#include "serve/served_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <span>

#include "common/safe_file.h"
#include "common/sha256.h"
#include "common/tool_error.h"
#include "serve/content_encoding.h"
#include "serve/server_log.h"

namespace serve {
namespace {

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The iterators read the buffer directly and leave the stream's flags alone, so this catches a
    // file that could not be opened; an empty file gives an empty string.
    if (!in.good() && !in.eof()) throw tool::InputError(file.string() + ": cannot be read");
    return bytes;
}

std::string sha256Of(const std::string& bytes) {
    return tool::sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Whether the file, its links followed, is a regular file inside the folder:
// a link that leads out of it is never served.
bool liesWithin(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(file, error);
    if (error || !std::filesystem::is_regular_file(resolved, error)) return false;
    const std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error) return false;
    // Compared component by component, so /srv/web2/a is not taken to lie within /srv/web, as a
    // comparison of the texts would have it.
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return rootEnd == root.end();
}

Representation representationOf(std::string bytes, const std::string& coding) {
    std::string etag = "\"" + sha256Of(bytes) + "\"";
    return {std::make_shared<const std::string>(std::move(bytes)), std::move(etag), coding};
}

}  // namespace

std::string contentTypeOf(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> types{
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},         {".json", "application/json; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
    };
    for (const auto& [extension, type] : types) {
        if (tool::hasExtension(file, extension)) return type;
    }
    return {};
}

std::string replayUrl(const study::Trial& trial) { return "/replay/" + std::to_string(trial.number) + ".TRJ"; }
std::string scriptUrl(const study::Trial& trial) { return "/script/" + std::to_string(trial.number) + ".txt"; }

ServedFiles::ServedFiles(const std::filesystem::path& webFolder, const study::Study& study, bool withScripts)
    : manifest_(tool::makeDriveManifest(study.dataFolder)) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(webFolder / "index.html", error)) {
        throw tool::InputError("no web build in " + webFolder.string() +
                               " (index.html is missing): build it with make web, or name it with --web DIR");
    }
    for (const char* folder : {"", "admin"}) {
        const std::string urlFolder = *folder ? "/" + std::string(folder) + "/" : "/";
        for (const auto& entry : std::filesystem::directory_iterator(webFolder / folder, error)) {
            const std::string type = contentTypeOf(entry.path());
            if (!type.empty() && liesWithin(entry.path(), webFolder)) {
                add(urlFolder + entry.path().filename().string(), readWhole(entry.path()), type);
            }
        }
    }
    files_["/"] = files_.at("/index.html");
    add("/data/manifest.json", manifest_.text, contentTypeOf("manifest.json"));
    for (const tool::ManifestFile& file : manifest_.files) {
        if (!liesWithin(file.hostPath, study.dataFolder)) {
            logLine(file.hostPath.string() + " leads out of the data folder and is not served");
            continue;
        }
        std::string bytes = readWhole(file.hostPath);
        if (sha256Of(bytes) != file.sha256) {
            throw tool::InputError(file.hostPath.string() + " changed while the server started; start it again");
        }
        add(dataPrefix + file.relativeName, std::move(bytes), "application/octet-stream");
    }
    for (const study::Trial& trial : study.trials) {
        if (trial.replay) add(replayUrl(trial), readWhole(*trial.replay), "application/octet-stream");
        if (withScripts && trial.script) add(scriptUrl(trial), readWhole(*trial.script), "text/plain; charset=utf-8");
    }
}

const Representation& ServedFile::chosenFor(std::string_view acceptEncoding) const {
    std::vector<std::string> available;
    for (const Representation& copy : encoded) available.push_back(copy.coding);
    const std::optional<std::string> coding = chooseCoding(acceptEncoding, available);
    for (const Representation& copy : encoded) {
        if (copy.coding == coding) return copy;
    }
    return identity;
}

void ServedFiles::add(const std::string& urlPath, std::string bytes, const std::string& contentType) {
    ServedFile file;
    file.contentType = contentType;
    for (const std::string& coding : contentCodings()) {
        if (std::optional<std::string> copy = encodedCopy(coding, bytes)) {
            file.encoded.push_back(representationOf(std::move(*copy), coding));
        }
    }
    file.identity = representationOf(std::move(bytes), "");
    files_[urlPath] = std::move(file);
}

const ServedFile* ServedFiles::find(const std::string& urlPath) const {
    // The pointer stays valid as long as this object, since only the constructor changes the map.
    const auto found = files_.find(urlPath);
    return found == files_.end() ? nullptr : &found->second;
}

}  // namespace serve
