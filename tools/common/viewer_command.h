// The viewer as the tools start it or tell the user to: where it is, and its
// command line for a data set.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tool {

// The text in single quotes for a POSIX shell.
std::string shellQuoted(const std::string& text);

// The viewer as built, in the directory of the running program.
std::filesystem::path viewerBesideThisProgram();

// The shell command that, run where the viewer starts, shows data set number
// with the first four of these tile files (DOS names), calling the viewer
// beside this tool by its path when it is there.
std::string viewerCommand(int number, const std::vector<std::string>& tileNames);

// The first four of these tile files (DOS names) as the viewer's command line
// names them.
std::vector<std::string> viewerTileArguments(const std::vector<std::string>& tileNames);

}  // namespace tool
