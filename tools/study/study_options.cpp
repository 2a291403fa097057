// The options that mosaic-study's run and check share.
#include <map>

#include "common/viewer_command.h"
#include "study/subcommand.h"

namespace study_runner {
namespace {

const std::map<std::string, DisplayChoice> displays{
    {"auto", DisplayChoice::automatic}, {"window", DisplayChoice::window}, {"headless", DisplayChoice::headless}};

}  // namespace

void addStudyOptions(CLI::App& command, StudyCommandLine& line) {
    line.options.viewer = tool::viewerBesideThisProgram();
    command.add_option("STUDY", line.options.studyFile, "study file (TOML)")->required();
    command
        .add_option("--display", line.display,
                    "window: the viewer in a window; headless: on each trial's script; auto: a window when a "
                    "display is reachable")
        ->check(CLI::IsMember({"auto", "window", "headless"}))
        ->capture_default_str();
    command.add_option("--viewer", line.options.viewer, "the viewer to run")->capture_default_str();
}

RunOptions parsedOptions(const StudyCommandLine& line) {
    RunOptions options = line.options;
    options.display = displays.at(line.display);
    return options;
}

}  // namespace study_runner
