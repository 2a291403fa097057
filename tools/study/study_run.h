#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace study_runner {

enum class DisplayChoice { automatic, window, headless };

struct RunOptions {
    std::filesystem::path studyFile;
    std::string participant;
    std::optional<std::uint64_t> seed;
    DisplayChoice display = DisplayChoice::automatic;
    std::filesystem::path viewer;
    std::optional<std::string> group;  // for a study whose groups are given
    std::vector<std::string> info;     // KEY=VALUE answers to the participant fields
    bool acceptChangedStudy = false;   // resume although the trials changed
};

// Checks the study, then runs the participant's trials not yet completed.
// Returns the exit status: 0 when every trial is complete.
int runStudy(const RunOptions& options);
// Only the checks; 0 when the study can run.
int checkStudy(const RunOptions& options);

}  // namespace study_runner
