// Runs a program (the viewer) as a child process, and counts the stop
// requests that it passes on.
#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "common/tool_error.h"

namespace tool {
namespace {

std::atomic<int> stopCount{0};
std::atomic<bool> waitingToStart{false};

void onStopSignal(int signal) {
    int count = stopCount.load();
    // SIGTERM, as from kill, counts as the request that ends the trial.
    while (!stopCount.compare_exchange_weak(count, signal == SIGTERM ? std::max(count + 1, 2) : count + 1)) {
    }
    const char* message = count != 0 || signal == SIGTERM ? "\nmosaic-study: asking the viewer to stop\n"
                          : waitingToStart.load()
                              ? "\nmosaic-study: stopping before this trial; run the study again to "
                                "resume here\n"
                              : "\nmosaic-study: stopping after this trial (again to end the trial now)\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, std::strlen(message));
}

std::vector<std::string> environmentFor(const std::map<std::string, std::string>& overrides,
                                        const std::vector<std::string>& unset) {
    std::vector<std::string> texts;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (!overrides.contains(name) && std::find(unset.begin(), unset.end(), name) == unset.end()) {
            texts.push_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        texts.emplace_back(name).append("=").append(value);
    }
    return texts;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// One of the program's outputs read from a pipe and cut into lines for the
// runner; standard error is also passed on as it comes.
class LinePipe {
public:
    static constexpr std::size_t longestLine = 4096;

    LinePipe(const ProcessLaunch& launch, const std::function<void(const std::string&)>& onLine, int descriptor,
             bool passOn)
        : onLine_(onLine), descriptor_(descriptor), passOn_(passOn) {
        if (!onLine_) {
            return;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw InputError("cannot make a pipe for the output of " + launch.program.string() + ": " +
                             std::strerror(errno));
        }
        read_ = ends[0];
        write_ = ends[1];
    }
    ~LinePipe() {
        closeEnd(read_);
        closeEnd(write_);
    }
    LinePipe(const LinePipe&) = delete;
    LinePipe& operator=(const LinePipe&) = delete;

    // In the child, before exec: async-signal-safe.
    void becomeDescriptor() const {
        if (write_ >= 0) {
            ::dup2(write_, descriptor_);
        }
    }
    // In the parent, once the child has it.
    void started() {
        closeEnd(write_);
        if (read_ >= 0) {
            ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) | O_NONBLOCK);
        }
    }
    // Waits up to the time for something to read on either pipe and reads
    // what there is.
    static void waitAndRead(LinePipe& first, LinePipe& second, std::chrono::milliseconds time) {
        pollfd waiting[2] = {{first.read_, POLLIN, 0}, {second.read_, POLLIN, 0}};
        if (first.read_ < 0 && second.read_ < 0) {
            std::this_thread::sleep_for(time);
        } else if (::poll(waiting, 2, static_cast<int>(time.count())) > 0) {
            if (first.read_ >= 0) first.readAvailable();
            if (second.read_ >= 0) second.readAvailable();
        }
    }
    // After the child's end: what it left in the pipe, and its last line.
    void finish() {
        if (read_ >= 0) {
            readAvailable();
        }
        closeEnd(read_);
        if (!line_.empty() || cut_) {
            onLine_(line_);
        }
        line_.clear();
        cut_ = false;
    }

private:
    static void closeEnd(int& end) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }

    void readAvailable() {
        char bytes[4096];
        for (;;) {
            const ssize_t count = ::read(read_, bytes, sizeof bytes);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                if (count == 0) {
                    closeEnd(read_);  // every writer has closed it
                }
                return;
            }
            const auto size = static_cast<std::size_t>(count);
            passOn(bytes, size);
            split(bytes, size);
        }
    }

    void passOn(const char* bytes, std::size_t size) {
        while (passOn_ && size > 0) {
            const ssize_t written = ::write(STDERR_FILENO, bytes, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                passOn_ = false;  // the runner's own standard error is gone
                return;
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    void split(const char* bytes, std::size_t size) {
        for (std::size_t k = 0; k < size; ++k) {
            if (bytes[k] == '\n') {
                onLine_(line_);
                line_.clear();
                cut_ = false;
            } else if (line_.size() < longestLine) {
                line_ += bytes[k];
            } else {
                cut_ = true;
            }
        }
    }

    std::function<void(const std::string&)> onLine_;
    int descriptor_;
    bool passOn_;
    int read_ = -1;
    int write_ = -1;
    std::string line_;
    bool cut_ = false;
};

}  // namespace

std::string ProcessEnd::describe() const {
    if (exitCode) {
        return "exit code " + std::to_string(*exitCode);
    }
    return "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

namespace {

// What the child needs to become the program, all made before the fork.
struct ChildStart {
    std::string program;
    std::string directory;
    std::vector<char*> argv;
    std::vector<char*> envp;
    pid_t runner;
};

// In the child: only async-signal-safe calls until exec.
[[noreturn]] void becomeProgram(const ChildStart& start, const LinePipe& errors, const LinePipe& trace) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The runner ignores SIGPIPE; the viewer gets the default back.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fallback, nullptr);
    if (::getppid() != start.runner || ::chdir(start.directory.c_str()) != 0) {
        ::_exit(127);
    }
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
    }
    errors.becomeDescriptor();
    trace.becomeDescriptor();
    ::execve(start.program.c_str(), start.argv.data(), start.envp.data());
    ::_exit(127);
}

// In the parent: the child's outputs read until it has ended, a second stop
// request passed on to its process group.
ProcessEnd waitForEnd(pid_t child, LinePipe& errors, LinePipe& trace, const std::function<void()>& whileWaiting) {
    ProcessEnd end;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            break;
        }
        if (stopRequests() >= 2 && !end.stoppedByOperator) {
            ::kill(-child, SIGTERM);
            end.stoppedByOperator = true;
        }
        if (whileWaiting) {
            whileWaiting();
        }
        LinePipe::waitAndRead(errors, trace, std::chrono::milliseconds(10));
    }
    errors.finish();
    trace.finish();
    if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
    } else {
        end.signal = WTERMSIG(status);
    }
    return end;
}

}  // namespace

ProcessEnd runProcess(const ProcessLaunch& launch, const std::function<void()>& whileWaiting) {
    std::vector<std::string> argumentTexts = {launch.program.string()};
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environmentTexts = environmentFor(launch.environment, launch.unset);
    const ChildStart start{.program = launch.program.string(),
                           .directory = launch.directory.string(),
                           .argv = pointersTo(argumentTexts),
                           .envp = pointersTo(environmentTexts),
                           .runner = ::getpid()};
    LinePipe errors(launch, launch.onErrorLine, STDERR_FILENO, launch.passErrorsOn);
    LinePipe trace(launch, launch.onTraceLine, traceDescriptor, false);

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        throw InputError("cannot start " + start.program + ": " + std::strerror(errno));
    }
    if (child == 0) {
        becomeProgram(start, errors, trace);
    }
    ::setpgid(child, child);
    errors.started();
    trace.started();
    ProcessEnd end = waitForEnd(child, errors, trace, whileWaiting);
    end.duration = std::chrono::steady_clock::now() - started;
    return end;
}

void catchStopRequests() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

int stopRequests() { return stopCount.load(); }

void requestStop() { ++stopCount; }

void setWaitingToStart(bool waiting) { waitingToStart = waiting; }

}  // namespace tool
