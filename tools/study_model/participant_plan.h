// The order in which one participant meets the trials, drawn once. Only the
// standard library, so that the online server's store keeps the same plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace study {

// Kept in order.json in the participant's folder (order_file.h) so that a
// resumed study keeps it. An order.json kept before groups and Latin squares
// holds only the seed and the order.
struct ParticipantPlan {
    std::optional<std::uint64_t> seed;  // for a random order of trials or blocks
    std::optional<int> groupArrival;    // participants of the group begun before: the Latin square's row
    std::optional<std::string> group;
    std::vector<int> order;  // trial numbers
};

// Where a participant arrived: their number among the participants present
// (0-based), their group, and their number within the group (the Latin
// square's row).
struct Arrival {
    int number = 0;
    std::optional<std::string> group;
    int groupNumber = 0;
};

}  // namespace study
