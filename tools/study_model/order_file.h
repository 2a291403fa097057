// A participant's plan in order.json of their folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "study_model/participant_plan.h"
#include "study_model/study_file.h"

namespace study {

// The plan already in the folder, or a new one drawn by planOrder for the
// participant of participant.json in the folder (its group and arrival), a
// random draw from seed (a fresh one when not given). Throws StudyError when
// the kept plan does not fit the trials of the participant's group.
ParticipantPlan loadOrMakePlan(const Study& study, const std::filesystem::path& participantFolder,
                               std::optional<std::uint64_t> seed);
// order.json in the folder, as loadOrMakePlan reads it back.
void writePlan(const std::filesystem::path& participantFolder, const ParticipantPlan& plan);
std::filesystem::path planFile(const std::filesystem::path& participantFolder);

}  // namespace study
