#include "common/viewer_command.h"

#include <unistd.h>

#include <cstdio>

namespace tool {
namespace {

// The viewer built beside this tool, which need not be on the PATH.
std::string viewerProgram() {
    const std::filesystem::path beside = viewerBesideThisProgram();
    return ::access(beside.c_str(), X_OK) == 0 ? shellQuoted(beside.string()) : "mosaic";
}

}  // namespace

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::filesystem::path viewerBesideThisProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : self.parent_path()) / "mosaic";
}

std::string viewerCommand(int number, const std::vector<std::string>& tileNames) {
    char arg[64];
    std::snprintf(arg, sizeof arg, "printf '\\%03o\\%03o' > arg && ", number & 0xFF, (number >> 8) & 0xFF);
    std::string command = arg + viewerProgram();
    for (const std::string& name : viewerTileArguments(tileNames)) {
        command += " " + name;
    }
    return command;
}

std::vector<std::string> viewerTileArguments(const std::vector<std::string>& tileNames) {
    // Without an extension the viewer appends ".dmp", which the drive matches
    // whatever the case of the file's name.
    std::vector<std::string> arguments;
    for (std::size_t k = 0; k < 4 && k < tileNames.size(); ++k) {
        arguments.push_back(tileNames[k].substr(0, tileNames[k].find('.')));
    }
    return arguments;
}

}  // namespace tool
