// Each participant's order of the trials, drawn once and kept.
#include "study/participant_plan.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>

#include "common/safe_file.h"
#include "presentation/trial_order.h"
#include "study/trial_results.h"

namespace study {
namespace {

using nlohmann::json;

// The function arrivals() in participant_entry.cpp looks for the same file name as a sign that a
// participant has begun, so the two have to change together.
constexpr const char* planName = "order.json";

bool fitsStudy(const std::vector<int>& order, std::size_t trials) {
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(trials);
    std::iota(expected.begin(), expected.end(), 1);
    return sorted == expected;
}

StudyError notAKeptOrder(const std::filesystem::path& file, const std::string& why) {
    return StudyError(file.string() + ": not an order this runner wrote (" + why + ")");
}

bool fitsAnInt(const json& number) {
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    // Unsigned numbers are compared as unsigned: 18446744073709551615 read as a signed 64-bit
    // value would become -1 and pass the range test below. Fractions such as 2.5 fail both tests.
    if (number.is_number_unsigned()) return number.get<std::uint64_t>() <= static_cast<std::uint64_t>(highest);
    return number.is_number_integer() && number.get<std::int64_t>() >= lowest && number.get<std::int64_t>() <= highest;
}

// The kept numbers are taken only when they are whole and fit, so that none is
// converted into a trial number or seed it never was.
std::vector<int> keptOrder(const json& order, const std::filesystem::path& file) {
    std::vector<int> numbers;
    // If "order" is not an array, get throws a json::exception, which loadOrMakePlan turns into
    // its own message.
    for (const json& number : order.get<std::vector<json>>()) {
        if (!fitsAnInt(number)) throw notAKeptOrder(file, "\"order\" holds " + number.dump() + ", no trial number");
        numbers.push_back(number.get<int>());
    }
    return numbers;
}

std::optional<std::uint64_t> keptSeed(const json& seed, const std::filesystem::path& file) {
    if (seed.is_null()) return std::nullopt;
    // A seed may use all 64 bits, so it is not held to the range of an int; negative numbers and
    // fractions are refused.
    if (!seed.is_number_unsigned()) throw notAKeptOrder(file, "\"seed\" is " + seed.dump() + ", no seed");
    return seed.get<std::uint64_t>();
}

}  // namespace

ParticipantPlan loadOrMakePlan(const Study& study, const std::filesystem::path& participantFolder,
                               std::optional<std::uint64_t> seed) {
    const std::filesystem::path file = participantFolder / planName;
    ParticipantPlan plan;
    if (std::ifstream in{file}) {
        try {
            const json kept = json::parse(in);
            plan.seed = keptSeed(kept.at("seed"), file);
            plan.order = keptOrder(kept.at("order"), file);
        } catch (const json::exception& error) {
            throw notAKeptOrder(file, error.what());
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
