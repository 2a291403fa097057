#include "serve/participant_sessions.h"

#include "serve/secrets.h"
#include "serve/study_rules.h"

namespace serve {
namespace {

SessionVerdict verdictOf(ClaimOutcome claim) {
    switch (claim) {
        case ClaimOutcome::granted:
            return SessionVerdict::granted;
        case ClaimOutcome::heldElsewhere:
            return SessionVerdict::heldElsewhere;
        case ClaimOutcome::completed:
            return SessionVerdict::completed;
        case ClaimOutcome::notAdmitted:
            return SessionVerdict::notAdmitted;
    }
    return SessionVerdict::notAdmitted;
}

}  // namespace

UtcMilliseconds ParticipantSessions::abandonedBefore() const {
    return clock_.now() - std::int64_t{study_.online.abandonedAfterMinutes} * 60 * 1000;
}

OpenedSession ParticipantSessions::open(const std::optional<std::string>& named, const Newcomer& newcomer,
                                        const study::StudyLink& link) {
    OpenedSession opened;
    if (!named && !study::drawsParticipantIds(study_.online, link)) {
        opened.verdict = SessionVerdict::nobodyNamed;
        return opened;
    }
    // While the study takes no newcomers, only those who began come in.
    const Availability availability = store_.availability();
    if (availability.state != StudyState::open) {
        const std::optional<ParticipantSummary> known =
            named ? store_.participantSummary(*named, 0) : std::optional<ParticipantSummary>();
        if (!known || !known->participant.began()) {
            opened.verdict = SessionVerdict::studyClosed;
            opened.closedMessage = availability.message;
            return opened;
        }
    }
    const Arrival arrival = store_.participantFor(named, newcomer, rules_.playScripts, clock_.now());
    if (!arrival.participant) {
        opened.verdict = SessionVerdict::refusedAtArrival;
        opened.arrivalRefusal = arrival.refusal;
        return opened;
    }
    opened.participant = *arrival.participant;
    opened.token = randomToken();
    opened.verdict = verdictOf(store_.claimSession(opened.participant.id, tokenHash(opened.token), clock_.now(),
                                                   rules_.leaseSeconds, study_.online.allowReentry));
    if (opened.verdict != SessionVerdict::notAdmitted) opened.standing = store_.standing(opened.participant.id);
    return opened;
}

BeginVerdict ParticipantSessions::begin(const std::string& tokenHash) {
    BeginVerdict verdict;
    const std::optional<Participant> participant = store_.sessionParticipant(tokenHash);
    if (participant && !participant->began()) {
        const Availability availability = store_.availability();
        if (availability.state != StudyState::open) {
            verdict.studyClosed = true;
            verdict.closedMessage = availability.message;
            return verdict;
        }
    }
    verdict.participant =
        store_.beginParticipant(tokenHash, planMakerFor(study_, rules_.design), abandonedBefore(), clock_.now());
    return verdict;
}

bool ParticipantSessions::inOrder(const Participant& participant, int trial, int position) {
    const std::vector<int>& order = participant.plan.order;
    return position >= 1 && static_cast<std::size_t>(position) <= order.size() &&
           order[static_cast<std::size_t>(position) - 1] == trial;
}

}  // namespace serve
