// The command-line form of the analysis subcommands.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

#include "analysis/analysis_commands.h"

namespace analysis {

struct AnalysisCommands {
    ExportOptions exportOptions;
    StatsOptions stats;
    HeatmapOptions heatmap;
    PathOptions path;
    RenderOptions render;
    CLI::App* exportCommand = nullptr;
    CLI::App* statsCommand = nullptr;
    CLI::App* heatmapCommand = nullptr;
    CLI::App* pathCommand = nullptr;
    CLI::App* renderCommand = nullptr;
};

void addAnalysisCommands(CLI::App& app, AnalysisCommands& commands);
// The exit status of the analysis subcommand given, or nothing when another was.
std::optional<int> runAnalysisCommand(const AnalysisCommands& commands);

}  // namespace analysis
