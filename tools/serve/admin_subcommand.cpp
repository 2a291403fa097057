#include "serve/admin_subcommand.h"

#include <iostream>
#include <memory>

#include "serve/participant_actions.h"
#include "serve/server_clock.h"

namespace serve {
namespace {

struct ActionOptions {
    std::string databaseUrl;
    std::string participant;
    std::string message;
    std::string reason;
};

}  // namespace

tool::CommandRun addParticipantActionCommand(CLI::App& program, const char* name, const char* help,
                                             AdminAction action) {
    auto options = std::make_shared<ActionOptions>();
    CLI::App* command = program.add_subcommand(name, help);
    command->add_option("--database", options->databaseUrl, "the study's database URL")->required();
    command->add_option("PARTICIPANT", options->participant, "the participant's id (any case)")->required();
    command->add_option("--reason", options->reason, "why, kept in the admin log")->required();
    return [options, action] {
        return changeParticipant(*openResultStore(options->databaseUrl), action, options->participant, options->reason,
                                 SystemClock().now(), std::cout);
    };
}

tool::CommandRun addStudyStateCommand(CLI::App& program, const char* name, const char* help, StudyState state) {
    auto options = std::make_shared<ActionOptions>();
    CLI::App* command = program.add_subcommand(name, help);
    command->add_option("--database", options->databaseUrl, "the study's database URL")->required();
    if (state != StudyState::open) {
        command->add_option("--message", options->message, "what newcomers are told instead")->required();
    }
    command->add_option("--reason", options->reason, "why, kept in the admin log");
    return [options, state] {
        return setStudyState(*openResultStore(options->databaseUrl), state, options->message, options->reason,
                             SystemClock().now(), std::cout);
    };
}

}  // namespace serve
