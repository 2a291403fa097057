// mosaic-study: the controlling program that runs a study's trials in the
// viewer; one subcommand per file, listed here in the order --help shows.
#include <csignal>
#include <cstdio>

#include "common/command_line.h"
#include "study/subcommand.h"

namespace {

constexpr tool::AddCommand subcommands[] = {study_runner::addRunCommand, study_runner::addCheckCommand};

}  // namespace

int main(int argc, char** argv) {
    // Each line reaches a log as it is written, also when the output is
    // redirected, so that a log read during the study is up to date.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // Output read by a program that stops reading (| head -1) is lost, and
    // the study goes on: a write then fails with EPIPE instead of ending
    // the runner mid-trial.
    std::signal(SIGPIPE, SIG_IGN);
    return tool::runSubcommands(
        argc, argv, {"mosaic-study", "runs the trials of a study in the mosaic viewer and keeps their recordings"},
        subcommands);
}
