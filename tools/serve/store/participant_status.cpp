#include "serve/store/result_store.h"

namespace serve {

ParticipantStatus statusOf(const Participant& participant, UtcMilliseconds abandonedBefore) {
    if (participant.deletedAt) return ParticipantStatus::deleted;
    if (participant.excludedAt) return ParticipantStatus::excluded;
    if (participant.completedAt) return ParticipantStatus::complete;
    if (!participant.began()) return ParticipantStatus::started;
    if (participant.lastActivity < abandonedBefore) return ParticipantStatus::abandoned;
    return ParticipantStatus::inProgress;
}

bool holdsArrival(ParticipantStatus status) {
    return status == ParticipantStatus::inProgress || status == ParticipantStatus::complete;
}

const char* statusName(ParticipantStatus status) {
    switch (status) {
        case ParticipantStatus::started:
            return "started";
        case ParticipantStatus::inProgress:
            return "in progress";
        case ParticipantStatus::complete:
            return "complete";
        case ParticipantStatus::abandoned:
            return "abandoned";
        case ParticipantStatus::excluded:
            return "excluded";
        case ParticipantStatus::deleted:
            return "deleted";
    }
    return "unknown";
}

const char* studyStateName(StudyState state) {
    switch (state) {
        case StudyState::open:
            return "open";
        case StudyState::paused:
            return "paused";
        case StudyState::closed:
            return "closed";
    }
    return "unknown";
}

const char* adminActionName(AdminAction action) {
    switch (action) {
        case AdminAction::exclude:
            return "exclude";
        case AdminAction::restore:
            return "restore";
        case AdminAction::remove:
            return "delete";
        case AdminAction::pause:
            return "pause";
        case AdminAction::close:
            return "close";
        case AdminAction::open:
            return "open";
        case AdminAction::acceptChangedStudy:
            return "accept-changed-study";
        case AdminAction::failedSignIn:
            return "failed-sign-in";
    }
    return "unknown";
}

}  // namespace serve
