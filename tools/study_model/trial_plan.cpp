#include "study_model/trial_plan.h"

#include <algorithm>
#include <random>

#include "presentation/trial_order.h"

namespace study {
namespace {

std::string quotedList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "\"" : ", \"") + cutForMessage(name) + "\"";
    }
    return list;
}

bool isGroup(const Study& study, const std::string& name) {
    return std::find(study.groups.begin(), study.groups.end(), name) != study.groups.end();
}

// `items` rearranged by a permutation of 1-based places.
std::vector<int> rearranged(const std::vector<int>& items, const std::vector<int>& places) {
    std::vector<int> result;
    result.reserve(items.size());
    for (const int place : places) {
        result.push_back(items[static_cast<std::size_t>(place - 1)]);
    }
    return result;
}

std::vector<int> orderWithinBlock(const Study& study, const std::vector<int>& trials, std::uint64_t seed, int arrival) {
    switch (study.order) {
        case TrialOrder::fixed:
            return trials;
        case TrialOrder::random:
            return rearranged(trials, presentation::shuffledOrder(trials.size(), seed));
        case TrialOrder::latinSquare: {
            std::vector<int> places = latinSquareRow(static_cast<int>(trials.size()), arrival);
            for (int& place : places) ++place;
            return rearranged(trials, places);
        }
    }
    return trials;
}

struct Block {
    std::string name;
    std::vector<int> trials;
};

// The trials that no position pins, by block in order of each block's first
// trial; a study without blocks has one.
std::vector<Block> freeTrialsByBlock(const std::vector<const Trial*>& trials) {
    std::vector<Block> blocks;
    for (const Trial* trial : trials) {
        if (trial->position) continue;
        const std::string name = trial->block.value_or("");
        auto block = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.name == name; });
        if (block == blocks.end()) block = blocks.insert(blocks.end(), Block{name, {}});
        block->trials.push_back(trial->number);
    }
    return blocks;
}

std::vector<int> orderOfFreeTrials(const Study& study, const std::vector<const Trial*>& trials, const PlanDraw& draw) {
    std::vector<Block> blocks = freeTrialsByBlock(trials);
    if (blocks.size() <= 1) {
        // Without blocks the seed shuffles the trials itself, so that a plain
        // random study gives the orders it always gave.
        return blocks.empty() ? std::vector<int>{}
                              : orderWithinBlock(study, blocks.front().trials, draw.seed, draw.arrival);
    }
    std::mt19937_64 seeds(draw.seed);
    const std::uint64_t blockOrderSeed = seeds();
    std::vector<int> order;
    for (Block& block : blocks) {
        block.trials = orderWithinBlock(study, block.trials, seeds(), draw.arrival);
    }
    std::vector<int> blockPlaces(blocks.size());
    for (std::size_t i = 0; i < blockPlaces.size(); ++i) blockPlaces[i] = static_cast<int>(i) + 1;
    if (study.blockOrder == BlockOrder::random) {
        blockPlaces = presentation::shuffledOrder(blocks.size(), blockOrderSeed);
    }
    for (const int place : blockPlaces) {
        const Block& block = blocks[static_cast<std::size_t>(place - 1)];
        order.insert(order.end(), block.trials.begin(), block.trials.end());
    }
    return order;
}

}  // namespace

std::vector<int> latinSquareRow(int n, int row) {
    if (n <= 0) return {};
    const int rows = n % 2 == 0 ? n : 2 * n;
    row = ((row % rows) + rows) % rows;
    std::vector<int> items(static_cast<std::size_t>(n));
    // The first row runs 0, 1, n-1, 2, n-2, ...; each next row adds one.
    for (int place = 0; place < n; ++place) {
        const int first = place == 0 ? 0 : place % 2 == 1 ? (place + 1) / 2 : n - place / 2;
        items[static_cast<std::size_t>(place)] = (first + row) % n;
    }
    // For an odd n the second n rows are the first n reversed, so that each
    // item follows each other item once.
    if (row >= n) {
        std::reverse(items.begin(), items.end());
    }
    return items;
}

std::vector<int> planOrder(const Study& study, const PlanDraw& draw) {
    if (!study.groups.empty() && (!draw.group || !isGroup(study, *draw.group))) {
        throw StudyError("the participant's group must be one of " + quotedList(study.groups) + ", not " +
                         (draw.group ? "\"" + cutForMessage(*draw.group) + "\"" : std::string("none")));
    }
    const std::vector<const Trial*> trials = trialsOfGroup(study, draw.group);
    const std::vector<int> free = orderOfFreeTrials(study, trials, draw);
    std::vector<int> order(trials.size(), 0);
    for (const Trial* trial : trials) {
        if (!trial->position) continue;
        const PinnedPosition& pin = *trial->position;
        const int place = pin.place == PinnedPosition::Place::first  ? 1
                          : pin.place == PinnedPosition::Place::last ? static_cast<int>(order.size())
                                                                     : pin.number;
        if (place < 1 || place > static_cast<int>(order.size()) || order[static_cast<std::size_t>(place - 1)] != 0) {
            throw StudyError("trial " + std::to_string(trial->number) + " cannot take place " + std::to_string(place) +
                             " of " + std::to_string(order.size()));
        }
        order[static_cast<std::size_t>(place - 1)] = trial->number;
    }
    auto next = free.begin();
    for (int& number : order) {
        if (number == 0) number = *next++;
    }
    return order;
}

int nextArrival(const std::vector<int>& present) {
    std::vector<int> held = present;
    std::sort(held.begin(), held.end());
    int next = 0;
    for (const int number : held) {
        if (number > next) break;
        if (number == next) ++next;
    }
    return next;
}

Arrival nextArrivalAmong(const Study& study, const std::vector<Arrival>& present,
                         const std::optional<std::string>& given) {
    std::vector<int> numbers;
    numbers.reserve(present.size());
    for (const Arrival& arrival : present) numbers.push_back(arrival.number);
    Arrival next;
    next.number = nextArrival(numbers);
    next.group = assignGroup(study, next.number, given);
    numbers.clear();
    for (const Arrival& arrival : present) {
        if (arrival.group == next.group) numbers.push_back(arrival.groupNumber);
    }
    next.groupNumber = nextArrival(numbers);
    return next;
}

std::optional<std::string> assignGroup(const Study& study, int arrival, const std::optional<std::string>& given) {
    if (study.groups.empty()) {
        if (given) throw StudyError("the study has no groups, so none can be given");
        return std::nullopt;
    }
    if (study.groupAssignment == GroupAssignment::rotation) {
        if (given) throw StudyError("the study assigns its groups in rotation, so none can be given");
        return study.groups[static_cast<std::size_t>(arrival) % study.groups.size()];
    }
    if (!given) {
        throw StudyError("the study's participants are given their group, one of " + quotedList(study.groups) +
                         ", and none was given");
    }
    if (!isGroup(study, *given)) {
        throw StudyError("group \"" + cutForMessage(*given) + "\" is none of the study's " + quotedList(study.groups));
    }
    return given;
}

}  // namespace study
