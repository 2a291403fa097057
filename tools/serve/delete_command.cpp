// mosaic-serve delete: the participant's results and attempts are erased;
// their visit stays, so that the id is not taken again.
#include "serve/admin_subcommand.h"
#include "serve/subcommand.h"

namespace serve {

tool::CommandRun addDeleteCommand(CLI::App& program) {
    return addParticipantActionCommand(
        program, "delete", "Delete a participant: their results are erased, their visit kept", AdminAction::remove);
}

}  // namespace serve
