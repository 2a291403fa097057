// mosaic-serve close: as pause, for a study that is done.
#include "serve/admin_subcommand.h"
#include "serve/subcommand.h"

namespace serve {

tool::CommandRun addCloseCommand(CLI::App& program) {
    return addStudyStateCommand(program, "close",
                                "Close the study: newcomers are told the message, those who began may finish",
                                StudyState::closed);
}

}  // namespace serve
