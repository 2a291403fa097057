// A file that appears under its name only once it is complete: written to a
// temporary name beside it and renamed by commit(); standard output when no
// name is given.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

namespace analysis {

class OutputFile {
public:
    // Throws tool::InputError when the file cannot be created.
    explicit OutputFile(const std::optional<std::filesystem::path>& name);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return stream_; }
    // Throws tool::InputError when the bytes could not all be written.
    void commit();

private:
    std::optional<std::filesystem::path> name_;
    std::filesystem::path temporary_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

// The temporary name used for name: a dot name in the same folder.
std::filesystem::path temporaryNameFor(const std::filesystem::path& name);
// Writes name through write(temporary name), then renames it into place;
// nothing is left under either name when write throws or the rename fails.
void writeInPlace(const std::filesystem::path& name, const std::function<void(const std::filesystem::path&)>& write);

}  // namespace analysis
