// The order in which one participant meets a study's trials, drawn from the
// study's design alone, so that the runner and the online server give the
// same participant the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "study_model/participant_plan.h"
#include "study_model/study_file.h"

namespace study {

// What an order is drawn from.
struct PlanDraw {
    std::uint64_t seed = 0;  // random orders of trials and blocks
    // The 0-based count of participants who started before, among those of
    // the same group when the study has groups: the Latin square's row.
    int arrival = 0;
    std::optional<std::string> group;  // the participant's group, in a study with groups
};

// Trial numbers in the order the participant meets them: the trials of the
// draw's group, pinned ones at their places, the rest ordered by block and
// by the study's order. Throws StudyError for a group the study lacks.
std::vector<int> planOrder(const Study& study, const PlanDraw& draw);

// The group of the participant who arrived after `arrival` others: by
// rotation, or the one given, which must be one of the study's. None for a
// study without groups. Throws StudyError when the given group is missing
// or unknown, or given to a study that assigns groups itself.
std::optional<std::string> assignGroup(const Study& study, int arrival, const std::optional<std::string>& given);

// The number of arrival of the next participant, given those that the
// participants present hold (in the study, or in one group): the lowest that
// none of them holds. A participant removed leaves their number, and with it
// their row of the Latin square and their turn in the rotation of groups, to
// the next to arrive; no two participants present share a number, and rows
// stay balanced among them.
int nextArrival(const std::vector<int>& present);

// The arrival of the next participant among those present: the study's
// number by nextArrival, the group by assignGroup (the one given, for a study
// that is given them), and the number by nextArrival among that group's.
Arrival nextArrivalAmong(const Study& study, const std::vector<Arrival>& present,
                         const std::optional<std::string>& given);

// Row `row` of a balanced Latin square over n items (a Williams design):
// across n rows, or 2n for an odd n, each item takes each place once and
// follows each other item once. Items are 0 to n - 1.
std::vector<int> latinSquareRow(int n, int row);

}  // namespace study
