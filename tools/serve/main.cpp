// mosaic-serve: runs a study online. It serves the browser build and the
// study's data, hands each participant an order and a session, and keeps
// every result in a database until it is exported as mosaic-study's tree.
// One subcommand per file, listed here in the order --help shows.
#include "common/command_line.h"
#include "serve/subcommand.h"

namespace {

constexpr tool::AddCommand subcommands[] = {
    serve::addRunCommand,          serve::addCheckCommand,   serve::addExportCommand,  serve::addAdminTokenCommand,
    serve::addParticipantsCommand, serve::addExcludeCommand, serve::addRestoreCommand, serve::addDeleteCommand,
    serve::addPauseCommand,        serve::addCloseCommand,   serve::addOpenCommand};

}  // namespace

int main(int argc, char** argv) {
    return tool::runSubcommands(argc, argv, {"mosaic-serve", "runs a study online and keeps its results"}, subcommands);
}
