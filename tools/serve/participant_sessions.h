// The study's rules for a participant's sessions, apart from how requests
// arrive: who may open one, when a participant begins and draws their row
// of the design, and which attempts they may start.
#pragma once

#include <optional>
#include <string>

#include "serve/server_clock.h"
#include "serve/store/result_store.h"
#include "study_model/study_file.h"

namespace serve {

struct SessionRules {
    int leaseSeconds = 30;
    bool playScripts = false;  // for tests: those this server makes are marked scripted
    std::string design;        // the study's fingerprint as JSON text, kept with each who begins
};

enum class SessionVerdict {
    granted,
    heldElsewhere,     // another window holds the participant
    completed,         // done, and the study takes nobody twice
    notAdmitted,       // excluded or deleted
    studyClosed,       // paused or closed, and the participant had not begun
    nobodyNamed,       // the link names no participant, and the study draws no ids
    refusedAtArrival,  // a newcomer not let in: arrivalRefusal says why
};

struct OpenedSession {
    SessionVerdict verdict = SessionVerdict::granted;
    std::string token;  // granted: the session's bearer token, kept nowhere but in the answer
    Participant participant;
    Standing standing;
    std::string closedMessage;  // studyClosed: what newcomers are told
    ArrivalRefusal arrivalRefusal = ArrivalRefusal::answersNeeded;
};

struct BeginVerdict {
    std::optional<Participant> participant;  // none: the session does not hold the participant, or
    bool studyClosed = false;                // the study takes no newcomers, who are told
    std::string closedMessage;
};

class ParticipantSessions {
public:
    ParticipantSessions(const study::Study& study, ResultStore& store, const ServerClock& clock, SessionRules rules)
        : study_(study), store_(store), clock_(clock), rules_(std::move(rules)) {}

    // The session of the participant the link names (or of one drawn), with
    // the lease, unless another window holds them or the study refuses them.
    OpenedSession open(const std::optional<std::string>& named, const Newcomer& newcomer, const study::StudyLink& link);
    // The session's participant begun: at the first call, their arrival and
    // plan are drawn among those who hold theirs.
    BeginVerdict begin(const std::string& tokenHash);
    // Whether the trial is the one at this position of the participant's order.
    static bool inOrder(const Participant& participant, int trial, int position);

    // Those inactive since before this time have abandoned the study.
    UtcMilliseconds abandonedBefore() const;
    int leaseSeconds() const { return rules_.leaseSeconds; }

private:
    const study::Study& study_;
    ResultStore& store_;
    const ServerClock& clock_;
    SessionRules rules_;
};

}  // namespace serve
