// A folder of the server's own under TMPDIR (or /tmp) for work that needs
// files, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace serve {

class ScratchFolder {
public:
    // prefix names the folder ("mosaic-export-..."); throws runtime_error
    // when no folder can be made.
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace serve
