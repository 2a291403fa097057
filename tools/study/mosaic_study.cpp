// mosaic-study: the controlling program that runs a study's trials in the viewer.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

#include "common/viewer_command.h"
#include "study/study_run.h"

int main(int argc, char** argv) {
    // Each line reaches a log as it is written, also when the output is
    // redirected, so that a log read during the study is up to date.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // Output read by a program that stops reading (| head -1) is lost, and
    // the study goes on: a write then fails with EPIPE instead of ending
    // the runner mid-trial.
    std::signal(SIGPIPE, SIG_IGN);
    // Setting up the options can throw too (CLI11 checks its own table).
    try {
        CLI::App app{"mosaic-study: runs the trials of a study in the mosaic viewer and keeps their recordings"};
        app.require_subcommand(1);
        app.failure_message([](const CLI::App*, const CLI::Error& error) {
            return "mosaic-study: " + std::string(error.what()) + " (see --help)\n";
        });

        study_runner::RunOptions options;
        options.viewer = tool::viewerBesideThisProgram();
        const std::map<std::string, study_runner::DisplayChoice> displays{
            {"auto", study_runner::DisplayChoice::automatic},
            {"window", study_runner::DisplayChoice::window},
            {"headless", study_runner::DisplayChoice::headless}};
        std::string display = "auto";
        std::uint64_t seed = 0;

        CLI::App* run = app.add_subcommand(
            "run", "Check the study, then run the participant's trials not yet completed (resumes where it stopped)");
        run->add_option("STUDY", options.studyFile, "study file (TOML)")->required();
        run->add_option("--participant", options.participant, "participant ID: results go to RESULTS/ID/")->required();
        CLI::Option* seedOption =
            run->add_option("--seed", seed, "seed of a random order of trials (default: a fresh one, recorded)");
        run->add_option("--group", options.group, "the participant's group, for a study whose groups are given");
        run->add_option("--info", options.info,
                        "KEY=VALUE: an answer to one of the study's participant fields (asked in a terminal "
                        "when not given)")
            ->allow_extra_args(false);
        run->add_flag("--accept-changed-study", options.acceptChangedStudy,
                      "resume although the study's trials changed since the participant began (recorded)");
        for (CLI::App* command : {run, app.add_subcommand("check", "Check the study and its data sets; run nothing")}) {
            if (command != run) {
                command->add_option("STUDY", options.studyFile, "study file (TOML)")->required();
            }
            command
                ->add_option("--display", display,
                             "window: the viewer in a window; headless: on each trial's script; auto: a window when a "
                             "display is reachable")
                ->check(CLI::IsMember({"auto", "window", "headless"}))
                ->capture_default_str();
            command->add_option("--viewer", options.viewer, "the viewer to run")->capture_default_str();
        }

        CLI11_PARSE(app, argc, argv);
        options.display = displays.at(display);
        if (*seedOption) {
            options.seed = seed;
        }
        return *run ? study_runner::runStudy(options) : study_runner::checkStudy(options);
    } catch (const std::exception& error) {
        std::cerr << "mosaic-study: " << error.what() << '\n';
        return 1;
    }
}
