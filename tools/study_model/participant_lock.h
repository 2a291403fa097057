// One runner at a time on a participant: RESULTS/.ID.running, the id in
// lower case as a results folder that ignores case names the folder, held
// with flock for as long as the runner (and the viewer it starts, which
// inherits it) lives. A lock left by a process that has ended is free again,
// so it is taken over without a word.
#pragma once

#include <filesystem>
#include <string>

namespace study {

class ParticipantLock {
public:
    // Throws StudyError naming the host and process of the runner that holds
    // the participant.
    ParticipantLock(const std::filesystem::path& resultsFolder, const std::string& participant);
    ~ParticipantLock();
    ParticipantLock(const ParticipantLock&) = delete;
    ParticipantLock& operator=(const ParticipantLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace study
