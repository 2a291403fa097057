// mosaic-serve exclude: the participant's results stay but are left out of
// the export, and their row of the design goes to the next to begin.
#include "serve/admin_subcommand.h"
#include "serve/subcommand.h"

namespace serve {

tool::CommandRun addExcludeCommand(CLI::App& program) {
    return addParticipantActionCommand(program, "exclude",
                                       "Exclude a participant (their results stay, their row goes to the next)",
                                       AdminAction::exclude);
}

}  // namespace serve
