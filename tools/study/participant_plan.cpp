// Each participant's order of the trials, drawn once and kept.
#include "study/participant_plan.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>

#include "common/safe_file.h"
#include "presentation/trial_order.h"
#include "study/trial_results.h"

namespace study {
namespace {

using nlohmann::json;

constexpr const char* planName = "order.json";

bool fitsStudy(const std::vector<int>& order, std::size_t trials) {
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(trials);
    std::iota(expected.begin(), expected.end(), 1);
    return sorted == expected;
}

}  // namespace

ParticipantPlan loadOrMakePlan(const Study& study, const std::filesystem::path& participantFolder,
                               std::optional<std::uint64_t> seed) {
    const std::filesystem::path file = participantFolder / planName;
    ParticipantPlan plan;
    if (std::ifstream in{file}) {
        try {
            const json kept = json::parse(in);
            if (!kept.at("seed").is_null()) plan.seed = kept.at("seed").get<std::uint64_t>();
            plan.order = kept.at("order").get<std::vector<int>>();
        } catch (const json::exception& error) {
            throw StudyError(file.string() + ": not an order this runner wrote (" + error.what() + ")");
        }
        if (!fitsStudy(plan.order, study.trials.size())) {
            throw StudyError(file.string() + " holds an order of other trials than the " +
                             std::to_string(study.trials.size()) + " of " + study.file.string());
        }
        if (seed && plan.seed != seed) {
            throw StudyError(file.string() + " already holds this participant's order, drawn with seed " +
                             (plan.seed ? std::to_string(*plan.seed) : std::string("none")));
        }
        return plan;
    }
    if (study.order == TrialOrder::random) {
        plan.seed = seed.value_or(std::random_device{}());
        plan.order = presentation::shuffledOrder(study.trials.size(), *plan.seed);
    } else {
        plan.order.resize(study.trials.size());
        std::iota(plan.order.begin(), plan.order.end(), 1);
    }
    const json kept = {{"seed", plan.seed ? json(*plan.seed) : json(nullptr)}, {"order", plan.order}};
    tool::writeFileSafely(file, kept.dump(2) + "\n");
    return plan;
}

}  // namespace study
