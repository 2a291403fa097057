// A program started as a child, and the stop requests (SIGINT, SIGHUP,
// SIGTERM) that reach it through runProcess.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tool {

// A program started with an argument vector, never through a shell: names and
// paths from the study file reach it as they are.
struct ProcessLaunch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path directory;
    // Set in the runner's own environment, which the program otherwise inherits.
    std::map<std::string, std::string> environment;
    // Left out of the environment the program inherits.
    std::vector<std::string> unset;
    // When set, the program's standard error comes through a pipe: each line
    // (without its line feed, cut at 4096 bytes) is handed to it, and the
    // bytes go on to the runner's standard error as they come unless
    // passErrorsOn is false. Otherwise the program inherits standard error.
    std::function<void(const std::string& line)> onErrorLine;
    bool passErrorsOn = true;
    // When set, what the program writes to descriptor 3 (traceDescriptor)
    // comes through a pipe, handed to it line by line as standard error is.
    std::function<void(const std::string& line)> onTraceLine;
};

inline constexpr int traceDescriptor = 3;

struct ProcessEnd {
    std::optional<int> exitCode;  // when it exited
    int signal = 0;               // the signal that ended it otherwise
    std::chrono::duration<double> duration{};
    bool stoppedByOperator = false;  // the stop request passed on

    std::string describe() const;
};

// Starts the program in a process group of its own, so that Ctrl+C in the
// terminal reaches only the runner, and with SIGTERM as its parent-death
// signal, so that a runner that is killed leaves no viewer behind. While it
// runs, whileWaiting is called about every 10 ms; a second stop request
// passes SIGTERM on to the program. Throws InputError when it cannot start.
ProcessEnd runProcess(const ProcessLaunch& launch, const std::function<void()>& whileWaiting = {});

// SIGINT and SIGHUP become stop requests, counted: the first stops the study
// after the trial, the second ends the trial now. SIGTERM ends the trial now
// at once, as a second request does.
void catchStopRequests();
int stopRequests();
void requestStop();
// While a trial waits to be started (its instructions shown), the first
// request stops the study before the trial, and says so.
void setWaitingToStart(bool waiting);

}  // namespace tool
