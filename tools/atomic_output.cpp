/*
 * Writes a set of files so that they appear under their names only once all are complete. The
 * constructor makes the directories, add() writes each file under a temporary name, and commit()
 * renames them in the order added. Leaving without a finished commit() makes the destructor undo
 * the work, guided by the lists of directories made and files staged and by the count of those
 * renamed.
 */
#include "atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "picture_files.h"

namespace tool {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what, int error) {
    throw InputError(path.string() + ": " + what + " (" + std::strerror(error) + ")");
}

// write may take only part of the bytes or be interrupted by a signal, so it goes on from where it
// stopped. The fsync puts the contents on disk before commit() gives the file its name.
void writeAll(int fd, const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(path, "cannot write", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        fail(path, "cannot write", errno);
    }
}

}  // namespace

StagedFiles::StagedFiles(std::filesystem::path directory) : directory_(std::move(directory)) {
    std::vector<std::filesystem::path> missing;
    std::error_code ignored;
    for (std::filesystem::path p = directory_; !p.empty() && !std::filesystem::exists(p, ignored);
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) {
            break;
        }
    }
    // The list runs from the innermost directory outwards, so it is walked backwards: for a/b/c
    // with only a present, a/b is made before a/b/c.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0) {
            // Saved at once, because the rmdir calls can overwrite errno. The undoing happens here
            // since the destructor does not run for an object whose constructor throws.
            const int error = errno;
            for (auto undo = created_.rbegin(); undo != created_.rend(); ++undo) {
                ::rmdir(undo->c_str());
            }
            fail(*it, "cannot create directory", error);
        }
        created_.push_back(*it);
    }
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
    // Innermost first, as rmdir removes only empty directories; one that holds anything else
    // stays.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
        ::rmdir(it->c_str());
    }
}

void StagedFiles::add(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The temporary file lies in the target directory, so the rename stays within one file system.
    // mkstemp replaces the X's in the string itself.
    std::string pattern = (directory_ / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        fail(directory_, "cannot write", errno);
    }
    // Listed before anything is written, so the destructor also removes a file whose writing
    // failed.
    staged_.push_back({pattern, directory_ / name});
    try {
        // mkstemp gives 0600; the tiles get the permissions of any new file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        writeAll(fd, bytes, staged_.back().final);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) {
        fail(staged_.back().final, "cannot write", errno);
    }
}

void StagedFiles::commit() {
    // The member is the loop counter, so after a failed rename the destructor knows which files
    // still have temporary names.
    for (; renamed_ < staged_.size(); ++renamed_) {
        const Staged& file = staged_[renamed_];
        if (std::rename(file.temporary.c_str(), file.final.c_str()) != 0) {
            fail(file.final, "cannot write", errno);
        }
    }
    committed_ = true;
    // Flushes the directory so that the new names last through a crash. Failure is ignored: the
    // files are already in place.
    const int fd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace tool
