#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/study_file.h"

namespace study {

// The order in which one participant meets the trials, kept in order.json in
// the participant's folder so that a resumed study keeps it. An order.json
// kept before groups and Latin squares holds only the seed and the order.
struct ParticipantPlan {
    std::optional<std::uint64_t> seed;  // for a random order of trials or blocks
    std::optional<int> arrival;         // the Latin square's row
    std::optional<std::string> group;
    std::vector<int> order;  // trial numbers
};

// The plan already in the folder, or a new one drawn by planOrder for the
// participant of participant.json in the folder (its group and arrival), a
// random draw from seed (a fresh one when not given). Throws StudyError when
// the kept plan does not fit the trials of the participant's group.
ParticipantPlan loadOrMakePlan(const Study& study, const std::filesystem::path& participantFolder,
                               std::optional<std::uint64_t> seed);
// order.json in the folder, as loadOrMakePlan reads it back.
void writePlan(const std::filesystem::path& participantFolder, const ParticipantPlan& plan);

}  // namespace study
