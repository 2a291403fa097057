#include "serve/export_zip.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "serve/export_tree.h"

namespace serve {
namespace {

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool isDeviceName(const std::string& part) {
    static const std::set<std::string> devices{"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                               "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                               "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    return devices.contains(upperCase(part.substr(0, part.find('.'))));
}

std::filesystem::path scratchFolder() {
    const char* given = std::getenv("TMPDIR");
    const std::filesystem::path base = given && *given ? given : "/tmp";
    std::string pattern = (base / "mosaic-export-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the export in " + base.string());
    return pattern;
}

void addToZip(zip_t* archive, const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = windowsSafePath(std::filesystem::relative(entry.path(), root).generic_string());
        if (entry.is_directory()) {
            zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            throw std::runtime_error("cannot add " + name + " to the zip: " + zip_strerror(archive));
        }
    }
}

void writeZip(const std::filesystem::path& tree, const std::filesystem::path& zipFile) {
    int error = 0;
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) throw std::runtime_error("cannot create the zip");
    try {
        addToZip(archive, tree);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write the zip");
}

}  // namespace

std::string windowsSafePath(const std::string& path) {
    std::string safe;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        std::string part = path.substr(at, end - at);
        if (!part.empty() && (isDeviceName(part) || part.back() == '.' || part.back() == ' ')) part += '~';
        safe += part;
        if (end < path.size()) safe += '/';
        at = end + 1;
    }
    return safe;
}

std::shared_ptr<OpenFile> exportZipFile(ResultStore& store) {
    const std::filesystem::path scratch = scratchFolder();
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    } cleanup{scratch};
    writeExportTree(store, scratch / "results", false);
    writeZip(scratch / "results", scratch / "results.zip");
    const int descriptor = ::open((scratch / "results.zip").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw std::runtime_error("cannot read the zip back");
    return std::make_shared<OpenFile>(descriptor);
}

}  // namespace serve
