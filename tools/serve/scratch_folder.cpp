#include "serve/scratch_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace serve {
namespace {

std::filesystem::path newScratchFolder(const std::string& prefix) {
    const char* given = std::getenv("TMPDIR");
    const std::filesystem::path base = given && *given ? given : "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a scratch folder in " + base.string());
    }
    return pattern;
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) : path_(newScratchFolder(prefix)) {}

ScratchFolder::~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

}  // namespace serve
