// The subcommands of mosaic-study, each added by a function in its own file
// (common/command_line.h says what an add function does), and the options
// they share.
#pragma once

#include <string>

#include "common/command_line.h"
#include "study/study_run.h"

namespace study_runner {

tool::CommandRun addRunCommand(CLI::App& program);
tool::CommandRun addCheckCommand(CLI::App& program);

// The options of a study subcommand as given: the display stays a name until
// the line is parsed.
struct StudyCommandLine {
    RunOptions options;
    std::string display = "auto";
};

// STUDY, --display and --viewer, which run and check share.
void addStudyOptions(CLI::App& command, StudyCommandLine& line);
// The options with the display named on the line.
RunOptions parsedOptions(const StudyCommandLine& line);

}  // namespace study_runner
