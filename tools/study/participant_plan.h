#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/study_file.h"

namespace study {

// The order in which one participant meets the trials, kept in order.json in
// the participant's folder so that a resumed study keeps it.
struct ParticipantPlan {
    std::optional<std::uint64_t> seed;  // for a random order
    std::vector<int> order;             // trial numbers
};

// The plan already in the folder, or a new one: the study's order, or for a
// random order a shuffle drawn from seed (a fresh one when not given).
// Throws StudyError when the kept plan does not fit the study's trials.
ParticipantPlan loadOrMakePlan(const Study& study, const std::filesystem::path& participantFolder,
                               std::optional<std::uint64_t> seed);

}  // namespace study
