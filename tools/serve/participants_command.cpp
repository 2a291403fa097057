// mosaic-serve participants: every participant of the study with their status.
#include <iostream>
#include <memory>

#include "serve/participant_actions.h"
#include "serve/server_clock.h"
#include "serve/subcommand.h"

namespace serve {
namespace {

struct ListOptions {
    std::string databaseUrl;
    int abandonedAfterMinutes = 30;
    std::filesystem::path clockOffsetFile;  // for tests, as run takes it
};

}  // namespace

tool::CommandRun addParticipantsCommand(CLI::App& program) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* command = program.add_subcommand(
        "participants", "List every participant: status, first visit, beginning, last activity, trials, code");
    command->add_option("--database", options->databaseUrl, "the study's database URL")->required();
    command
        ->add_option("--abandoned-after-minutes", options->abandonedAfterMinutes,
                     "inactive this long: abandoned (the study's abandoned_after_minutes)")
        ->capture_default_str()
        ->check(CLI::Range(1, 7 * 24 * 60));
    command->add_option("--clock-offset-file", options->clockOffsetFile)->group("");
    return [options] {
        const UtcMilliseconds now =
            options->clockOffsetFile.empty() ? SystemClock().now() : OffsetClock(options->clockOffsetFile).now();
        listParticipants(*openResultStore(options->databaseUrl), now, options->abandonedAfterMinutes, std::cout);
        return 0;
    };
}

}  // namespace serve
