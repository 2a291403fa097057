#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    // Set when the program was killed for running past its time limit.
    bool timedOut = false;
};

// Runs build/mosaic in directory with the arguments and only the given
// environment (plus PATH and MOSAIC_QUIET unset unless given).
RunResult runMosaic(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {});

// Runs any program the same way; one still running after limit is killed
// (SIGKILL) and its result marked timedOut.
RunResult runProgram(const std::string& program, const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                     std::chrono::milliseconds limit = std::chrono::milliseconds::max());

// Starts build/mosaic without waiting for it, its output discarded.
int startMosaic(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment);
// Starts build/mosaic with its standard output on an open descriptor (a
// pipe, say) and its standard error going to errors.
int startMosaicWithOutput(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment, int outDescriptor,
                          const std::filesystem::path& errors);
// Starts any program the same way, its standard error going to errors and
// its standard output to output; -1 when it cannot be started.
int startProgram(const std::string& program, const std::filesystem::path& directory,
                 const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& errors, const std::filesystem::path& output = "/dev/null");
// Starts any program with its standard output on an open descriptor and its
// standard error going to errors; -1 when it cannot be started.
int startProgramWithOutput(const std::string& program, const std::filesystem::path& directory,
                           const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, int outDescriptor,
                           const std::filesystem::path& errors);
// The exit code of a started program, or 128 + the signal that ended it.
int waitForExit(int child);

// The lines of a trace file.
std::vector<std::string> readLines(const std::filesystem::path& file);
// The lines whose event (text after the tick) starts with prefix.
std::vector<std::string> eventsStartingWith(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace testing_support
