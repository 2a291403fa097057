// mosaic-study run: checks the study, then runs the participant's trials not
// yet completed.
#include <memory>

#include "study/subcommand.h"

namespace study_runner {

tool::CommandRun addRunCommand(CLI::App& program) {
    auto line = std::make_shared<StudyCommandLine>();
    auto seed = std::make_shared<std::uint64_t>(0);
    CLI::App* command = program.add_subcommand(
        "run", "Check the study, then run the participant's trials not yet completed (resumes where it stopped)");
    RunOptions& options = line->options;
    command->add_option("--participant", options.participant, "participant ID: results go to RESULTS/ID/")->required();
    const CLI::Option* seedOption =
        command->add_option("--seed", *seed, "seed of a random order of trials (default: a fresh one, recorded)");
    command->add_option("--group", options.group, "the participant's group, for a study whose groups are given");
    command
        ->add_option("--info", options.info,
                     "KEY=VALUE: an answer to one of the study's participant fields (asked in a terminal when not "
                     "given)")
        ->allow_extra_args(false);
    command->add_flag("--accept-changed-study", options.acceptChangedStudy,
                      "resume although the study's trials changed since the participant began (recorded)");
    addStudyOptions(*command, *line);
    return [line, seed, seedOption] {
        RunOptions parsed = parsedOptions(*line);
        if (*seedOption) parsed.seed = *seed;
        return runStudy(parsed);
    };
}

}  // namespace study_runner
