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

// What a participant is given when first arriving, kept from then on: the
// plan (of its Latin square row only what the order shows; the export counts
// the row from the arrivals) and the code handed over at the end.
struct DrawnPlan {
    study::ParticipantPlan plan;
    std::string completionCode;
    bool scripted = false;  // made by a server that plays the trials' scripts, for tests
};

// Draws the plan of a new participant from its arrival number (1, 2, ... over
// the whole study). It may be called more than once for one arrival when a
// transaction is retried; only the last plan drawn is kept.
using PlanMaker = std::function<DrawnPlan(std::int64_t arrivalNumber)>;

using Parameters = std::map<std::string, std::string>;

struct Participant {
    std::string id;  // as first given; found again without regard to case
    std::int64_t arrivalNumber = 0;
    study::ParticipantPlan plan;  // its order: trial numbers, one per position
    std::string completionCode;
    Parameters parameters;  // of the first arrival's link
    UtcMilliseconds createdAt = 0;
    std::optional<UtcMilliseconds> completedAt;
    bool scripted = false;  // its trials were played by their scripts, not by a person
};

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

// A trial's results: those that end it, and those of attempts cut off
// (interrupted, failed), which a later attempt of the trial follows.
struct ResultCounts {
    std::int64_t complete = 0;
    std::int64_t incomplete = 0;
    bool operator==(const ResultCounts&) const = default;
};

struct Progress {
    std::int64_t participantsStarted = 0;
    std::int64_t participantsInProgress = 0;  // started, not completed
    std::int64_t participantsCompleted = 0;
    std::int64_t activeSessions = 0;      // leases that have not expired
    std::int64_t incompleteAttempts = 0;  // started, no result yet
    std::map<int, ResultCounts> resultsPerTrial;
    std::optional<UtcMilliseconds> lastActivity;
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

    // Finds the participant by id without regard to case, or creates it with
    // a plan from makePlan and the next arrival number. With no id, creates a
    // participant with a drawn id ("P" and ten base32 characters).
    virtual Participant participantFor(const std::optional<std::string>& id, const Parameters& parameters,
                                       const PlanMaker& makePlan, UtcMilliseconds now) = 0;

    // Gives the participant's lease to the session with this token hash for
    // leaseSeconds from now, unless another session's lease has not expired.
    virtual ClaimOutcome claimSession(const std::string& participant, const std::string& tokenHash, UtcMilliseconds now,
                                      int leaseSeconds, bool allowReentry) = 0;
    // False when another session has taken the participant since.
    virtual bool renewSession(const std::string& tokenHash, UtcMilliseconds now, int leaseSeconds) = 0;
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

    virtual Progress progress(UtcMilliseconds now) = 0;
    virtual void exportRows(const ExportVisitor& visitor) = 0;
    // One participant's rows (found by id without regard to case), as
    // exportRows visits them; false when there is no such participant.
    virtual bool exportParticipantRows(const std::string& id, const ExportVisitor& visitor) = 0;

    // The admin token's salted hash, as the server writes it.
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
