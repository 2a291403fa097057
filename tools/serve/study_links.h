// The study's links as the server takes them: which link a visit comes by,
// the participant it names, where a finished participant goes, and the
// addresses printed at the start for the researcher to hand out.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "serve/store/result_store.h"
#include "study_model/study_file.h"

namespace serve {

// The link the visit's parameters name with "link", else the first; none
// when they name one the study lacks.
const study::StudyLink* arrivalLink(const study::OnlineSettings& online, const Parameters& parameters);

// The participant the visit names: "participant" in the body, else the
// link's own parameter; nothing when it names none.
std::optional<std::string> namedParticipant(const nlohmann::json& body, const Parameters& parameters,
                                            const study::StudyLink& link);

// The link a participant came by; the first for one kept before links were,
// none for a link the study no longer has.
const study::StudyLink* linkOf(const study::Study& study, const Participant& participant);

// The link's completion address with each "{code}" replaced by the code;
// none when the link has no address.
std::optional<std::string> completionAddress(const study::StudyLink& link, const std::string& code);

// One line per link: its name, the address to hand out with its
// participant parameter, and whether it is closed or has a quota.
std::vector<std::string> printedLinks(const study::OnlineSettings& online, const std::string& publicUrl);

}  // namespace serve
