// mosaic-serve restore: an excluded participant taken back.
#include "serve/admin_subcommand.h"
#include "serve/subcommand.h"

namespace serve {

tool::CommandRun addRestoreCommand(CLI::App& program) {
    return addParticipantActionCommand(program, "restore", "Take an excluded participant back", AdminAction::restore);
}

}  // namespace serve
