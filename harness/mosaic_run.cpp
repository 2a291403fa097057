#include "mosaic_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_files.h"

namespace testing_support {

namespace {

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

namespace {

// Spawns program in directory with exactly the given environment (and PATH),
// its standard output and error going to the given files, or standard output
// to outDescriptor when that is not -1.
pid_t spawnProgram(const std::string& program, const std::filesystem::path& directory,
                   const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                   const std::filesystem::path& outFile, const std::filesystem::path& errFile, int outDescriptor = -1) {
    std::vector<std::string> argumentTexts = {program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts;
    if (const char* path = std::getenv("PATH")) {
        environmentTexts.push_back(std::string("PATH=") + path);
    }
    for (const auto& [name, value] : environment) {
        environmentTexts.push_back(std::string(name).append("=").append(value));
    }
    std::vector<char*> argv;
    argv.reserve(argumentTexts.size() + 1);
    for (std::string& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environmentTexts.size() + 1);
    for (std::string& text : environmentTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outDescriptor == -1) {
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_adddup2(&actions, outDescriptor, 1);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t child = 0;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    return child;
}

}  // namespace

int waitForExit(int child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// The exit code of child, or nothing when it is still running after limit.
std::optional<int> exitWithin(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunResult runProgram(const std::string& program, const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                     std::chrono::milliseconds limit) {
    TempDir outputs;
    const pid_t child =
        spawnProgram(program, directory, arguments, environment, outputs / "stdout", outputs / "stderr");
    RunResult result;
    if (limit == std::chrono::milliseconds::max()) {
        result.exitCode = waitForExit(child);
    } else if (const std::optional<int> code = exitWithin(child, limit)) {
        result.exitCode = *code;
    } else {
        kill(child, SIGKILL);
        result.exitCode = waitForExit(child);
        result.timedOut = true;
    }
    result.out = readText(outputs / "stdout");
    result.err = readText(outputs / "stderr");
    return result;
}

int startMosaic(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment) {
    return spawnProgram(MOSAIC_BINARY, directory, arguments, environment, "/dev/null", "/dev/null");
}

int startMosaicWithOutput(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment, int outDescriptor,
                          const std::filesystem::path& errors) {
    return startProgramWithOutput(MOSAIC_BINARY, directory, arguments, environment, outDescriptor, errors);
}

int startProgramWithOutput(const std::string& program, const std::filesystem::path& directory,
                           const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, int outDescriptor,
                           const std::filesystem::path& errors) {
    try {
        return spawnProgram(program, directory, arguments, environment, "", errors, outDescriptor);
    } catch (const std::runtime_error&) {
        return -1;
    }
}

int startProgram(const std::string& program, const std::filesystem::path& directory,
                 const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& errors, const std::filesystem::path& output) {
    try {
        return spawnProgram(program, directory, arguments, environment, output, errors);
    } catch (const std::runtime_error&) {
        return -1;
    }
}

RunResult runMosaic(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment) {
    return runProgram(MOSAIC_BINARY, directory, arguments, environment);
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> eventsStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> events;
    for (const std::string& line : lines) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, prefix.size(), prefix) == 0) {
            events.push_back(line.substr(space + 1));
        }
    }
    return events;
}

}  // namespace testing_support
