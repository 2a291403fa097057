// Each participant's order of the trials, drawn once and kept.
#include "study_model/order_file.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "common/safe_file.h"
#include "study_model/participant_file.h"
#include "study_model/trial_plan.h"
#include "study_model/trial_results.h"

namespace study {
namespace {

using nlohmann::json;

constexpr const char* planName = "order.json";

// Each trial of the participant's group once.
bool fitsStudy(const std::vector<int>& order, const Study& study, const std::optional<std::string>& group) {
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected;
    for (const Trial* trial : trialsOfGroup(study, group)) expected.push_back(trial->number);
    return sorted == expected;
}

bool drawsAtRandom(const Study& study) {
    return study.order == TrialOrder::random || study.blockOrder == BlockOrder::random;
}

StudyError notAKeptOrder(const std::filesystem::path& file, const std::string& why) {
    return StudyError(file.string() + ": not an order this runner wrote (" + why + ")");
}

bool fitsAnInt(const json& number) {
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    if (number.is_number_unsigned()) return number.get<std::uint64_t>() <= static_cast<std::uint64_t>(highest);
    return number.is_number_integer() && number.get<std::int64_t>() >= lowest && number.get<std::int64_t>() <= highest;
}

// The kept numbers are taken only when they are whole and fit, so that none is
// converted into a trial number or seed it never was.
std::vector<int> keptOrder(const json& order, const std::filesystem::path& file) {
    std::vector<int> numbers;
    for (const json& number : order.get<std::vector<json>>()) {
        if (!fitsAnInt(number)) throw notAKeptOrder(file, "\"order\" holds " + number.dump() + ", no trial number");
        numbers.push_back(number.get<int>());
    }
    return numbers;
}

// The arrival within the group, "group_arrival" as participant.json names
// it; an order.json written before that name holds it as "arrival".
std::optional<int> keptGroupArrival(const json& kept, const std::filesystem::path& file) {
    const bool named = kept.contains("group_arrival");
    const bool old = kept.contains("arrival");
    if (named && old) throw notAKeptOrder(file, "it holds both \"group_arrival\" and \"arrival\"");
    if (!named && !old) return std::nullopt;
    const char* key = named ? "group_arrival" : "arrival";
    const json& arrival = kept.at(key);
    if (arrival.is_null()) return std::nullopt;
    if (!fitsAnInt(arrival) || arrival.get<int>() < 0) {
        throw notAKeptOrder(file, "\"" + std::string(key) + "\" is " + arrival.dump() + ", no number of arrival");
    }
    return arrival.get<int>();
}

std::optional<std::uint64_t> keptSeed(const json& seed, const std::filesystem::path& file) {
    if (seed.is_null()) return std::nullopt;
    if (!seed.is_number_unsigned()) throw notAKeptOrder(file, "\"seed\" is " + seed.dump() + ", no seed");
    return seed.get<std::uint64_t>();
}

}  // namespace

ParticipantPlan loadOrMakePlan(const Study& study, const std::filesystem::path& participantFolder,
                               std::optional<std::uint64_t> seed) {
    const std::filesystem::path file = planFile(participantFolder);
    const std::optional<ParticipantFile> participant = readParticipantFile(participantFolder);
    ParticipantPlan plan;
    if (std::ifstream in{file}) {
        try {
            const json kept = json::parse(in);
            plan.seed = keptSeed(kept.at("seed"), file);
            plan.order = keptOrder(kept.at("order"), file);
            plan.groupArrival = keptGroupArrival(kept, file);
            if (kept.contains("group") && !kept["group"].is_null()) plan.group = kept["group"].get<std::string>();
        } catch (const json::exception& error) {
            throw notAKeptOrder(file, error.what());
        }
        if (!fitsStudy(plan.order, study, plan.group)) {
            const std::size_t trials = trialsOfGroup(study, plan.group).size();
            throw StudyError(file.string() + " holds an order of other trials than the " + std::to_string(trials) +
                             (plan.group ? " of group \"" + cutForMessage(*plan.group) + "\" in " : " of ") +
                             study.file.string());
        }
        if (seed && plan.seed != seed) {
            throw StudyError(file.string() + " already holds this participant's order, drawn with seed " +
                             (plan.seed ? std::to_string(*plan.seed) : std::string("none")));
        }
        return plan;
    }
    PlanDraw draw;
    if (drawsAtRandom(study)) {
        plan.seed = seed.value_or(std::random_device{}());
        draw.seed = *plan.seed;
    }
    if (participant) {
        plan.groupArrival = participant->groupArrival;
        plan.group = participant->group;
        draw.arrival = participant->groupArrival;
        draw.group = participant->group;
    }
    plan.order = planOrder(study, draw);
    writePlan(participantFolder, plan);
    return plan;
}

void writePlan(const std::filesystem::path& participantFolder, const ParticipantPlan& plan) {
    const json kept = {{"seed", plan.seed ? json(*plan.seed) : json(nullptr)},
                       {"group_arrival", plan.groupArrival ? json(*plan.groupArrival) : json(nullptr)},
                       {"group", plan.group ? json(*plan.group) : json(nullptr)},
                       {"order", plan.order}};
    tool::writeFileSafely(planFile(participantFolder), kept.dump(2) + "\n");
}

std::filesystem::path planFile(const std::filesystem::path& participantFolder) { return participantFolder / planName; }

}  // namespace study
