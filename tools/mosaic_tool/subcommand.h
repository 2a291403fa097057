// The subcommands of mosaic-tool, each added by a function in its own file
// (common/command_line.h says what an add function does).
#pragma once

#include "common/command_line.h"

namespace tool {

CommandRun addPackCommand(CLI::App& program);
CommandRun addCheckCommand(CLI::App& program);
CommandRun addShowCommand(CLI::App& program);
CommandRun addManifestCommand(CLI::App& program);
CommandRun addCompareCommand(CLI::App& program);
CommandRun addExportCommand(CLI::App& program);
CommandRun addStatsCommand(CLI::App& program);
CommandRun addHeatmapCommand(CLI::App& program);
CommandRun addPathCommand(CLI::App& program);
CommandRun addAoiCommand(CLI::App& program);
CommandRun addSimilarityCommand(CLI::App& program);
CommandRun addReportCommand(CLI::App& program);
CommandRun addRenderCommand(CLI::App& program);

}  // namespace tool
