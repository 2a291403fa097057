#include "serve/study_rules.h"

#include <algorithm>

#include "serve/secrets.h"
#include "serve/study_links.h"
#include "study_model/trial_plan.h"

namespace serve {
namespace {

using nlohmann::json;

constexpr std::size_t completionCodeLetters = 10;
constexpr std::size_t longestParameter = 1024;

}  // namespace

std::optional<Parameters> recordedParameters(const json& body, const study::OnlineSettings& online, Parameters& all) {
    json given = body.value("parameters", json::object());
    if (given.is_null()) given = json::object();
    if (!given.is_object()) return std::nullopt;
    Parameters recorded;
    for (const auto& [name, value] : given.items()) {
        const bool kept = std::find(online.recordedParameters.begin(), online.recordedParameters.end(), name) !=
                          online.recordedParameters.end();
        if (!value.is_string()) {
            if (kept) return std::nullopt;
            continue;
        }
        const std::string& text = value.get_ref<const std::string&>();
        if (kept && text.size() > longestParameter) return std::nullopt;
        all[name] = text;
        if (kept) recorded[name] = text;
    }
    return recorded;
}

PlanMaker planMakerFor(const study::Study& study, const std::string& design) {
    return [&study, design](const std::vector<study::Arrival>& present) {
        DrawnPlan drawn;
        drawn.arrival = study::nextArrivalAmong(study, present, std::nullopt);
        study::ParticipantPlan& plan = drawn.plan;
        const std::uint64_t seed = std::stoull(randomToken().substr(0, 16), nullptr, 16);
        plan.seed = seed;
        plan.group = drawn.arrival.group;
        plan.groupArrival = drawn.arrival.groupNumber;
        plan.order = study::planOrder(study, {seed, drawn.arrival.groupNumber, plan.group});
        drawn.completionCode = randomBase32(completionCodeLetters);
        drawn.design = design;
        return drawn;
    };
}

json completionFields(const study::Study& study, const Standing& standing, const Participant& participant) {
    json fields = {{"complete", standing.complete}, {"completion_code", nullptr}, {"completion_url", nullptr}};
    if (standing.complete) {
        fields["completion_code"] = participant.completionCode;
        const study::StudyLink* link = linkOf(study, participant);
        const std::optional<std::string> address =
            link ? completionAddress(*link, participant.completionCode) : std::nullopt;
        if (address) fields["completion_url"] = *address;
    }
    return fields;
}

json attemptCounts(const Standing& standing) {
    json counts = json::object();
    for (const auto& [trial, count] : standing.attempts) counts[std::to_string(trial)] = count;
    return counts;
}

}  // namespace serve
