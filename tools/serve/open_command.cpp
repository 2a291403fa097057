// mosaic-serve open: a paused or closed study takes newcomers again.
#include "serve/admin_subcommand.h"
#include "serve/subcommand.h"

namespace serve {

tool::CommandRun addOpenCommand(CLI::App& program) {
    return addStudyStateCommand(program, "open", "Open a paused or closed study to newcomers again", StudyState::open);
}

}  // namespace serve
