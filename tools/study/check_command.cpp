// mosaic-study check: the checks that run makes first, and nothing run.
#include <memory>

#include "study/subcommand.h"

namespace study_runner {

tool::CommandRun addCheckCommand(CLI::App& program) {
    auto line = std::make_shared<StudyCommandLine>();
    CLI::App* command = program.add_subcommand("check", "Check the study and its data sets; run nothing");
    addStudyOptions(*command, *line);
    return [line] { return checkStudy(parsedOptions(*line)); };
}

}  // namespace study_runner
