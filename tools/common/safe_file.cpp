/*
 * Carries bytes from a stdio stream, from a memory buffer or from a library that opens files by
 * name to an output that changes only at the end. The order is fixed: create a temporary file in
 * the same folder, write it, flush it with fsync, rename it, then flush the folder. SafeFile
 * spreads these steps over constructor, write and commit, while writeFileSafelyThrough runs them
 * around a callback. Standard output and existing non-regular files skip the temporary file's
 * rename, so bytes already sent there cannot be taken back. The lower functions report through
 * errno, which the upper ones turn into InputError.
 */
#include "common/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "common/file_handle.h"
#include "common/tool_error.h"

namespace tool {
namespace {

// Reads errno, so it has to run before any clean-up call such as close or unlink, which may set
// errno anew. That is why callers keep its text in a variable first.
std::string reason() { return std::strerror(errno); }

// Takes the error number as an argument because a directory is refused with EISDIR although no
// system call has failed.
std::string cannotBeWritten(const std::filesystem::path& name, int error) {
    return name.string() + ": cannot be written (" + std::strerror(error) + ")";
}

// Whether the name leads, through any links, to something that a rename
// would replace by a file: a device, a FIFO or a socket is written as it
// is instead; a directory cannot be written at all. Nothing under the name
// yet, or a regular file, is made new beside it and renamed.
bool writtenAsItIs(const std::filesystem::path& name) {
    struct stat status {};
    // Any failure of stat counts as nothing there, a dangling link or a missing folder included.
    // If the folder is the trouble, creating the temporary file fails next and gives the reason.
    if (::stat(name.c_str(), &status) != 0) return false;
    if (S_ISDIR(status.st_mode)) throw InputError(cannotBeWritten(name, EISDIR));
    return !S_ISREG(status.st_mode);
}

// No temporary file and no flush to a disk: a device or FIFO has neither.
int openAsItIs(const std::filesystem::path& name) {
    // Without O_CREAT, a device or FIFO that vanished since the stat is an error and not a new
    // regular file. O_NOCTTY keeps a terminal opened here from becoming the controlling terminal.
    // Opening a FIFO waits until it has a reader.
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) throw InputError(cannotBeWritten(name, errno));
    return descriptor;
}

void refuseSameFile(const std::filesystem::path& output, const struct stat& written, const struct stat& input,
                    const std::string& inputName) {
    // Inode numbers are unique only within one file system, so the device has to match too.
    if (written.st_dev == input.st_dev && written.st_ino == input.st_ino) {
        throw InputError(output.string() + ": would write over the input " + inputName + "; nothing written");
    }
}

// The temporary file of a write, or InputError naming the file it is for.
int openTemporaryBeside(const std::filesystem::path& name, std::filesystem::path& temporary) {
    const int descriptor = createTemporaryBeside(name, temporary);
    if (descriptor < 0) {
        throw InputError(name.string() + ": cannot be written (" +
                         (errno == EEXIST ? std::string("no free temporary name beside it") : reason()) + ")");
    }
    return descriptor;
}

// The rename is kept only once the folder's entry is on the disk as well.
void syncFolderOf(const std::filesystem::path& name) {
    // A bare name such as "out.png" has an empty parent path, which cannot be opened as a folder;
    // "." stands for it.
    syncFolder(name.parent_path().empty() ? "." : name.parent_path());
}

void putInPlace(const std::filesystem::path& temporary, const std::filesystem::path& name) {
    // The temporary file lies in the folder of the name, so the rename stays on one file system
    // and replaces the old entry in one step.
    if (std::rename(temporary.c_str(), name.c_str()) != 0) {
        const std::string why = reason();
        ::unlink(temporary.c_str());
        throw InputError(name.string() + ": cannot be put in place (" + why + ")");
    }
    syncFolderOf(name);
}

// Has to come before the rename, or a crash could leave the name on a file whose data never
// reached the disk. On success the descriptor stays open and the caller closes it; on failure it
// is closed here and the temporary file removed.
void syncOrDiscard(int descriptor, const std::filesystem::path& temporary, const std::filesystem::path& name) {
    if (::fsync(descriptor) != 0) {
        const std::string why = reason();
        ::close(descriptor);
        ::unlink(temporary.c_str());
        throw InputError(name.string() + ": could not be written to the end (" + why + ")");
    }
}

// The library writes a temporary file, which is then copied: a container
// such as MP4 is completed by seeking back, which a pipe cannot do.
void writeThroughToStandardOutput(const std::function<void(const std::filesystem::path& temporary)>& write) {
    std::error_code error;
    // When the system names no temporary folder, the path returned is empty and the file is made
    // in the current folder.
    std::filesystem::path temporary;
    ::close(openTemporaryBeside(std::filesystem::temp_directory_path(error) / "mosaic-tool-output", temporary));
    try {
        write(temporary);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The name is removed as soon as the file is open: the open stream keeps the data readable,
    // and no later failure can leave the file behind.
    const FilePtr written(std::fopen(temporary.c_str(), "rb"));
    ::unlink(temporary.c_str());
    if (!written) throw InputError("standard output: the temporary file cannot be read (" + reason() + ")");
    char buffer[65536];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, written.get())) > 0;) {
        std::fwrite(buffer, 1, count, stdout);
    }
    // fread returns 0 at the end and on an error alike, so the error flag has to tell them apart.
    // The results of fwrite go unchecked in the loop because the error flag of stdout stays set
    // until this test.
    if (std::ferror(written.get()) || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw InputError("standard output: write failed");
    }
}

}  // namespace

SafeFile::SafeFile(std::filesystem::path name) : name_(std::move(name)) {
    if (name_ == standardOutputName) {
        stream_ = stdout;
        return;
    }
    const int descriptor = writtenAsItIs(name_) ? openAsItIs(name_) : openTemporaryBeside(name_, temporary_);
    stream_ = ::fdopen(descriptor, "wb");
    // A constructor that throws gets no destructor call, so the descriptor and the temporary file
    // are given up here by hand.
    if (stream_ == nullptr) {
        const std::string why = reason();
        ::close(descriptor);
        discardTemporary();
        throw InputError(name_.string() + ": cannot be written (" + why + ")");
    }
}

SafeFile::~SafeFile() {
    // Reached without commit, for instance when an exception unwinds the caller: the temporary
    // file goes and the old file stays. stdout is never closed here, as the rest of the program
    // shares it.
    if (stream_ != stdout && !committed_) {
        std::fclose(stream_);
        discardTemporary();
    }
}

void SafeFile::discardTemporary() const {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void SafeFile::commit() {
    // Set before anything can fail, because commit does its own clean-up and the destructor must
    // not close the stream a second time.
    committed_ = true;
    if (stream_ == stdout) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw InputError("standard output: write failed");
        return;
    }
    // write() ignores the result of fwrite; the stream's error flag remembers an earlier failure
    // even when this last flush succeeds.
    const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    if (!written) {
        const std::string why = reason();
        std::fclose(stream_);
        discardTemporary();
        throw InputError(name_.string() + ": could not be written to the end (" + why + ")");
    }
    // fflush has only handed the bytes to the system; fsync takes them to the disk. An empty
    // temporary_ means a device or FIFO, which gets neither fsync nor rename.
    if (!temporary_.empty()) syncOrDiscard(::fileno(stream_), temporary_, name_);
    // fclose ends the stream even when it reports an error, so only the temporary file is left to
    // remove.
    if (std::fclose(stream_) != 0) {
        const std::string why = reason();
        discardTemporary();
        throw InputError(name_.string() + ": could not be written to the end (" + why + ")");
    }
    if (!temporary_.empty()) putInPlace(temporary_, name_);
}

void writeFileSafely(const std::filesystem::path& name, std::string_view bytes) {
    SafeFile file(name);
    file.write(bytes);
    file.commit();
}

void writeFileSafelyThrough(const std::filesystem::path& name,
                            const std::function<void(const std::filesystem::path& temporary)>& write) {
    if (name == standardOutputName) {
        writeThroughToStandardOutput(write);
        return;
    }
    if (writtenAsItIs(name)) {
        write(name);
        return;
    }
    std::filesystem::path temporary;
    ::close(openTemporaryBeside(name, temporary));
    try {
        write(temporary);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The callback used its own handle, so the file is opened again just to have a descriptor for
    // fsync; reading rights are enough for that.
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

void refuseOutputOverInputs(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs) {
    struct stat written {};
    // An output that does not exist yet cannot be one of the inputs. An input that cannot be
    // examined is passed over in the loop below.
    if (output == standardOutputName || ::stat(output.c_str(), &written) != 0) return;
    for (const std::filesystem::path& input : inputs) {
        struct stat read {};
        if (::stat(input.c_str(), &read) == 0) refuseSameFile(output, written, read, input.string());
    }
}

void refuseOutputOverInput(const std::filesystem::path& output, std::FILE* input, const std::string& inputName) {
    struct stat written {};
    struct stat read {};
    if (output == standardOutputName || ::stat(output.c_str(), &written) != 0) return;
    if (::fstat(::fileno(input), &read) == 0) refuseSameFile(output, written, read, inputName);
}

int createNewFile(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int createTemporaryBeside(const std::filesystem::path& name, std::filesystem::path& temporary) {
    std::random_device entropy;
    // Only a name already taken is worth another try; any other error, such as a folder without
    // write permission, returns at once with its errno. The suffix is two 32-bit values as 16 hex
    // digits, plus the closing null.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%08x%08x", entropy(), entropy());
        temporary = name.parent_path() / ("." + name.filename().string() + "." + suffix + ".tmp");
        const int descriptor = createNewFile(temporary);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
}

bool writeToDisk(int descriptor, std::span<const std::uint8_t> bytes) {
    // write may accept fewer bytes than offered, so the span shrinks by what was taken until it is
    // empty. A call interrupted by a signal before writing anything is repeated. An empty span
    // goes straight to fsync.
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return ::fsync(descriptor) == 0;
}

// Does its best and reports nothing: by then the rename has taken effect, and a failure here does
// not undo it.
void syncFolder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

}  // namespace tool
