// The command line of every tool program, over CLI11: one help layout, one
// answer to a wrong command line (status 2, nothing done) and one place that
// prints what stopped a run.
//
// A program of subcommands lists one add function per subcommand, each in the
// subcommand's own file; a program of one command has one add function that
// declares the program's own options. An add function declares the command's
// options and returns what runs it once the line is parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <span>

namespace tool {

// The statuses every tool program shares. A command may return others of its
// own (mosaic-tool's analyses return 2 when they left inputs out).
inline constexpr int exitDone = 0;
inline constexpr int exitFailed = 1;  // an InputError or another exception stopped the run
inline constexpr int exitUsage = 2;   // the command line is wrong: nothing was done

// Runs the parsed command and returns the program's exit status. Problems the
// user can fix are thrown as InputError.
using CommandRun = std::function<int()>;
using AddCommand = CommandRun (*)(CLI::App& command);

struct ProgramAbout {
    const char* name;
    const char* description;
};

// `help` and `help SUBCOMMAND` answer as --help does; a first word that is no
// subcommand is refused with the list of them.
int runSubcommands(int argc, const char* const* argv, const ProgramAbout& about,
                   std::span<const AddCommand> subcommands);

int runCommand(int argc, const char* const* argv, const ProgramAbout& about, AddCommand addOptions);

}  // namespace tool
