// Files that appear under their names only once they are complete: written
// to a temporary file beside the name, created exclusively so that nothing
// planted under that name is followed, flushed to the disk and renamed over
// the name. A failure at any step leaves the old file, or none, as it was.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tool {

// The name that means standard output wherever a tool takes an output file.
inline constexpr std::string_view standardOutputName = "-";

class SafeFile {
public:
    // Creates the temporary file, or takes standard output for "-". Throws
    // InputError naming the file when it cannot be created.
    explicit SafeFile(std::filesystem::path name);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    std::FILE* stream() const { return stream_; }
    // Puts the file under its name once every byte reached the disk, or
    // flushes standard output. Throws InputError when that fails.
    void commit();

private:
    std::filesystem::path name_;
    std::filesystem::path temporary_;  // empty for standard output
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

void writeFileSafely(const std::filesystem::path& name, std::string_view bytes);

// For libraries that open their output by name (libpng, FFmpeg): the
// temporary file is created exclusively and write() writes it whole under
// that name; then it is flushed and renamed as a SafeFile is.
void writeFileSafelyThrough(const std::filesystem::path& name,
                            const std::function<void(const std::filesystem::path& temporary)>& write);

}  // namespace tool
