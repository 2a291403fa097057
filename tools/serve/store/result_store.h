// The results database of mosaic-serve: participants with their plans, the
// sessions that hold them, attempts and the results the page posts. Every
// operation is one transaction; those that decide (who holds a participant,
// which body a result id keeps) first lock what they rest on (those rows in
// PostgreSQL, the whole file in SQLite), so that several servers on one
// PostgreSQL database agree. Timestamps are the server's clock in UTC
// milliseconds since 1970.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "study_model/participant_answer.h"
#include "study_model/participant_plan.h"

namespace serve {

using UtcMilliseconds = std::int64_t;

// The database cannot do the operation now (down, unreachable, disk full,
// locked for too long): nothing was changed, and the same call may succeed
// later. The server answers 503 and the page tries again.
struct StoreUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the database holds that this program cannot use: a newer schema, a URL
// it does not understand. Fixing it is the operator's job.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a participant is given when they begin (start their first trial),
// kept from then on: their arrival (the number among those present, the
// group and the number within it, the Latin square's row), the plan, the
// code handed over at the end, and the design they began under.
struct DrawnPlan {
    study::Arrival arrival;
    study::ParticipantPlan plan;
    std::string completionCode;
    std::string design;  // the study's fingerprint as JSON text, compared at each start
};

// Draws the plan of a participant who begins, from the arrivals of those
// who count towards the design (begun, not excluded or deleted, and complete
// or active). It may be called more than once for one participant when a
// transaction is retried; only the last plan drawn is kept.
using PlanMaker = std::function<DrawnPlan(const std::vector<study::Arrival>& present)>;

using Parameters = std::map<std::string, std::string>;
// A participant's answers to the study's fields, by field name, as
// mosaic-study keeps them.
using ParticipantInfo = study::ParticipantAnswers;

struct Participant {
    std::string id;  // as first given; found again without regard to case
    // The order of first visits over the whole study: the export's order.
    // It draws nothing; the design's arrival is drawn when they begin.
    std::int64_t visitNumber = 0;
    std::optional<study::Arrival> arrival;  // none until they begin
    // Its order (trial numbers, one per position), empty until they begin;
    // groupArrival is the Latin square's row.
    study::ParticipantPlan plan;
    std::string completionCode;       // empty until they begin
    Parameters parameters;            // of the first visit's link
    std::optional<std::string> link;  // the study's link they came by; none before links were kept
    ParticipantInfo info;
    UtcMilliseconds createdAt = 0;
    std::optional<UtcMilliseconds> beganAt;
    std::optional<UtcMilliseconds> completedAt;
    UtcMilliseconds lastActivity = 0;
    std::optional<UtcMilliseconds> excludedAt;
    std::string exclusionReason;
    std::optional<UtcMilliseconds> deletedAt;  // their results are erased; the visit is kept
    bool scripted = false;                     // its trials were played by their scripts, not by a person
    // The study's fingerprint as JSON text that they began under, or that an
    // accepted change of the study moved them to; none until they begin.
    std::optional<std::string> design;

    bool began() const { return arrival.has_value(); }
};

// Where a participant is in the study, one of these at a time, the first that
// holds: deleted, excluded, complete, started (opened the study and began no
// trial), abandoned (began and not active since the study's abandonment
// time), in progress.
enum class ParticipantStatus { started, inProgress, complete, abandoned, excluded, deleted };

// The word for a status, as the admin and the command line show it:
// "started", "in progress", "complete", "abandoned", "excluded", "deleted".
const char* statusName(ParticipantStatus status);

// The status of the participant, with those inactive since before
// abandonedBefore abandoned.
ParticipantStatus statusOf(const Participant& participant, UtcMilliseconds abandonedBefore);

// Whether a participant of this status holds their row of the design, so that
// the next to begin is not given it.
bool holdsArrival(ParticipantStatus status);

// Where a participant stands: the next position to run (1-based; one past
// the last when every position has a complete result) and the attempts
// started so far per trial number.
struct Standing {
    int position = 1;
    std::map<int, int> attempts;
    bool complete = false;
};

enum class ClaimOutcome {
    granted,
    heldElsewhere,  // another session renewed its lease within the lease time
    completed,      // the participant completed and re-entry is not allowed
    notAdmitted,    // the participant is excluded or deleted
};

struct StartedAttempt {
    int attempt = 0;                   // 1-based per participant and trial
    std::int64_t recordingNumber = 0;  // one counter over the whole study
    std::string attemptId;
};

// A result as the server checked it.
struct ResultRow {
    std::string resultId;
    std::string attemptId;
    int trial = 0;
    int position = 0;
    int attempt = 0;
    bool complete = false;
    std::string body;  // canonical JSON, as the export writes it
    // Of the result as posted (recording included, the server's facts not),
    // lower-case hex: what "the same result" means.
    std::string bodySha256;
    std::optional<std::vector<std::uint8_t>> recording;  // the decoded trajectory
    UtcMilliseconds receivedAt = 0;
};

enum class StoreOutcome {
    created,
    repeated,        // the same result id with the same body: stored before
    conflict,        // the same result id (or attempt) with another body
    unknownAttempt,  // no such attempt of this session's participant, or it
                     // was started for another trial, position or number
};

struct StoreAnswer {
    StoreOutcome outcome = StoreOutcome::created;
    Standing standing;
    std::string completionCode;
};

// What a participant not yet known arrives with: the link's parameters, the
// link they come by with what it admits, and the answers to the study's
// fields, which must be given (answered) before a newcomer is kept.
struct Newcomer {
    Parameters parameters{};
    std::string link{};
    std::optional<std::int64_t> quota{};  // participants the link lets in
    bool linkOpen = true;
    bool answered = true;
    ParticipantInfo info{};
};

// Why a newcomer was not let in; one already known always is.
enum class ArrivalRefusal { answersNeeded, linkClosed, linkFull };

struct Arrival {
    std::optional<Participant> participant;  // none: refused
    ArrivalRefusal refusal = ArrivalRefusal::answersNeeded;
};

// What the page said of an attempt that may never send its result: that it
// runs (with the records it holds so far), that it ended with a result of
// resultBytes, or that the result was refused for its size and stays in the
// participant's browser. A later stage is never replaced by an earlier one.
enum class AttemptStage { running = 1, ended = 2, refusedTooLarge = 3 };

struct AttemptNote {
    std::string attemptId;
    AttemptStage stage = AttemptStage::running;
    std::int64_t records = 0;
    std::int64_t resultBytes = 0;  // 0 while it runs
};

// A result refused for its size that has not reached the server since.
struct RefusedResult {
    std::string participant;
    int trial = 0;
    int position = 0;
    int attempt = 0;
    std::int64_t resultBytes = 0;
    UtcMilliseconds notedAt = 0;
};

struct Progress {
    std::int64_t participantsStarted = 0;     // every participant who opened the study
    std::int64_t participantsInProgress = 0;  // opened it, not completed
    std::int64_t participantsCompleted = 0;
    std::map<ParticipantStatus, std::int64_t> participantsByStatus;  // each participant under one status
    std::int64_t activeSessions = 0;                                 // leases that have not expired
    std::int64_t incompleteAttempts = 0;                             // started, no result yet
    // Results per trial number, complete ones apart from the others (cut off,
    // failed, given up), of participants neither excluded nor deleted.
    std::map<int, std::int64_t> completeResultsPerTrial;
    std::map<int, std::int64_t> incompleteResultsPerTrial;
    std::optional<UtcMilliseconds> lastActivity;
    std::int64_t consentsDeclined = 0;
    std::vector<RefusedResult> refusedResults;  // oldest first
};

// A participant as the admin lists them.
struct ParticipantSummary {
    Participant participant;
    ParticipantStatus status = ParticipantStatus::started;
    int trialsComplete = 0;  // positions with a complete result
    int attempts = 0;        // attempts started, over all trials
};

// Whether the study takes newcomers: paused and closed take none (each with
// the message shown to them), while those who began may finish.
enum class StudyState { open, paused, closed };
const char* studyStateName(StudyState state);  // "open", "paused", "closed"

struct Availability {
    StudyState state = StudyState::open;
    std::string message;  // for newcomers while not open; empty when open
};

// What the admin did, each logged with its time in the same transaction.
enum class AdminAction {
    exclude,
    restore,
    remove,  // "delete"
    pause,
    close,
    open,
    acceptChangedStudy,
    failedSignIn,
};
const char* adminActionName(AdminAction action);  // "exclude", ..., "delete", "accept-changed-study", "failed-sign-in"

struct LoggedAction {
    std::int64_t number = 0;  // 1, 2, ... in the order they were done
    UtcMilliseconds at = 0;
    AdminAction action = AdminAction::exclude;
    std::string participant;  // empty for the study's own
    std::string reason;       // as given; the changes accepted; the client's address of a failed sign-in
};

enum class ActionOutcome {
    done,
    noSuchParticipant,
    unchanged,  // already so: excluded again, restored while not excluded, deleted again
};

// A change of the study accepted: the participants who began under the
// design `from` go on under the one now, each change in words.
struct AcceptedDesign {
    std::string from;
    std::string changes;
};

struct AttemptRow {
    std::string participant;
    std::string attemptId;
    int trial = 0;
    int position = 0;
    int attempt = 0;
    std::int64_t recordingNumber = 0;
    UtcMilliseconds startedAt = 0;
    bool interrupted = false;  // a later attempt of the participant started
    // The page's last word on it, when it had one, and when.
    std::optional<AttemptNote> note;
    UtcMilliseconds notedAt = 0;
};

struct StoredResult {
    std::string participant;
    AttemptRow attempt;
    std::string resultId;
    bool complete = false;
    std::string body;
    std::optional<std::vector<std::uint8_t>> recording;
    UtcMilliseconds receivedAt = 0;
};

// The export visits every participant in arrival order; after each, its
// results by position and attempt, then its attempts that have no result.
struct ExportVisitor {
    std::function<void(const Participant&)> participant;
    std::function<void(const StoredResult&)> result;
    std::function<void(const AttemptRow&)> attemptWithoutResult;
};

class ResultStore {
public:
    virtual ~ResultStore() = default;

    // Finds the participant by id without regard to case, or creates it, not
    // yet begun, with the next visit number, when the newcomer is answered
    // and their link open with room under its quota (counted with the
    // participants it let in before). With no id, creates a participant with
    // a drawn id ("P" and ten base32 characters).
    virtual Arrival participantFor(const std::optional<std::string>& id, const Newcomer& newcomer, bool scripted,
                                   UtcMilliseconds now) = 0;
    // A participant who declined the consent, counted and nothing else kept.
    virtual void countConsentDeclined() = 0;
    // The session's participant begun: on its first call, with the plan from
    // makePlan over the participants who hold their arrival (inactive since
    // abandonedBefore: abandoned, and not counted), one draw at a time over
    // all servers. Nothing when the session does not hold the lease.
    virtual std::optional<Participant> beginParticipant(const std::string& tokenHash, const PlanMaker& makePlan,
                                                        UtcMilliseconds abandonedBefore, UtcMilliseconds now) = 0;

    // Gives the participant's lease to the session with this token hash for
    // leaseSeconds from now, unless another session's lease has not expired.
    virtual ClaimOutcome claimSession(const std::string& participant, const std::string& tokenHash, UtcMilliseconds now,
                                      int leaseSeconds, bool allowReentry) = 0;
    // False when another session has taken the participant since.
    virtual bool renewSession(const std::string& tokenHash, UtcMilliseconds now, int leaseSeconds) = 0;
    // Ends the session's lease now, when it holds one, so that another
    // window may take the participant over at once; the session can still
    // deliver results, and renew the lease while nobody else took it.
    virtual void releaseSession(const std::string& tokenHash, UtcMilliseconds now) = 0;
    // The participant of a session, whether or not it still holds the lease.
    virtual std::optional<Participant> sessionParticipant(const std::string& tokenHash) = 0;
    virtual Standing standing(const std::string& participant) = 0;

    // Starts the next attempt of the trial at this position; the participant's
    // earlier attempts that have no result are interrupted. Nothing when the
    // session does not hold the participant's lease.
    virtual std::optional<StartedAttempt> startAttempt(const std::string& tokenHash, int trial, int position,
                                                       UtcMilliseconds now) = 0;
    // Stores a result of an attempt of the session's participant, the first
    // body for a result id winning. Returns only once it is committed durably.
    virtual StoreAnswer storeResult(const std::string& tokenHash, const ResultRow& result) = 0;

    // Keeps the page's word on an attempt of the session's participant;
    // false when the participant has no such attempt.
    virtual bool noteAttempt(const std::string& tokenHash, const AttemptNote& note, UtcMilliseconds now) = 0;

    // abandonedBefore: as for beginParticipant; without it, nobody is abandoned.
    virtual Progress progress(UtcMilliseconds now, UtcMilliseconds abandonedBefore) = 0;
    Progress progress(UtcMilliseconds now) { return progress(now, 0); }
    // Every begun participant neither excluded nor deleted, with what they
    // hold; excluded ones too when withExcluded.
    virtual void exportRows(const ExportVisitor& visitor, bool withExcluded = false) = 0;
    // One participant's results and open attempts, whatever their status;
    // false when there is no such participant.
    virtual bool exportParticipant(const std::string& participant, const ExportVisitor& visitor) = 0;

    // Every participant in the order of their first visit.
    virtual std::vector<ParticipantSummary> participants(UtcMilliseconds abandonedBefore) = 0;
    virtual std::optional<ParticipantSummary> participantSummary(const std::string& participant,
                                                                 UtcMilliseconds abandonedBefore) = 0;
    // An excluded participant's results stay but are not exported unless
    // asked for, and their arrival goes to the next to begin; restoring takes
    // them back. A deleted participant's results and attempts are erased;
    // the participant stays, marked, so that the id is not taken again.
    virtual ActionOutcome excludeParticipant(const std::string& participant, const std::string& reason,
                                             UtcMilliseconds now) = 0;
    virtual ActionOutcome restoreParticipant(const std::string& participant, const std::string& reason,
                                             UtcMilliseconds now) = 0;
    virtual ActionOutcome deleteParticipant(const std::string& participant, const std::string& reason,
                                            UtcMilliseconds now) = 0;

    virtual Availability availability() = 0;
    // Pauses, closes or opens the study; the message is for newcomers.
    virtual void setAvailability(const Availability& availability, const std::string& reason, UtcMilliseconds now) = 0;

    // The designs that begun participants began under, each once (JSON text).
    virtual std::vector<std::string> designsInUse() = 0;
    // Moves the participants of each design changed to `design`, logging one
    // accept-changed-study per participant with the changes.
    virtual void acceptChangedStudy(const std::vector<AcceptedDesign>& changed, const std::string& design,
                                    UtcMilliseconds now) = 0;

    // Logs a failed admin sign-in from the client's address.
    virtual void logFailedSignIn(const std::string& address, UtcMilliseconds now) = 0;
    // The admin's actions in the order they were done.
    virtual std::vector<LoggedAction> adminLog() = 0;

    // Admin sign-ins, by the hash of their cookie: they hold on every server
    // of the study until they expire, are signed out, or the token changes.
    virtual void openAdminSignIn(const std::string& cookieHash, UtcMilliseconds now, UtcMilliseconds expiresAt) = 0;
    virtual bool adminSignInHolds(const std::string& cookieHash, UtcMilliseconds now) = 0;
    virtual void closeAdminSignIn(const std::string& cookieHash) = 0;

    // The admin token's salted hash, as the server writes it. A new one ends
    // every admin sign-in.
    virtual std::optional<std::string> adminTokenHash() = 0;
    virtual void setAdminTokenHash(const std::string& hash) = 0;
    // Sets it only when there is none yet; false when another server did.
    virtual bool setAdminTokenHashIfNone(const std::string& hash) = 0;
};

// Whether a SQLite file that does not exist is made: only at a study's first
// start, or when the operator asks, so that a lost database never comes back
// empty. A PostgreSQL database is made by its operator.
enum class DatabaseCreation { existing, createIfMissing };

// "sqlite:PATH" or "postgresql://user@host:port/database". Creates the schema
// or brings it up to date. Throws StoreError for a URL it cannot use, a
// SQLite file that is missing (unless made) or damaged, or a schema newer
// than this program's, StoreUnavailable when the database cannot be reached.
std::unique_ptr<ResultStore> openResultStore(const std::string& url,
                                             DatabaseCreation creation = DatabaseCreation::existing);

}  // namespace serve
