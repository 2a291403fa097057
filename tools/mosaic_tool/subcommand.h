// A subcommand of mosaic-tool: its file adds the subcommand and its options to
// the program's command line, and returns what runs it once the line is
// parsed. Each add function lives in the subcommand's own file.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace tool {

// Runs the parsed subcommand and returns the program's exit status. Problems
// the user can fix are thrown as InputError.
using SubcommandRun = std::function<int()>;
using AddSubcommand = SubcommandRun (*)(CLI::App& program);

SubcommandRun addPackCommand(CLI::App& program);
SubcommandRun addCheckCommand(CLI::App& program);
SubcommandRun addShowCommand(CLI::App& program);
SubcommandRun addManifestCommand(CLI::App& program);
SubcommandRun addCompareCommand(CLI::App& program);
SubcommandRun addExportCommand(CLI::App& program);
SubcommandRun addStatsCommand(CLI::App& program);
SubcommandRun addHeatmapCommand(CLI::App& program);
SubcommandRun addPathCommand(CLI::App& program);
SubcommandRun addAoiCommand(CLI::App& program);
SubcommandRun addSimilarityCommand(CLI::App& program);
SubcommandRun addRenderCommand(CLI::App& program);

}  // namespace tool
