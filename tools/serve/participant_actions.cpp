#include "serve/participant_actions.h"

#include "common/tool_error.h"
#include "study_model/trial_results.h"

namespace serve {
namespace {

std::string timeText(const std::optional<UtcMilliseconds>& at) { return at ? study::utcText(*at) : "-"; }

// Tabs and line ends in a text from the database would break the table.
std::string cell(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text.empty() ? "-" : text;
}

const char* pastTense(AdminAction action) {
    switch (action) {
        case AdminAction::exclude:
            return "excluded";
        case AdminAction::restore:
            return "restored";
        default:
            return "deleted";
    }
}

}  // namespace

void listParticipants(ResultStore& store, UtcMilliseconds now, int abandonedAfterMinutes, std::ostream& out) {
    const UtcMilliseconds abandonedBefore = now - std::int64_t{abandonedAfterMinutes} * 60 * 1000;
    out << "participant\tstatus\tfirst_visit\tbegan\tlast_activity\ttrials_complete\tattempts\tcode\treason\n";
    for (const ParticipantSummary& summary : store.participants(abandonedBefore)) {
        const Participant& participant = summary.participant;
        out << cell(participant.id) << '\t' << statusName(summary.status) << '\t' << timeText(participant.createdAt)
            << '\t' << timeText(participant.beganAt) << '\t' << timeText(participant.lastActivity) << '\t'
            << summary.trialsComplete << '\t' << summary.attempts << '\t' << cell(participant.completionCode) << '\t'
            << cell(participant.exclusionReason) << '\n';
    }
}

int changeParticipant(ResultStore& store, AdminAction action, const std::string& participant, const std::string& reason,
                      UtcMilliseconds now, std::ostream& out) {
    const ActionOutcome outcome = action == AdminAction::exclude   ? store.excludeParticipant(participant, reason, now)
                                  : action == AdminAction::restore ? store.restoreParticipant(participant, reason, now)
                                                                   : store.deleteParticipant(participant, reason, now);
    switch (outcome) {
        case ActionOutcome::noSuchParticipant:
            throw tool::InputError("the database has no participant " + participant);
        case ActionOutcome::unchanged:
            out << participant << ": nothing to do ("
                << (action == AdminAction::restore ? "not excluded" : "already so") << ")\n";
            return 0;
        case ActionOutcome::done:
            break;
    }
    out << participant << ": " << pastTense(action) << ", logged with the reason given\n";
    return 0;
}

int setStudyState(ResultStore& store, StudyState state, const std::string& message, const std::string& reason,
                  UtcMilliseconds now, std::ostream& out) {
    store.setAvailability({state, message}, reason, now);
    out << "the study is " << studyStateName(state)
        << (state == StudyState::open ? ": newcomers may begin\n"
                                      : ": newcomers are shown the message; those who began may finish\n");
    return 0;
}

}  // namespace serve
