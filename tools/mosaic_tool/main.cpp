// mosaic-tool: one program, one subcommand per file; this table lists them in
// the order that --help shows.
#include "mosaic_tool/command_line.h"

namespace {

constexpr tool::AddSubcommand subcommands[] = {
    tool::addPackCommand,   tool::addCheckCommand,      tool::addShowCommand,    tool::addManifestCommand,
    tool::addExportCommand, tool::addStatsCommand,      tool::addHeatmapCommand, tool::addPathCommand,
    tool::addAoiCommand,    tool::addSimilarityCommand, tool::addRenderCommand,  tool::addCompareCommand,
};

}  // namespace

int main(int argc, char** argv) { return tool::runCommandLine(argc, argv, subcommands); }
