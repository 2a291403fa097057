// mosaic-serve pause: newcomers are told the message instead of
// beginning; those who began may finish.
#include "serve/admin_subcommand.h"
#include "serve/subcommand.h"

namespace serve {

tool::CommandRun addPauseCommand(CLI::App& program) {
    return addStudyStateCommand(program, "pause",
                                "Pause the study: newcomers are told the message, those who began may finish",
                                StudyState::paused);
}

}  // namespace serve
