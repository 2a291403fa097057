// The shape the admin's subcommands share: on --database, one action on a
// participant (exclude, restore, delete) or on the study (pause, close,
// open), with the reason kept in the admin log.
#pragma once

#include "common/command_line.h"
#include "serve/store/result_store.h"

namespace serve {

tool::CommandRun addParticipantActionCommand(CLI::App& program, const char* name, const char* help, AdminAction action);
// A pause or a close asks for the message newcomers are told.
tool::CommandRun addStudyStateCommand(CLI::App& program, const char* name, const char* help, StudyState state);

}  // namespace serve
