// mosaic-serve export: writes every result as the folder tree mosaic-study
// writes.
#include <memory>

#include "serve/serve_commands.h"
#include "serve/subcommand.h"

namespace serve {
namespace {

struct ExportOptions {
    std::string databaseUrl;
    std::filesystem::path out;
    bool withScripted = false;
    bool withExcluded = false;
};

}  // namespace

tool::CommandRun addExportCommand(CLI::App& program) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = program.add_subcommand("export", "Write every result as the folder tree mosaic-study writes");
    command->add_option("--database", options->databaseUrl, "the study's database URL")->required();
    command->add_option("OUT", options->out, "a new or empty folder")->required();
    command->add_flag("--with-scripted", options->withScripted,
                      "also the participants whose trials the page played from their scripts (a server run with "
                      "--play-scripts-for-tests), each marked so");
    command->add_flag("--with-excluded", options->withExcluded,
                      "also the participants the admin excluded (admin_actions.csv says who and why)");
    return [options] {
        return exportResults(options->databaseUrl, options->out, {options->withScripted, options->withExcluded});
    };
}

}  // namespace serve
