#include "common/staged_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/safe_file.h"
#include "common/tool_error.h"

namespace tool {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what, int error) {
    throw InputError(path.string() + ": " + what + " (" + std::strerror(error) + ")");
}

// Writes bytes into a file just created and closes it; a failure names the
// file as the user knows it.
void writeNewFile(int fd, const std::vector<std::uint8_t>& bytes, const std::filesystem::path& shownAs) {
    if (!writeToDisk(fd, bytes)) {
        const int error = errno;
        ::close(fd);
        fail(shownAs, "cannot write", error);
    }
    if (::close(fd) != 0) {
        fail(shownAs, "cannot write", errno);
    }
}

// Extended attributes hold the DOS attributes the viewer's search reads.
void copyExtendedAttributes(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::vector<char> names(static_cast<std::size_t>(std::max<ssize_t>(::llistxattr(from.c_str(), nullptr, 0), 0)));
    const ssize_t length = names.empty() ? 0 : ::llistxattr(from.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
        const char* name = &names[at];
        std::vector<char> value(
            static_cast<std::size_t>(std::max<ssize_t>(::lgetxattr(from.c_str(), name, nullptr, 0), 0)));
        const ssize_t size = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        // Only user attributes are the user's to copy; the system's are its own.
        if (size >= 0 && ::lsetxattr(to.c_str(), name, value.data(), static_cast<std::size_t>(size), 0) != 0 &&
            std::strncmp(name, "user.", 5) == 0) {
            fail(to, "cannot copy the attributes of the directory", errno);
        }
    }
}

// Removes directories made by createMissingDirectories, innermost first;
// only empty ones go.
void removeCreatedDirectories(const std::vector<std::filesystem::path>& created) {
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        ::rmdir(it->c_str());
    }
}

// Makes the directory and its missing parents; returns those it made,
// innermost last, having made none when it fails.
std::vector<std::filesystem::path> createMissingDirectories(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> missing;
    std::error_code ignored;
    for (std::filesystem::path p = directory; !p.empty() && !std::filesystem::exists(p, ignored); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) {
            break;
        }
    }
    std::vector<std::filesystem::path> created;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0) {
            const int error = errno;
            removeCreatedDirectories(created);
            fail(*it, "cannot create directory", error);
        }
        created.push_back(*it);
    }
    return created;
}

// The permissions a new directory gets, umask applied, for one made private
// by mkdtemp.
mode_t permissionsOfNew(mode_t requested) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return requested & ~mask;
}

}  // namespace

StagedFiles::StagedFiles(std::filesystem::path directory)
    : directory_(std::move(directory)), created_(createMissingDirectories(directory_)) {
    std::error_code ignored;
    if (!std::filesystem::is_directory(directory_, ignored)) {
        fail(directory_, "not a directory", ENOTDIR);
    }
}

StagedFiles::~StagedFiles() {
    if (committed_) {
        return;
    }
    // Files already renamed go too when the directory is new: then nothing
    // of the set was there before.
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        if (i >= renamed_) {
            ::unlink(staged_[i].temporary.c_str());
        } else if (!created_.empty()) {
            ::unlink(staged_[i].final.c_str());
        }
    }
    removeCreatedDirectories(created_);
}

void StagedFiles::add(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path final = directory_ / name;
    std::filesystem::path temporary;
    const int fd = createTemporaryBeside(final, temporary);
    if (fd < 0) {
        fail(directory_, "cannot write", errno);
    }
    staged_.push_back({temporary, final});
    writeNewFile(fd, bytes, final);
}

void StagedFiles::commit() {
    for (; renamed_ < staged_.size(); ++renamed_) {
        const Staged& file = staged_[renamed_];
        if (std::rename(file.temporary.c_str(), file.final.c_str()) != 0) {
            fail(file.final, "cannot write", errno);
        }
    }
    committed_ = true;
    syncFolder(directory_);
}

StagedDirectory::StagedDirectory(std::filesystem::path directory) : directory_(std::move(directory)) {
    std::error_code error;
    if (std::filesystem::exists(directory_, error)) {
        if (!std::filesystem::is_directory(directory_, error)) {
            fail(directory_, "not a directory", ENOTDIR);
        }
        directory_ = std::filesystem::canonical(directory_);
    }
    const std::filesystem::path parent = directory_.parent_path();
    created_ = createMissingDirectories(parent);
    std::string pattern = (parent / ("." + directory_.filename().string() + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        const int code = errno;
        removeCreatedDirectories(created_);
        fail(directory_, "cannot create directory", code);
    }
    staging_ = pattern;
    ::chmod(staging_.c_str(), permissionsOfNew(0777));
}

StagedDirectory::~StagedDirectory() {
    if (committed_) {
        return;
    }
    bool allBack = true;
    for (const std::string& name : moved_) {
        allBack &= std::rename((staging_ / name).c_str(), (directory_ / name).c_str()) == 0;
    }
    // What could not go back stays where it is rather than being removed.
    if (allBack) {
        for (const auto* names : {&written_, &linked_}) {
            for (const std::string& name : *names) {
                ::unlink((staging_ / name).c_str());
            }
        }
        ::rmdir(staging_.c_str());
    }
    removeCreatedDirectories(created_);
}

void StagedDirectory::add(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const int fd = createNewFile(staging_ / name);
    if (fd < 0) {
        fail(directory_ / name, "cannot write", errno);
    }
    written_.push_back(name);
    writeNewFile(fd, bytes, directory_ / name);
}

// Every entry the new files do not replace: a hard link where the file system
// allows one, which leaves the old directory whole; else, and for
// directories, moved, and moved back should the swap not happen.
void StagedDirectory::carryOldEntries() {
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
        const std::string name = entry.path().filename().string();
        const bool replaced = std::find(written_.begin(), written_.end(), name) != written_.end();
        if (replaced) {
            if (entry.is_directory() && !entry.is_symlink()) {
                fail(entry.path(), "a directory where a tile file goes", EISDIR);
            }
            continue;
        }
        if (!entry.is_directory() || entry.is_symlink()) {
            if (::linkat(AT_FDCWD, entry.path().c_str(), AT_FDCWD, (staging_ / name).c_str(), 0) == 0) {
                linked_.push_back(name);
                continue;
            }
        }
        if (std::rename(entry.path().c_str(), (staging_ / name).c_str()) != 0) {
            fail(entry.path(), "cannot move into the new data set", errno);
        }
        moved_.push_back(name);
    }
    struct stat old {};
    if (::stat(directory_.c_str(), &old) == 0) {
        ::chmod(staging_.c_str(), old.st_mode & 07777);
        // Only root may give the directory to its owner; for anyone else it is theirs already.
        [[maybe_unused]] const int ignored = ::chown(staging_.c_str(), old.st_uid, old.st_gid);
    }
    copyExtendedAttributes(directory_, staging_);
}

void StagedDirectory::swapIn() {
    syncFolder(staging_);
    std::error_code error;
    if (!std::filesystem::exists(directory_, error)) {
        if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, directory_.c_str(), RENAME_NOREPLACE) != 0 &&
            (errno != EINVAL || std::rename(staging_.c_str(), directory_.c_str()) != 0)) {
            fail(directory_, "cannot write", errno);
        }
        staging_.clear();
        return;
    }
    carryOldEntries();
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, directory_.c_str(), RENAME_EXCHANGE) == 0) {
        return;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        fail(directory_, "cannot replace", errno);
    }
    // A file system without the exchange: two renames, undone if the second fails.
    std::string aside = (directory_.parent_path() / ("." + directory_.filename().string() + ".old.XXXXXX")).string();
    if (::mkdtemp(aside.data()) == nullptr || std::rename(directory_.c_str(), aside.c_str()) != 0) {
        fail(directory_, "cannot replace", errno);
    }
    if (std::rename(staging_.c_str(), directory_.c_str()) != 0) {
        const int code = errno;
        std::rename(aside.c_str(), directory_.c_str());
        fail(directory_, "cannot replace", code);
    }
    staging_ = aside;
}

// The old directory, now at the staging name, holds the replaced files and
// the other links to what was carried over. Only those go, so that nothing
// written into it meanwhile is lost.
void StagedDirectory::removeOld() {
    if (staging_.empty()) {
        return;
    }
    for (const auto* names : {&written_, &linked_}) {
        for (const std::string& name : *names) {
            ::unlink((staging_ / name).c_str());
        }
    }
    if (::rmdir(staging_.c_str()) != 0) {
        leftBehind_ = staging_;
    }
}

void StagedDirectory::commit() {
    swapIn();
    committed_ = true;
    removeOld();
    syncFolder(directory_.parent_path());
}

}  // namespace tool
