#include "study_model/participant_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "study_model/study_file.h"

namespace study {
namespace {

std::string lockFileName(std::string participant) {
    std::transform(participant.begin(), participant.end(), participant.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "." + participant + ".running";
}

std::string hostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return "an unknown host";
    return name.data();
}

// What the holder wrote: "HOST PID".
std::string holderOf(int fd) {
    std::array<char, 300> text{};
    const ssize_t length = ::pread(fd, text.data(), text.size() - 1, 0);
    std::string holder(text.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    const std::size_t space = holder.rfind(' ');
    if (space == std::string::npos) return "another runner";
    return "the runner on host " + cutForMessage(holder.substr(0, space)) + ", process " +
           cutForMessage(holder.substr(space + 1, holder.find('\n', space) - space - 1));
}

}  // namespace

ParticipantLock::ParticipantLock(const std::filesystem::path& resultsFolder, const std::string& participant) {
    std::error_code error;
    std::filesystem::create_directories(resultsFolder, error);
    const std::filesystem::path file = resultsFolder / lockFileName(participant);
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd_ < 0) {
        throw StudyError("cannot write in the results folder " + cutPathForMessage(resultsFolder) + ": " +
                         std::strerror(errno));
    }
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const std::string why =
            errno == EWOULDBLOCK
                ? participant + " is running in " + holderOf(fd_) + " (or in a viewer it started); nothing was run"
                : "cannot lock " + cutPathForMessage(file) + ": " + std::strerror(errno);
        ::close(fd_);
        throw StudyError(why);
    }
    const std::string holder = hostName() + " " + std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, holder.data(), holder.size(), 0) < 0) {
        // The lock holds without the name of its holder; a second runner is
        // still refused, only less precisely.
        errno = 0;
    }
}

ParticipantLock::~ParticipantLock() { ::close(fd_); }

}  // namespace study
