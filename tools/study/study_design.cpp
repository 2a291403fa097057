#include "study/study_design.h"

#include "common/text_formats.h"
#include "study_model/participant_file.h"

namespace study_runner {

using namespace study;
namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The Latin square leaves the switch for the return at the end, so the function returns a text on
// every path.
std::string orderLine(const Study& study) {
    switch (study.order) {
        case TrialOrder::fixed:
            return "order: as in the study file";
        case TrialOrder::random:
            return "order: shuffled for each participant";
        case TrialOrder::latinSquare:
            break;
    }
    return "order: a balanced Latin square, a row for each participant by number of arrival";
}

std::string blocksLine(const Study& study) {
    std::vector<std::string> blocks;
    // The map only counts; the vector keeps the blocks in the order they first appear, which the
    // map, sorted by name, would lose. Trials in blocks B, A, B give "B" (2 trials), "A" (1
    // trial).
    std::map<std::string, int> sizes;
    for (const Trial& trial : study.trials) {
        if (!trial.block) continue;
        if (sizes[*trial.block]++ == 0) blocks.push_back(*trial.block);
    }
    if (blocks.empty()) return {};
    for (std::string& block : blocks) {
        // The size is looked up before the name is overwritten with its quoted text, which is no
        // key of the map.
        const int size = sizes[block];
        block = "\"" + cutForMessage(block) + "\" (" + std::to_string(size) + (size == 1 ? " trial)" : " trials)");
    }
    return "blocks: " + joined(blocks) +
           (study.blockOrder == BlockOrder::random ? ", shuffled for each participant" : ", in this order");
}

// The trial must have a position, since it is dereferenced unchecked; designLines calls this for
// pinned trials only.
std::string pinText(const Trial& trial) {
    const PinnedPosition& pin = *trial.position;
    const std::string place = pin.place == PinnedPosition::Place::first  ? "first"
                              : pin.place == PinnedPosition::Place::last ? "last"
                                                                         : "at place " + std::to_string(pin.number);
    return "trial " + std::to_string(trial.number) + " " + place;
}

std::string groupsLine(const Study& study) {
    if (study.groups.empty()) return {};
    std::vector<std::string> groups;
    for (const std::string& group : study.groups) {
        groups.push_back("\"" + cutForMessage(group) + "\" (" + std::to_string(trialsOfGroup(study, group).size()) +
                         " trials)");
    }
    return "groups: " + joined(groups) +
           (study.groupAssignment == GroupAssignment::rotation ? ", in rotation by number of arrival"
                                                               : ", given with --group");
}

std::string timeLimitsLine(const Study& study) {
    std::vector<std::string> limits;
    for (const Trial& trial : study.trials) {
        // The runner asks the same function for a trial's limit, so the limits reported here are
        // the ones applied.
        if (const std::optional<double> limit = timeLimitFor(study, trial)) {
            limits.push_back("trial " + std::to_string(trial.number) + " " + tool::formatReal(*limit) + " s");
        }
    }
    return limits.empty() ? std::string() : "time limits: " + joined(limits);
}

}  // namespace

std::vector<std::string> designLines(const Study& study) {
    std::vector<std::string> lines;
    lines.push_back(study.record == RecordingStart::trial ? "recording: from the start of each trial"
                                                          : "recording: when the participant presses R");
    lines.push_back(orderLine(study));
    std::vector<std::string> pins;
    for (const Trial& trial : study.trials) {
        if (trial.position) pins.push_back(pinText(trial));
    }
    const std::vector<std::string> variables = conditionVariables(study);
    std::vector<std::string> fields;
    for (const ParticipantField& field : study.participantFields) {
        fields.push_back(field.name + " (" + infoHint(field) + ")");
    }
    // The loop takes each line by value because the elements of a braced list are const and could
    // not be moved from.
    for (std::string line :
         {blocksLine(study), pins.empty() ? std::string() : "pinned: " + joined(pins), groupsLine(study),
          variables.empty() ? std::string() : "condition variables: " + joined(variables), timeLimitsLine(study),
          fields.empty() ? std::string() : "asked of each participant: " + joined(fields)}) {
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace study_runner
