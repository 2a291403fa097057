#include "serve/export_zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "serve/export_tree.h"
#include "serve/scratch_folder.h"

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

// Every written file, into a zip that libarchive streams into the sink:
// entries carry their sizes after their data, so nothing is ever sought back.
class ZipStream {
public:
    ZipStream(BodySink& sink, std::filesystem::path root)
        : archive_(archive_write_new()), sink_(sink), root_(std::move(root)) {
        if (!archive_ || archive_write_set_format_zip(archive_) != ARCHIVE_OK ||
            archive_write_set_options(archive_, "zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
            archive_write_set_bytes_in_last_block(archive_, 1) != ARCHIVE_OK ||
            archive_write_open2(archive_, this, nullptr, &ZipStream::pass, nullptr, nullptr) != ARCHIVE_OK) {
            fail("cannot start the zip");
        }
    }
    // Unfinished, nothing more is written: the client is gone, or the
    // answer is cut off.
    ~ZipStream() {
        if (!finished_) archive_write_fail(archive_);
        archive_write_free(archive_);
    }
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    void add(const std::filesystem::path& file) {
        const std::filesystem::path relative = std::filesystem::relative(file, root_);
        if (relative.has_parent_path()) addFolder(relative.parent_path());
        const std::uintmax_t size = std::filesystem::file_size(file);
        const std::string name = windowsSafePath(relative.generic_string());
        putHeader(name, AE_IFREG, static_cast<la_int64_t>(size));
        std::ifstream in(file, std::ios::binary);
        std::array<char, 64 * 1024> bytes{};
        while (in) {
            in.read(bytes.data(), bytes.size());
            const std::streamsize got = in.gcount();
            if (got > 0 && archive_write_data(archive_, bytes.data(), static_cast<std::size_t>(got)) != got) {
                fail("cannot zip " + name);
            }
        }
        if (!in.eof()) fail("cannot read " + file.string());
    }

    void finish() {
        if (archive_write_close(archive_) != ARCHIVE_OK) fail("cannot end the zip");
        finished_ = true;
    }

private:
    static la_ssize_t pass(archive* archive, void* self, const void* bytes, std::size_t count) {
        try {
            static_cast<ZipStream*>(self)->sink_.write(static_cast<const char*>(bytes), count);
            return static_cast<la_ssize_t>(count);
        } catch (const std::exception& problem) {
            archive_set_error(archive, EPIPE, "%s", problem.what());
            return -1;
        }
    }

    void addFolder(const std::filesystem::path& folder) {
        if (!folders_.insert(folder).second) return;
        if (folder.has_parent_path()) addFolder(folder.parent_path());
        putHeader(windowsSafePath(folder.generic_string()) + "/", AE_IFDIR, 0);
    }

    void putHeader(const std::string& name, unsigned type, la_int64_t size) {
        const std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), type == AE_IFDIR ? 0755 : 0644);
        archive_entry_set_size(entry.get(), size);
        archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
        if (archive_write_header(archive_, entry.get()) != ARCHIVE_OK) fail("cannot add " + name + " to the zip");
    }

    [[noreturn]] void fail(const std::string& what) const {
        const char* why = archive_ ? archive_error_string(archive_) : nullptr;
        throw std::runtime_error(what + (why ? std::string(": ") + why : std::string()));
    }

    archive* archive_;
    BodySink& sink_;
    std::filesystem::path root_;
    std::set<std::filesystem::path> folders_;
    bool finished_ = false;
};

// The trial table is made at the end from the sidecars and plans, which
// stay; a recording or a screen is gone from the scratch folder once zipped.
bool readAgainForTheTable(const std::filesystem::path& file) { return file.extension() == ".json"; }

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

std::function<void(BodySink&)> exportZipStream(ResultStore& store) {
    auto scratch = std::make_shared<ScratchFolder>("mosaic-export");
    return [&store, scratch](BodySink& sink) {
        // Under one top folder, so that the zip unpacks into a folder of its own.
        ZipStream zip(sink, scratch->path());
        writeExportTree(store, scratch->path() / "results", {}, [&zip](const std::filesystem::path& file) {
            zip.add(file);
            if (!readAgainForTheTable(file)) std::filesystem::remove(file);
        });
        zip.finish();
    };
}

}  // namespace serve
