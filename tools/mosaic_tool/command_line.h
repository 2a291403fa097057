#pragma once

#include <span>

#include "mosaic_tool/subcommand.h"

namespace tool {

// Parses the command line, runs the subcommand it names and returns the exit
// status. Every subcommand's failures are printed here, once, as one line.
int runCommandLine(int argc, char** argv, std::span<const AddSubcommand> subcommands);

}  // namespace tool
