// mosaic-serve check: what run refuses of a study, with nothing served.
#include <memory>

#include "serve/serve_commands.h"
#include "serve/subcommand.h"

namespace serve {
namespace {

struct CheckOptions {
    std::filesystem::path studyFile;
    std::filesystem::path webFolder;
};

}  // namespace

tool::CommandRun addCheckCommand(CLI::App& program) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command =
        program.add_subcommand("check", "Check the study for online use, as run does first; serve nothing");
    command->add_option("STUDY", options->studyFile, "study file (TOML)")->required();
    command->add_option("--web", options->webFolder, "the browser build (default: web/ beside this program)");
    return [options] { return checkStudy(options->studyFile, options->webFolder); };
}

}  // namespace serve
