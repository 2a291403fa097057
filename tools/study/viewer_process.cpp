// Runs the viewer as a child process and counts the runner's stop requests.
#include "study/viewer_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "common/study_file.h"

extern char** environ;

namespace study {
namespace {

// Raised by the signal handler as well as by requestStop, so it has to be atomic. Nothing lowers
// it: a request once made holds for the rest of the run.
std::atomic<int> stopCount{0};

void onStopSignal(int) {
    const int count = ++stopCount;
    const char* message = count == 1 ? "\nmosaic-study: stopping after this trial (again to end the trial now)\n"
                                     : "\nmosaic-study: asking the viewer to stop\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, std::strlen(message));
}

std::vector<std::string> environmentFor(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> texts;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!overrides.contains(text.substr(0, text.find('=')))) {
            texts.push_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        texts.emplace_back(name).append("=").append(value);
    }
    return texts;
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unchanged while it is used. The closing null marks the end for execve.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string ProcessEnd::describe() const {
    if (exitCode) {
        return "exit code " + std::to_string(*exitCode);
    }
    return "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

ProcessEnd runProcess(const ProcessLaunch& launch, const std::function<void()>& whileWaiting) {
    std::vector<std::string> argumentTexts = {launch.program.string()};
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environmentTexts = environmentFor(launch.environment);
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);
    const std::string program = launch.program.string();
    const std::string directory = launch.directory.string();
    const pid_t runner = ::getpid();

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        throw StudyError("cannot start " + program + ": " + std::strerror(errno));
    }
    if (child == 0) {
        // Only async-signal-safe calls until exec.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != runner || ::chdir(directory.c_str()) != 0) {
            ::_exit(127);
        }
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0) {
            ::dup2(nothing, STDIN_FILENO);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(child, child);

    bool forwarded = false;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            break;
        }
        if (stopRequests() >= 2 && !forwarded) {
            ::kill(-child, SIGTERM);
            forwarded = true;
        }
        if (whileWaiting) {
            whileWaiting();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ProcessEnd end;
    end.duration = std::chrono::steady_clock::now() - started;
    if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
    } else {
        end.signal = WTERMSIG(status);
    }
    return end;
}

void catchStopRequests() {
    // The flags stay zero, without SA_RESTART, so a signal can interrupt blocking calls; the EINTR
    // checks above retry them.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

int stopRequests() { return stopCount.load(); }

// Counts like one Ctrl+C but prints no message; two calls end the running trial.
void requestStop() { ++stopCount; }

}  // namespace study
