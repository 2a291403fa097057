// mosaic-tool: one program, one subcommand per file; this table lists them in
// the order that --help shows.
#include "common/command_line.h"
#include "mosaic_tool/subcommand.h"

namespace {

constexpr tool::AddCommand subcommands[] = {
    tool::addPackCommand,    tool::addCheckCommand,      tool::addShowCommand,    tool::addManifestCommand,
    tool::addExportCommand,  tool::addStatsCommand,      tool::addHeatmapCommand, tool::addPathCommand,
    tool::addAoiCommand,     tool::addSimilarityCommand, tool::addReportCommand,  tool::addRenderCommand,
    tool::addCompareCommand,
};

}  // namespace

int main(int argc, char** argv) {
    return tool::runSubcommands(
        argc, argv,
        {"mosaic-tool", "makes, checks and shows the data sets of the mosaic viewer, and analyses its recordings"},
        subcommands);
}
