#include "common/safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "common/tool_error.h"

namespace tool {
namespace {

std::string reason() { return std::strerror(errno); }

// A hidden name beside the file, which DOS never sees, created with
// O_EXCL so that a link planted under it is never followed; the mode is
// that of any new file, so the umask holds.
int createTemporaryBeside(const std::filesystem::path& name, std::filesystem::path& temporary) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%08x%08x", entropy(), entropy());
        temporary = name.parent_path() / ("." + name.filename().string() + "." + suffix + ".tmp");
        const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) {
            if (descriptor < 0) {
                throw InputError(name.string() + ": cannot be written (" + reason() + ")");
            }
            return descriptor;
        }
    }
    throw InputError(name.string() + ": cannot be written (no free temporary name beside it)");
}

// The rename is kept only once the folder's entry is on the disk as well.
void syncFolderOf(const std::filesystem::path& name) {
    const std::filesystem::path folder = name.parent_path().empty() ? "." : name.parent_path();
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

void putInPlace(const std::filesystem::path& temporary, const std::filesystem::path& name) {
    if (std::rename(temporary.c_str(), name.c_str()) != 0) {
        const std::string why = reason();
        ::unlink(temporary.c_str());
        throw InputError(name.string() + ": cannot be put in place (" + why + ")");
    }
    syncFolderOf(name);
}

void syncOrDiscard(int descriptor, const std::filesystem::path& temporary, const std::filesystem::path& name) {
    if (::fsync(descriptor) != 0) {
        const std::string why = reason();
        ::close(descriptor);
        ::unlink(temporary.c_str());
        throw InputError(name.string() + ": could not be written to the end (" + why + ")");
    }
}

}  // namespace

SafeFile::SafeFile(std::filesystem::path name) : name_(std::move(name)) {
    if (name_ == standardOutputName) {
        stream_ = stdout;
        return;
    }
    const int descriptor = createTemporaryBeside(name_, temporary_);
    stream_ = ::fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        const std::string why = reason();
        ::close(descriptor);
        ::unlink(temporary_.c_str());
        throw InputError(name_.string() + ": cannot be written (" + why + ")");
    }
}

SafeFile::~SafeFile() {
    if (!temporary_.empty() && !committed_) {
        std::fclose(stream_);
        ::unlink(temporary_.c_str());
    }
}

void SafeFile::commit() {
    committed_ = true;
    if (temporary_.empty()) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw InputError("standard output: write failed");
        return;
    }
    const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    if (!written) {
        const std::string why = reason();
        std::fclose(stream_);
        ::unlink(temporary_.c_str());
        throw InputError(name_.string() + ": could not be written to the end (" + why + ")");
    }
    syncOrDiscard(::fileno(stream_), temporary_, name_);
    if (std::fclose(stream_) != 0) {
        const std::string why = reason();
        ::unlink(temporary_.c_str());
        throw InputError(name_.string() + ": could not be written to the end (" + why + ")");
    }
    putInPlace(temporary_, name_);
}

void writeFileSafely(const std::filesystem::path& name, std::string_view bytes) {
    SafeFile file(name);
    std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
    file.commit();
}

void writeFileSafelyThrough(const std::filesystem::path& name,
                            const std::function<void(const std::filesystem::path& temporary)>& write) {
    std::filesystem::path temporary;
    ::close(createTemporaryBeside(name, temporary));
    try {
        write(temporary);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    const int descriptor = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        const std::string why = reason();
        ::unlink(temporary.c_str());
        throw InputError(name.string() + ": could not be written to the end (" + why + ")");
    }
    syncOrDiscard(descriptor, temporary, name);
    ::close(descriptor);
    putInPlace(temporary, name);
}

}  // namespace tool
