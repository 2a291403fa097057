// Files that appear under their names only once they are complete: written
// to a temporary file beside the name, created exclusively so that nothing
// planted under that name is followed, flushed to the disk and renamed over
// the name. A failure at any step leaves the old file, or none, as it was.
// A name that leads to something other than a regular file (a device, a
// FIFO, a socket) is written as it is, for a rename would put a file in its
// place; a directory is refused. A link to a regular file is replaced by the
// new file, as a regular file is, and what it pointed to is left as it was.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The name that means standard output wherever a tool takes an output file.
inline constexpr std::string_view standardOutputName = "-";

// Whether the name ends in the extension (".png") in any mix of small and
// capital letters: what an output's extension asks for. Inline for the
// video module, which links none of the tools' libraries.
inline bool hasExtension(const std::filesystem::path& name, std::string_view extension) {
    const std::string given = name.extension().string();
    return std::equal(given.begin(), given.end(), extension.begin(), extension.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Refuses, with InputError, an output that exists and is one of the inputs:
// the same device and inode, so that "./A", a hard link and a symbolic link
// to A are caught as well as "A". The commands call it before they read
// that input or write anything.
void refuseOutputOverInputs(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs);
// The same for an input already open, named in the message as inputName.
void refuseOutputOverInput(const std::filesystem::path& output, std::FILE* input, const std::string& inputName);

class SafeFile {
public:
    // Creates the temporary file, opens a device or FIFO as it is, or takes
    // standard output for "-". Throws InputError naming the file when it
    // cannot be created or opened, or is a directory.
    explicit SafeFile(std::filesystem::path name);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    std::FILE* stream() const { return stream_; }
    // A failure to write shows at commit().
    void write(std::string_view bytes) const { std::fwrite(bytes.data(), 1, bytes.size(), stream_); }
    // Puts the file under its name once every byte reached the disk, or
    // flushes standard output or what was opened as it is. Throws InputError
    // when that fails.
    void commit();

private:
    void discardTemporary() const;

    std::filesystem::path name_;
    std::filesystem::path temporary_;  // empty for standard output and what is written as it is
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

void writeFileSafely(const std::filesystem::path& name, std::string_view bytes);

// For libraries that open their output by name (libpng, FFmpeg): the
// temporary file is created exclusively and write() writes it whole under
// that name; then it is flushed and renamed as a SafeFile is. A device or
// FIFO is handed to write() under its own name; for "-" the temporary file
// is made in the system's temporary folder and copied to standard output.
void writeFileSafelyThrough(const std::filesystem::path& name,
                            const std::function<void(const std::filesystem::path& temporary)>& write);

// The steps the writers above are made of, for those that put several files
// in place together (staged_files.h). Each fails as a system call does, with
// -1 or false and errno set, and leaves the message to its caller.

// A new file open for writing, created exclusively, so that nothing planted
// under its name, not even a dangling link, is followed; with the mode of
// any new file, so that the umask holds.
int createNewFile(const std::filesystem::path& file);
// createNewFile under a hidden name beside name that nobody can guess
// (".NAME.RANDOM.tmp", which DOS never sees), set in temporary; EEXIST when
// every name tried was taken.
int createTemporaryBeside(const std::filesystem::path& name, std::filesystem::path& temporary);
// All the bytes written and on the disk.
bool writeToDisk(int descriptor, std::span<const std::uint8_t> bytes);
// A folder's entries, a rename among them, kept on the disk.
void syncFolder(const std::filesystem::path& folder);

}  // namespace tool
