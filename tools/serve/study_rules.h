// The study's rules as the online server keeps them, apart from how
// requests arrive: which participant a link names and what of it is kept,
// the order a new participant gets, and when the completion code is handed
// out.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "serve/store/result_store.h"
#include "study_model/study_file.h"

namespace serve {

// The link's parameters that the study keeps with the results, and all of
// them in `all` (where the participant may be named); the others are not
// looked at. Nothing when one of those kept is no short text.
std::optional<Parameters> recordedParameters(const nlohmann::json& body, const study::OnlineSettings& online,
                                             Parameters& all);

// The participant the link names: "participant", else the study's own
// parameter; nothing when it names none.
std::optional<std::string> namedParticipant(const nlohmann::json& body, const Parameters& parameters,
                                            const study::OnlineSettings& online);

// The plan of a participant who begins, drawn as mosaic-study draws one:
// their arrival, group and row of a Latin square by the same least-filled
// rule over those present, and the study's design (JSON text) kept with it.
PlanMaker planMakerFor(const study::Study& study, const std::string& design);

// The completion code and the panel's link with it, once the participant
// has a complete result at every position; null before, so that nobody can
// take the code without doing the study.
nlohmann::json completionFields(const study::Study& study, const Standing& standing, const std::string& code);

// The attempts started per trial, keyed by the trial number as text.
nlohmann::json attemptCounts(const Standing& standing);

}  // namespace serve
