// The subcommands of mosaic-serve, each added by a function in its own file
// (common/command_line.h says what an add function does); what each runs is
// in serve_commands.h.
#pragma once

#include "common/command_line.h"

namespace serve {

tool::CommandRun addRunCommand(CLI::App& program);
tool::CommandRun addCheckCommand(CLI::App& program);
tool::CommandRun addExportCommand(CLI::App& program);
tool::CommandRun addAdminTokenCommand(CLI::App& program);
tool::CommandRun addParticipantsCommand(CLI::App& program);
tool::CommandRun addExcludeCommand(CLI::App& program);
tool::CommandRun addRestoreCommand(CLI::App& program);
tool::CommandRun addDeleteCommand(CLI::App& program);
tool::CommandRun addPauseCommand(CLI::App& program);
tool::CommandRun addCloseCommand(CLI::App& program);
tool::CommandRun addOpenCommand(CLI::App& program);

}  // namespace serve
