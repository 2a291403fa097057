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
};

}  // namespace

tool::CommandRun addExportCommand(CLI::App& program) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = program.add_subcommand("export", "Write every result as the folder tree mosaic-study writes");
    command->add_option("--database", options->databaseUrl, "the study's database URL")->required();
    command->add_option("OUT", options->out, "a new or empty folder")->required();
    return [options] { return exportResults(options->databaseUrl, options->out); };
}

}  // namespace serve
