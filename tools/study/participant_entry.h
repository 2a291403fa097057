// A participant coming into a study: found by their id in any case, asked
// the study's questions, given a group and a number of arrival, and held to
// the study's trials as they were at the first session.
#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "study/study_run.h"
#include "study_model/participant_file.h"

namespace study_runner {

// The participant's folder in the results: an existing one whose name is
// the id in another case of letters, else one of the id itself.
std::filesystem::path participantFolder(const std::filesystem::path& resultsFolder, const std::string& participant);

// Where a participant's answers are asked for when --info does not give
// them: a terminal, or nowhere.
struct Questioning {
    std::istream* in = nullptr;
    std::ostream* out = nullptr;
};

// The participant's participant.json, written when they are new or give new
// answers, with their folder. A change of the study accepted is only
// recorded in the file returned: adoptAcceptedChanges writes it once the
// run is no longer refused, so that a refused run adopts nothing. Everything that
// keeps them from starting is thrown as StudyError before anything is
// written: answers missing or not fitting, a group missing, unknown or
// not theirs, trials changed since they began without acceptChangedStudy.
study::ParticipantFile enterParticipant(const study::Study& study, const RunOptions& options,
                                        const Questioning& questioning);
void adoptAcceptedChanges(const std::filesystem::path& folder, const study::ParticipantFile& participant);

}  // namespace study_runner
