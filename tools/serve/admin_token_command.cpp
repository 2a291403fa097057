// mosaic-serve admin-token: makes a new admin token; the old one stops
// working.
#include <memory>

#include "serve/serve_commands.h"
#include "serve/subcommand.h"

namespace serve {

tool::CommandRun addAdminTokenCommand(CLI::App& program) {
    auto databaseUrl = std::make_shared<std::string>();
    CLI::App* command =
        program.add_subcommand("admin-token", "Make a new admin token, printed once; the old one stops working");
    command->add_option("--database", *databaseUrl, "the study's database URL")->required();
    return [databaseUrl] { return makeAdminToken(*databaseUrl); };
}

}  // namespace serve
