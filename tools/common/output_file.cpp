/*
 * Writes output under a temporary name and moves it to the wanted one when it is complete. An
 * OutputFile is made, filled through stream() and ended with commit(); without the commit its
 * destructor throws the temporary file away. writeInPlace does the same for writers that want a
 * path instead of a stream.
 */
#include "common/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/picture_files.h"

namespace analysis {

std::filesystem::path temporaryNameFor(const std::filesystem::path& name) {
    // "out.csv" in process 42 becomes ".out.csv.42.tmp". The process number keeps two running
    // tools apart, and the same folder keeps the rename within one file system.
    return name.parent_path() / ("." + name.filename().string() + "." + std::to_string(getpid()) + ".tmp");
}

OutputFile::OutputFile(const std::optional<std::filesystem::path>& name) : name_(name) {
    if (!name_) {
        stream_ = stdout;
        return;
    }
    temporary_ = temporaryNameFor(*name_);
    stream_ = std::fopen(temporary_.c_str(), "wb");
    if (stream_ == nullptr) {
        throw tool::InputError(name_->string() + ": cannot be written (" + std::strerror(errno) + ")");
    }
}

OutputFile::~OutputFile() {
    // Standard output is not ours to close, and after commit() the stream is already closed.
    if (name_ && !committed_) {
        std::fclose(stream_);
        std::error_code error;
        std::filesystem::remove(temporary_, error);
    }
}

void OutputFile::commit() {
    // Set before anything can throw: commit() closes the stream and removes the temporary file
    // itself, and the destructor must not do so again.
    committed_ = true;
    if (!name_) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw tool::InputError("standard output: write failed");
        return;
    }
    // The error flag has to be read before fclose ends the stream. fclose writes out what is still
    // buffered, so a full disk may show only there.
    const bool written = std::ferror(stream_) == 0;
    const bool closed = std::fclose(stream_) == 0;
    std::error_code error;
    if (!written || !closed) {
        std::filesystem::remove(temporary_, error);
        throw tool::InputError(name_->string() + ": could not be written to the end");
    }
    std::filesystem::rename(temporary_, *name_, error);
    if (error) {
        std::filesystem::remove(temporary_, error);
        throw tool::InputError(name_->string() + ": cannot be put in place (" + error.message() + ")");
    }
}

void writeInPlace(const std::filesystem::path& name, const std::function<void(const std::filesystem::path&)>& write) {
    const std::filesystem::path temporary = temporaryNameFor(name);
    std::error_code error;
    try {
        write(temporary);
    } catch (...) {
        // The cleanup uses an error code so that it cannot replace the writer's own exception,
        // which is passed on.
        std::filesystem::remove(temporary, error);
        throw;
    }
    std::filesystem::rename(temporary, name, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw tool::InputError(name.string() + ": cannot be put in place (" + error.message() + ")");
    }
}

}  // namespace analysis
