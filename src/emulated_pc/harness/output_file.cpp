// Checking output files before the program starts, so that a picture or a
// trace is never lost at the end for a name that could not work.
#include "emulated_pc/harness/output_file.h"

#include <unistd.h>

#include <filesystem>

namespace pc {

std::optional<std::string> whyFileCannotBeWritten(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string quoted = "\"" + path + "\"";
    const fs::path file(path);
    if (!file.has_filename()) return quoted + " names no file";
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (fs::exists(status)) {
        if (fs::is_directory(status)) return quoted + " is a directory";
        if (::access(path.c_str(), W_OK) != 0) return quoted + " cannot be written";
        return std::nullopt;
    }
    const fs::path directory = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(directory, error)) return quoted + " cannot be created: no directory " + directory.string();
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        return quoted + " cannot be created: the directory may not be written";
    }
    return std::nullopt;
}

}  // namespace pc
