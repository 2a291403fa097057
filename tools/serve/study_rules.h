// The study's rules as the online server keeps them, apart from how
// requests arrive: what of a link is kept,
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

// The plan of a participant who begins, drawn as mosaic-study draws one:
// their arrival, group and row of a Latin square by the same least-filled
// rule over those present, and the study's design (JSON text) kept with it.
PlanMaker planMakerFor(const study::Study& study, const std::string& design);

// The participant's completion code and their link's completion address
// with it, once they have a complete result at every position; null before,
// so that nobody can take the code without doing the study.
nlohmann::json completionFields(const study::Study& study, const Standing& standing, const Participant& participant);

// The attempts started per trial, keyed by the trial number as text.
nlohmann::json attemptCounts(const Standing& standing);

}  // namespace serve
