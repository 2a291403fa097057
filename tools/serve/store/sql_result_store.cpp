#include "serve/store/sql_result_store.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "serve/store/random_draws.h"

namespace serve {
namespace {

// Each entry brings the schema from the version before it to its own; a
// database is at the version of the last entry it has run. Byte columns are
// written {bytes}, the one type the databases name differently.
const std::array migrations{
    R"sql(
CREATE TABLE counters (name TEXT PRIMARY KEY, value BIGINT NOT NULL);
INSERT INTO counters (name, value) VALUES ('arrival', 0), ('recording', 0);
CREATE TABLE participants (
    id_key TEXT PRIMARY KEY,
    id TEXT NOT NULL,
    arrival_number BIGINT NOT NULL UNIQUE,
    seed TEXT NOT NULL,
    plan_group TEXT,
    trial_order TEXT NOT NULL,
    completion_code TEXT NOT NULL,
    parameters TEXT NOT NULL,
    created_at BIGINT NOT NULL,
    completed_at BIGINT,
    lease_token_hash TEXT,
    lease_expires_at BIGINT,
    last_activity BIGINT NOT NULL);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    participant_key TEXT NOT NULL REFERENCES participants (id_key),
    created_at BIGINT NOT NULL);
CREATE TABLE attempts (
    attempt_id TEXT PRIMARY KEY,
    participant_key TEXT NOT NULL REFERENCES participants (id_key),
    trial INTEGER NOT NULL,
    position INTEGER NOT NULL,
    attempt INTEGER NOT NULL,
    recording_number BIGINT NOT NULL UNIQUE,
    started_at BIGINT NOT NULL,
    interrupted INTEGER NOT NULL DEFAULT 0,
    UNIQUE (participant_key, trial, attempt));
CREATE TABLE results (
    result_id TEXT PRIMARY KEY,
    attempt_id TEXT NOT NULL UNIQUE REFERENCES attempts (attempt_id),
    participant_key TEXT NOT NULL REFERENCES participants (id_key),
    complete INTEGER NOT NULL,
    body TEXT NOT NULL,
    body_sha256 TEXT NOT NULL,
    recording {bytes},
    received_at BIGINT NOT NULL);
CREATE INDEX results_by_participant ON results (participant_key);
CREATE INDEX attempts_by_participant ON attempts (participant_key);
CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql",
    // Heartbeats and attempts find the participant by its lease.
    R"sql(
CREATE INDEX participants_by_lease ON participants (lease_token_hash);
)sql",
    // What each database needs of its own: PostgreSQL's recording numbers
    // move to a sequence, and its flushes are counted.
    "{own}",
    // A participant whose trials the page played from their scripts, on a
    // server started for tests, is marked so that no export takes it for a
    // person's unless asked.
    R"sql(
ALTER TABLE participants ADD COLUMN scripted INTEGER NOT NULL DEFAULT 0;
)sql",
    // The study's link each participant came by, counted against its quota.
    R"sql(
ALTER TABLE participants ADD COLUMN link TEXT;
CREATE INDEX participants_by_link ON participants (link);
)sql",
    // The answers to the study's fields, as a JSON object; of those who
    // declined the consent only their number is kept.
    R"sql(
ALTER TABLE participants ADD COLUMN info TEXT NOT NULL DEFAULT '{}';
INSERT INTO counters (name, value) VALUES ('consent_declined', 0);
)sql",
    // The page's word on an attempt whose result may never come: that it
    // runs, that it ended, or that its result was refused for its size.
    R"sql(
CREATE TABLE attempt_notes (
    attempt_id TEXT PRIMARY KEY REFERENCES attempts (attempt_id),
    stage INTEGER NOT NULL,
    records BIGINT NOT NULL,
    result_bytes BIGINT NOT NULL,
    noted_at BIGINT NOT NULL);
)sql",
    // A participant is kept from the first visit but draws the design's
    // arrival only on beginning, so that visits that never begin take no row;
    // arrival_number counts visits from here on. Those of before had drawn
    // theirs on their visit. The admin excludes and deletes participants,
    // pauses and closes the study, each logged; sign-ins hold on every server.
    R"sql(
ALTER TABLE participants ADD COLUMN arrival BIGINT;
ALTER TABLE participants ADD COLUMN group_arrival BIGINT;
ALTER TABLE participants ADD COLUMN began_at BIGINT;
ALTER TABLE participants ADD COLUMN design TEXT;
ALTER TABLE participants ADD COLUMN excluded_at BIGINT;
ALTER TABLE participants ADD COLUMN exclusion_reason TEXT NOT NULL DEFAULT '';
ALTER TABLE participants ADD COLUMN deleted_at BIGINT;
UPDATE participants SET arrival = arrival_number - 1, began_at = created_at,
    group_arrival = (SELECT COUNT(*) FROM participants earlier
                     WHERE COALESCE(earlier.plan_group, '') = COALESCE(participants.plan_group, '')
                     AND earlier.arrival_number < participants.arrival_number);
INSERT INTO counters (name, value) VALUES ('draw', 0);
CREATE TABLE admin_actions (
    action_id TEXT PRIMARY KEY,
    at BIGINT NOT NULL,
    action TEXT NOT NULL,
    participant TEXT NOT NULL,
    reason TEXT NOT NULL);
CREATE INDEX admin_actions_by_time ON admin_actions (at);
CREATE TABLE admin_sign_ins (
    cookie_hash TEXT PRIMARY KEY,
    created_at BIGINT NOT NULL,
    expires_at BIGINT NOT NULL);
)sql",
};

// Throws std::bad_variant_access when the column is NULL or of another type, so a column that may
// be NULL has to go through optionalInteger.
std::int64_t integer(const SqlValue& value) { return std::get<std::int64_t>(value); }
// The reference points into the row, so the row must outlive its use; callers that keep the text
// copy it.
const std::string& text(const SqlValue& value) { return std::get<std::string>(value); }
// SQL NULL arrives as std::monostate and becomes an empty optional; zero stays a value.
std::optional<std::int64_t> optionalInteger(const SqlValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    return integer(value);
}
std::optional<std::string> optionalText(const SqlValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    return text(value);
}
// The way back from optionalText: an empty optional is written as NULL, while an empty string
// stays a string.
SqlValue nullable(const std::optional<std::string>& value) {
    if (value) return *value;
    return std::monostate{};
}

// Participant ids are ASCII (letters, digits, "_", "-", "."), so folding
// ASCII letters is what "without regard to case" means.
std::string participantKey(std::string_view id) {
    // The result is the value of id_key, so "Ab-7" and "ab-7" lead to the same participant. Every
    // lookup by a given id must fold it here first, since the SQL compares keys exactly.
    std::string key(id);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return key;
}

// "P" and ten characters of RFC 4648 base32: 50 random bits.
std::string drawParticipantId() { return "P" + randomBase32(10); }

constexpr std::string_view participantColumns =
    "id, arrival_number, seed, plan_group, trial_order, completion_code, parameters, created_at, completed_at, "
    "scripted, link, info, arrival, group_arrival, began_at, last_activity, excluded_at, exclusion_reason, "
    "deleted_at, design";

// A plan without a seed (a fixed order) keeps an empty text.
std::string seedText(const std::optional<std::uint64_t>& seed) { return seed ? std::to_string(*seed) : std::string(); }

Participant participantFromRow(const SqlRow& row) {
    Participant participant;
    participant.id = text(row.at(0));
    participant.visitNumber = integer(row.at(1));
    if (const std::string seed = text(row.at(2)); !seed.empty()) participant.plan.seed = std::stoull(seed);
    participant.plan.group = optionalText(row.at(3));
    participant.plan.order = nlohmann::json::parse(text(row.at(4))).get<std::vector<int>>();
    participant.completionCode = text(row.at(5));
    participant.parameters = nlohmann::json::parse(text(row.at(6))).get<Parameters>();
    participant.createdAt = integer(row.at(7));
    participant.completedAt = optionalInteger(row.at(8));
    participant.scripted = integer(row.at(9)) != 0;
    participant.link = optionalText(row.at(10));
    participant.info = nlohmann::json::parse(text(row.at(11))).get<ParticipantInfo>();
    if (const auto arrival = optionalInteger(row.at(12))) {
        const int groupArrival = static_cast<int>(optionalInteger(row.at(13)).value_or(0));
        participant.arrival = study::Arrival{static_cast<int>(*arrival), participant.plan.group, groupArrival};
        participant.plan.groupArrival = groupArrival;
    }
    participant.beganAt = optionalInteger(row.at(14));
    participant.lastActivity = integer(row.at(15));
    participant.excludedAt = optionalInteger(row.at(16));
    participant.exclusionReason = text(row.at(17));
    participant.deletedAt = optionalInteger(row.at(18));
    participant.design = optionalText(row.at(19));
    return participant;
}

// The key must already be folded by participantKey. With lock set, the row stays as read until the
// transaction ends, so ask for it only in a transaction that goes on to write.
std::optional<Participant> findParticipant(SqlTransaction& transaction, const std::string& key, bool lock = false) {
    auto rows = transaction.query("SELECT " + std::string(participantColumns) + " FROM participants WHERE id_key = $1" +
                                      std::string(lock ? transaction.lockingRead() : ""),
                                  {key});
    if (rows.empty()) return std::nullopt;
    return participantFromRow(rows.front());
}

// Looks in sessions, not at the lease: a session whose participant was taken over still finds its
// participant here. Code that needs the lease itself compares lease_token_hash instead.
std::optional<std::string> sessionKey(SqlTransaction& transaction, const std::string& tokenHash) {
    auto rows = transaction.query("SELECT participant_key FROM sessions WHERE token_hash = $1", {tokenHash});
    if (rows.empty()) return std::nullopt;
    return text(rows.front().at(0));
}

// Marks the participant active at now; a clock set back keeps the latest.
void touch(SqlTransaction& transaction, const std::string& key, UtcMilliseconds now) {
    transaction.query(
        "UPDATE participants SET last_activity = CASE WHEN last_activity < $2 THEN $2 "
        "ELSE last_activity END WHERE id_key = $1",
        {key, now});
}

Standing standingOf(SqlTransaction& transaction, const std::string& key, std::size_t positions) {
    Standing standing;
    std::set<std::int64_t> completePositions;
    for (const SqlRow& row : transaction.query("SELECT DISTINCT a.position FROM results r JOIN attempts a "
                                               "ON a.attempt_id = r.attempt_id "
                                               "WHERE r.participant_key = $1 AND r.complete = 1",
                                               {key})) {
        completePositions.insert(integer(row.at(0)));
    }
    standing.position = static_cast<int>(positions) + 1;
    for (std::size_t position = 1; position <= positions; ++position) {
        if (!completePositions.contains(static_cast<std::int64_t>(position))) {
            standing.position = static_cast<int>(position);
            break;
        }
    }
    // A participant who has not begun has no positions, and has not completed.
    standing.complete = positions > 0 && standing.position > static_cast<int>(positions);
    for (const SqlRow& row :
         transaction.query("SELECT trial, COUNT(*) FROM attempts WHERE participant_key = $1 GROUP BY trial", {key})) {
        standing.attempts[static_cast<int>(integer(row.at(0)))] = static_cast<int>(integer(row.at(1)));
    }
    return standing;
}

// The arrivals of the begun participants who hold theirs.
std::vector<study::Arrival> arrivalsPresent(SqlTransaction& transaction, UtcMilliseconds abandonedBefore) {
    std::vector<study::Arrival> present;
    for (const SqlRow& row :
         transaction.query("SELECT arrival, plan_group, group_arrival, completed_at, last_activity, "
                           "excluded_at, deleted_at FROM participants WHERE arrival IS NOT NULL",
                           {})) {
        Participant participant;
        participant.arrival = study::Arrival{static_cast<int>(integer(row.at(0))), optionalText(row.at(1)),
                                             static_cast<int>(optionalInteger(row.at(2)).value_or(0))};
        participant.completedAt = optionalInteger(row.at(3));
        participant.lastActivity = integer(row.at(4));
        participant.excludedAt = optionalInteger(row.at(5));
        participant.deletedAt = optionalInteger(row.at(6));
        if (holdsArrival(statusOf(participant, abandonedBefore))) present.push_back(*participant.arrival);
    }
    return present;
}

void keepDrawnPlan(SqlTransaction& transaction, const std::string& key, const DrawnPlan& drawn, UtcMilliseconds now) {
    transaction.query(
        "UPDATE participants SET arrival = $2, group_arrival = $3, plan_group = $4, seed = $5, trial_order = $6, "
        "completion_code = $7, design = $8, began_at = $9 WHERE id_key = $1",
        {key, std::int64_t{drawn.arrival.number}, std::int64_t{drawn.arrival.groupNumber},
         nullable(drawn.arrival.group), seedText(drawn.plan.seed), nlohmann::json(drawn.plan.order).dump(),
         drawn.completionCode, drawn.design, now});
}

// Reads the first eight columns in the order of attemptColumns; a query may append its own from
// index 8 on, as the export does.
AttemptRow attemptFromRow(const SqlRow& row) {
    AttemptRow attempt;
    attempt.participant = text(row.at(0));
    attempt.attemptId = text(row.at(1));
    attempt.trial = static_cast<int>(integer(row.at(2)));
    attempt.position = static_cast<int>(integer(row.at(3)));
    attempt.attempt = static_cast<int>(integer(row.at(4)));
    attempt.recordingNumber = integer(row.at(5));
    attempt.startedAt = integer(row.at(6));
    attempt.interrupted = integer(row.at(7)) != 0;
    return attempt;
}

// The prefixes oblige each query that uses this list to name attempts a and participants p.
constexpr std::string_view attemptColumns =
    "p.id, a.attempt_id, a.trial, a.position, a.attempt, a.recording_number, a.started_at, a.interrupted";

// An attempt's columns and then its note's, of a query joined with
// "LEFT JOIN attempt_notes n ON n.attempt_id = a.attempt_id".
constexpr std::string_view notedAttemptColumns =
    "p.id, a.attempt_id, a.trial, a.position, a.attempt, a.recording_number, a.started_at, a.interrupted, "
    "n.stage, n.records, n.result_bytes, n.noted_at";

AttemptRow notedAttemptFromRow(const SqlRow& row) {
    AttemptRow attempt = attemptFromRow(row);
    if (const std::optional<std::int64_t> stage = optionalInteger(row.at(8))) {
        attempt.note =
            AttemptNote{attempt.attemptId, static_cast<AttemptStage>(*stage), integer(row.at(9)), integer(row.at(10))};
        attempt.notedAt = integer(row.at(11));
    }
    return attempt;
}

// The results refused for their size whose attempt has no result since.
std::vector<RefusedResult> refusedResults(SqlTransaction& transaction) {
    std::vector<RefusedResult> refused;
    for (const SqlRow& row : transaction.query(
             "SELECT p.id, a.trial, a.position, a.attempt, n.result_bytes, n.noted_at FROM attempt_notes n "
             "JOIN attempts a ON a.attempt_id = n.attempt_id JOIN participants p ON p.id_key = a.participant_key "
             "WHERE n.stage = $1 AND NOT EXISTS (SELECT 1 FROM results r WHERE r.attempt_id = a.attempt_id) "
             "ORDER BY n.noted_at, a.attempt_id",
             {static_cast<std::int64_t>(AttemptStage::refusedTooLarge)})) {
        refused.push_back({text(row.at(0)), static_cast<int>(integer(row.at(1))), static_cast<int>(integer(row.at(2))),
                           static_cast<int>(integer(row.at(3))), integer(row.at(4)), integer(row.at(5))});
    }
    return refused;
}

class SqlResultStore final : public ResultStore {
public:
    // The migration runs before any other operation can; if it throws, no store comes into being.
    explicit SqlResultStore(std::unique_ptr<SqlDatabase> database) : database_(std::move(database)) {
        bringSchemaUpToDate();
    }

    Arrival participantFor(const std::optional<std::string>& id, const Newcomer& newcomer, bool scripted,
                           UtcMilliseconds now) override {
        Arrival arrival;
        database_->transact(TransactionKind::counted, [&](SqlTransaction& transaction) {
            arrival = Arrival{};
            if (id) arrival.participant = findParticipant(transaction, participantKey(*id));
            if (arrival.participant) return;
            if (!newcomer.answered) {
                arrival.refusal = ArrivalRefusal::answersNeeded;
                return;
            }
            // New participants are made one at a time: once the counter is
            // locked, a participant another server made meanwhile is seen.
            const std::int64_t visits = integer(
                transaction
                    .query("SELECT value FROM counters WHERE name = 'arrival'" + std::string(transaction.lockingRead()),
                           {})
                    .at(0)
                    .at(0));
            if (id) arrival.participant = findParticipant(transaction, participantKey(*id));
            if (arrival.participant) return;
            if (const std::optional<ArrivalRefusal> refusal = linkRefusal(transaction, newcomer)) {
                arrival.refusal = *refusal;
                return;
            }
            std::string newId = id.value_or("");
            if (!id) {
                do newId = drawParticipantId();
                while (findParticipant(transaction, participantKey(newId)));
            }
            arrival.participant = insertVisitor(transaction, newId, visits + 1, newcomer, scripted, now);
        });
        return arrival;
    }

    void countConsentDeclined() override {
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            transaction.query("UPDATE counters SET value = value + 1 WHERE name = 'consent_declined'", {});
        });
    }

    std::optional<Participant> beginParticipant(const std::string& tokenHash, const PlanMaker& makePlan,
                                                UtcMilliseconds abandonedBefore, UtcMilliseconds now) override {
        std::optional<Participant> begun;
        database_->transact(TransactionKind::counted, [&](SqlTransaction& transaction) {
            begun.reset();
            // One draw at a time over all servers, each seeing the arrivals
            // of every draw committed before it.
            transaction.query("SELECT value FROM counters WHERE name = 'draw'" + std::string(transaction.lockingRead()),
                              {});
            auto rows = transaction.query(
                "SELECT id_key FROM participants WHERE lease_token_hash = $1" + std::string(transaction.lockingRead()),
                {tokenHash});
            if (rows.empty()) return;
            const std::string key = text(rows.front().at(0));
            Participant participant = findParticipant(transaction, key).value();
            if (!participant.began()) {
                const DrawnPlan drawn = makePlan(arrivalsPresent(transaction, abandonedBefore));
                keepDrawnPlan(transaction, key, drawn, now);
                participant = findParticipant(transaction, key).value();
            }
            touch(transaction, key, now);
            begun = std::move(participant);
        });
        return begun;
    }

    ClaimOutcome claimSession(const std::string& participant, const std::string& tokenHash, UtcMilliseconds now,
                              int leaseSeconds, bool allowReentry) override {
        ClaimOutcome outcome = ClaimOutcome::granted;
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            std::string key = participantKey(participant);
            auto rows = transaction.query(
                "SELECT completed_at, lease_token_hash, lease_expires_at, excluded_at, deleted_at FROM participants "
                "WHERE id_key = $1" +
                    std::string(transaction.lockingRead()),
                {key});
            if (rows.empty()) throw StoreError("no participant " + participant + " to start a session for");
            const SqlRow& row = rows.front();
            auto holder = optionalText(row.at(1));
            if (optionalInteger(row.at(3)) || optionalInteger(row.at(4))) {
                outcome = ClaimOutcome::notAdmitted;
            } else if (optionalInteger(row.at(0)) && !allowReentry) {
                outcome = ClaimOutcome::completed;
            } else if (holder && *holder != tokenHash && optionalInteger(row.at(2)).value_or(0) > now) {
                outcome = ClaimOutcome::heldElsewhere;
            } else {
                outcome = ClaimOutcome::granted;
                transaction.query(
                    "UPDATE participants SET lease_token_hash = $2, lease_expires_at = $3 WHERE id_key = $1",
                    {key, tokenHash, leaseEnd(now, leaseSeconds)});
                touch(transaction, key, now);
                transaction.query(
                    "INSERT INTO sessions (token_hash, participant_key, created_at) "
                    "VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                    {tokenHash, key, now});
            }
        });
        return outcome;
    }

    // One UPDATE both tests and extends the lease: once another session has claimed the
    // participant, the stored hash differs, no row matches and the answer is false. An expired
    // lease that nobody else has claimed is renewed all the same.
    bool renewSession(const std::string& tokenHash, UtcMilliseconds now, int leaseSeconds) override {
        bool renewed = false;
        database_->transact(TransactionKind::renew, [&](SqlTransaction& transaction) {
            auto rows = transaction.query(
                "UPDATE participants SET lease_expires_at = $2 WHERE lease_token_hash = $1 RETURNING id_key",
                {tokenHash, leaseEnd(now, leaseSeconds)});
            renewed = !rows.empty();
            if (renewed) touch(transaction, text(rows.front().at(0)), now);
        });
        return renewed;
    }

    void releaseSession(const std::string& tokenHash, UtcMilliseconds now) override {
        // A crash that loses it only leaves the lease to run out.
        database_->transact(TransactionKind::renew, [&](SqlTransaction& transaction) {
            transaction.query(
                "UPDATE participants SET lease_expires_at = $2 WHERE lease_token_hash = $1 AND lease_expires_at > $2",
                {tokenHash, now});
        });
    }

    std::optional<Participant> sessionParticipant(const std::string& tokenHash) override {
        std::optional<Participant> participant;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            participant.reset();
            // The sessions table holds the folded key, so it needs no participantKey here.
            if (auto key = sessionKey(transaction, tokenHash)) participant = findParticipant(transaction, *key);
        });
        return participant;
    }

    Standing standing(const std::string& participant) override {
        Standing answer;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            std::string key = participantKey(participant);
            auto found = findParticipant(transaction, key);
            if (!found) throw StoreError("no participant " + participant);
            // The plan's length gives the number of positions. Plan and results are read in one
            // transaction, so both belong to the same state.
            answer = standingOf(transaction, key, found->plan.order.size());
        });
        return answer;
    }

    std::optional<StartedAttempt> startAttempt(const std::string& tokenHash, int trial, int position,
                                               UtcMilliseconds now) override {
        std::optional<StartedAttempt> started;
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            started.reset();
            auto rows = transaction.query(
                "SELECT id_key FROM participants WHERE lease_token_hash = $1" + std::string(transaction.lockingRead()),
                {tokenHash});
            if (rows.empty()) return;
            std::string key = text(rows.front().at(0));
            transaction.query(
                "UPDATE attempts SET interrupted = 1 WHERE participant_key = $1 AND interrupted = 0 "
                "AND NOT EXISTS (SELECT 1 FROM results r WHERE r.attempt_id = attempts.attempt_id)",
                {key});
            StartedAttempt attempt;
            attempt.attempt = static_cast<int>(
                integer(transaction
                            .query("SELECT COUNT(*) FROM attempts WHERE participant_key = $1 AND trial = $2",
                                   {key, std::int64_t{trial}})
                            .at(0)
                            .at(0)) +
                1);
            attempt.recordingNumber = transaction.nextNumber("recording");
            attempt.attemptId = randomUuid();
            transaction.query(
                "INSERT INTO attempts (attempt_id, participant_key, trial, position, attempt, "
                "recording_number, started_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
                {attempt.attemptId, key, std::int64_t{trial}, std::int64_t{position}, std::int64_t{attempt.attempt},
                 attempt.recordingNumber, now});
            touch(transaction, key, now);
            started = attempt;
        });
        return started;
    }

    StoreAnswer storeResult(const std::string& tokenHash, const ResultRow& result) override {
        StoreAnswer answer;
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            answer = StoreAnswer{};
            auto key = sessionKey(transaction, tokenHash);
            if (!key) {
                answer.outcome = StoreOutcome::unknownAttempt;
                return;
            }
            // Locked: one result of a participant is stored at a time, so
            // that its completion is decided on all the others.
            auto participant = findParticipant(transaction, *key, true);
            answer.completionCode = participant->completionCode;
            if (auto stored = storedOutcome(transaction, result)) {
                answer.outcome = *stored;
            } else if (!attemptMatches(transaction, *key, result)) {
                answer.outcome = StoreOutcome::unknownAttempt;
            } else {
                SqlValue recording = std::monostate{};
                if (result.recording) recording = *result.recording;
                bool inserted =
                    !transaction
                         .query(
                             "INSERT INTO results (result_id, attempt_id, participant_key, complete, body, "
                             "body_sha256, recording, received_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
                             "ON CONFLICT DO NOTHING RETURNING result_id",
                             {result.resultId, result.attemptId, *key, std::int64_t{result.complete ? 1 : 0},
                              result.body, result.bodySha256, recording, result.receivedAt})
                         .empty();
                // Not inserted: another participant's session stored this id
                // meanwhile, or the attempt has a result under another id.
                answer.outcome = inserted ? StoreOutcome::created
                                          : storedOutcome(transaction, result).value_or(StoreOutcome::conflict);
                touch(transaction, *key, result.receivedAt);
            }
            answer.standing = standingOf(transaction, *key, participant->plan.order.size());
            if (answer.standing.complete && !participant->completedAt) {
                transaction.query("UPDATE participants SET completed_at = $2 WHERE id_key = $1",
                                  {*key, result.receivedAt});
            }
        });
        return answer;
    }

    bool noteAttempt(const std::string& tokenHash, const AttemptNote& note, UtcMilliseconds now) override {
        bool noted = false;
        // A running attempt's word is renewed every few seconds and worth
        // only the next ones, as a lease's renewal; its end is kept durably.
        const TransactionKind kind =
            note.stage == AttemptStage::running ? TransactionKind::renew : TransactionKind::decide;
        database_->transact(kind, [&](SqlTransaction& transaction) {
            noted = !transaction
                         .query(
                             "SELECT 1 FROM sessions s JOIN attempts a ON a.participant_key = s.participant_key "
                             "WHERE s.token_hash = $1 AND a.attempt_id = $2",
                             {tokenHash, note.attemptId})
                         .empty();
            if (!noted) return;
            transaction.query(
                "INSERT INTO attempt_notes (attempt_id, stage, records, result_bytes, noted_at) "
                "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (attempt_id) DO UPDATE SET stage = excluded.stage, "
                "records = excluded.records, result_bytes = excluded.result_bytes, noted_at = excluded.noted_at "
                "WHERE attempt_notes.stage <= excluded.stage",
                {note.attemptId, static_cast<std::int64_t>(note.stage), note.records, note.resultBytes, now});
        });
        return noted;
    }

    Progress progress(UtcMilliseconds now, UtcMilliseconds abandonedBefore) override {
        Progress progress;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            progress = Progress{};
            for (const Participant& participant : everyParticipant(transaction, "")) {
                const ParticipantStatus status = statusOf(participant, abandonedBefore);
                ++progress.participantsByStatus[status];
                if (status == ParticipantStatus::deleted) continue;
                ++progress.participantsStarted;
                if (status != ParticipantStatus::complete) ++progress.participantsInProgress;
            }
            const auto complete = progress.participantsByStatus.find(ParticipantStatus::complete);
            if (complete != progress.participantsByStatus.end()) progress.participantsCompleted = complete->second;
            const SqlRow counts = transaction
                                      .query(
                                          "SELECT COALESCE(SUM(CASE WHEN lease_expires_at > $1 THEN 1 ELSE 0 END), 0), "
                                          "MAX(last_activity) FROM participants",
                                          {now})
                                      .at(0);
            progress.activeSessions = integer(counts.at(0));
            progress.lastActivity = optionalInteger(counts.at(1));
            progress.consentsDeclined = integer(
                transaction.query("SELECT value FROM counters WHERE name = 'consent_declined'", {}).at(0).at(0));
            progress.incompleteAttempts =
                integer(transaction
                            .query("SELECT COUNT(*) FROM attempts a WHERE NOT EXISTS "
                                   "(SELECT 1 FROM results r WHERE r.attempt_id = a.attempt_id)",
                                   {})
                            .at(0)
                            .at(0));
            for (const SqlRow& row : transaction.query("SELECT a.trial, r.complete, COUNT(*) FROM results r "
                                                       "JOIN attempts a ON a.attempt_id = r.attempt_id "
                                                       "JOIN participants p ON p.id_key = r.participant_key "
                                                       "WHERE p.excluded_at IS NULL AND p.deleted_at IS NULL "
                                                       "GROUP BY a.trial, r.complete",
                                                       {})) {
                auto& perTrial =
                    integer(row.at(1)) != 0 ? progress.completeResultsPerTrial : progress.incompleteResultsPerTrial;
                perTrial[static_cast<int>(integer(row.at(0)))] = integer(row.at(2));
            }
            progress.refusedResults = refusedResults(transaction);
        });
        return progress;
    }

    void exportRows(const ExportVisitor& visitor, bool withExcluded) override {
        std::vector<std::string> keys;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            keys.clear();
            for (const SqlRow& row : transaction.query("SELECT id_key FROM participants WHERE arrival IS NOT NULL "
                                                       "AND deleted_at IS NULL AND (excluded_at IS NULL OR $1 = 1) "
                                                       "ORDER BY arrival_number",
                                                       {std::int64_t{withExcluded ? 1 : 0}})) {
                keys.push_back(text(row.at(0)));
            }
        });
        // One transaction per participant keeps what is held in memory to one
        // participant's results, however large the study.
        for (const std::string& key : keys) {
            database_->transact(TransactionKind::read,
                                [&](SqlTransaction& transaction) { visitParticipant(transaction, key, visitor); });
        }
    }

    bool exportParticipant(const std::string& participant, const ExportVisitor& visitor) override {
        bool found = false;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            found = findParticipant(transaction, participantKey(participant)).has_value();
            if (found) visitParticipant(transaction, participantKey(participant), visitor);
        });
        return found;
    }

    std::vector<ParticipantSummary> participants(UtcMilliseconds abandonedBefore) override {
        std::vector<ParticipantSummary> listed;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            listed = summaries(transaction, "", {}, abandonedBefore);
        });
        return listed;
    }

    std::optional<ParticipantSummary> participantSummary(const std::string& participant,
                                                         UtcMilliseconds abandonedBefore) override {
        std::vector<ParticipantSummary> listed;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            listed = summaries(transaction, "WHERE p.id_key = $1", {participantKey(participant)}, abandonedBefore);
        });
        if (listed.empty()) return std::nullopt;
        return std::move(listed.front());
    }

    ActionOutcome excludeParticipant(const std::string& participant, const std::string& reason,
                                     UtcMilliseconds now) override {
        return changeParticipant(participant, AdminAction::exclude, reason, now,
                                 [&](const Participant& found) { return !found.excludedAt && !found.deletedAt; });
    }

    ActionOutcome restoreParticipant(const std::string& participant, const std::string& reason,
                                     UtcMilliseconds now) override {
        return changeParticipant(participant, AdminAction::restore, reason, now,
                                 [&](const Participant& found) { return found.excludedAt && !found.deletedAt; });
    }

    ActionOutcome deleteParticipant(const std::string& participant, const std::string& reason,
                                    UtcMilliseconds now) override {
        return changeParticipant(participant, AdminAction::remove, reason, now,
                                 [&](const Participant& found) { return !found.deletedAt; });
    }

    Availability availability() override {
        Availability availability;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            availability = Availability{};
            for (const SqlRow& row : transaction.query(
                     "SELECT name, value FROM settings WHERE name IN ('study_state', 'study_message')", {})) {
                const std::string& value = text(row.at(1));
                if (text(row.at(0)) == "study_message") {
                    availability.message = value;
                } else if (value == "paused" || value == "closed") {
                    availability.state = value == "paused" ? StudyState::paused : StudyState::closed;
                }
            }
        });
        return availability;
    }

    void setAvailability(const Availability& availability, const std::string& reason, UtcMilliseconds now) override {
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            const std::string message = availability.state == StudyState::open ? "" : availability.message;
            for (const auto& [name, value] :
                 {std::pair<std::string, std::string>{"study_state", studyStateName(availability.state)},
                  {"study_message", message}}) {
                transaction.query(
                    "INSERT INTO settings (name, value) VALUES ($1, $2) "
                    "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                    {name, value});
            }
            const AdminAction action = availability.state == StudyState::open     ? AdminAction::open
                                       : availability.state == StudyState::paused ? AdminAction::pause
                                                                                  : AdminAction::close;
            logAction(transaction, action, "", reason, now);
        });
    }

    std::vector<std::string> designsInUse() override {
        std::vector<std::string> designs;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            designs.clear();
            for (const SqlRow& row :
                 transaction.query("SELECT DISTINCT design FROM participants "
                                   "WHERE design IS NOT NULL AND deleted_at IS NULL ORDER BY design",
                                   {})) {
                designs.push_back(text(row.at(0)));
            }
        });
        return designs;
    }

    void acceptChangedStudy(const std::vector<AcceptedDesign>& changed, const std::string& design,
                            UtcMilliseconds now) override {
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            for (const AcceptedDesign& change : changed) {
                for (const SqlRow& row : transaction.query(
                         "SELECT id FROM participants WHERE design = $1 AND deleted_at IS NULL ORDER BY arrival_number",
                         {change.from})) {
                    logAction(transaction, AdminAction::acceptChangedStudy, text(row.at(0)), change.changes, now);
                }
                transaction.query("UPDATE participants SET design = $2 WHERE design = $1", {change.from, design});
            }
        });
    }

    void logFailedSignIn(const std::string& address, UtcMilliseconds now) override {
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            logAction(transaction, AdminAction::failedSignIn, "", address, now);
        });
    }

    std::vector<LoggedAction> adminLog() override {
        std::vector<LoggedAction> log;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            log.clear();
            for (const SqlRow& row : transaction.query(
                     "SELECT at, action, participant, reason FROM admin_actions ORDER BY at, action_id", {})) {
                LoggedAction logged;
                logged.number = static_cast<std::int64_t>(log.size()) + 1;
                logged.at = integer(row.at(0));
                logged.action = actionNamed(text(row.at(1)));
                logged.participant = text(row.at(2));
                logged.reason = text(row.at(3));
                log.push_back(std::move(logged));
            }
        });
        return log;
    }

    void openAdminSignIn(const std::string& cookieHash, UtcMilliseconds now, UtcMilliseconds expiresAt) override {
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            transaction.query("DELETE FROM admin_sign_ins WHERE expires_at < $1", {now});
            transaction.query("INSERT INTO admin_sign_ins (cookie_hash, created_at, expires_at) VALUES ($1, $2, $3)",
                              {cookieHash, now, expiresAt});
        });
    }

    bool adminSignInHolds(const std::string& cookieHash, UtcMilliseconds now) override {
        bool holds = false;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            holds = !transaction
                         .query("SELECT 1 FROM admin_sign_ins WHERE cookie_hash = $1 AND expires_at >= $2",
                                {cookieHash, now})
                         .empty();
        });
        return holds;
    }

    void closeAdminSignIn(const std::string& cookieHash) override {
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            transaction.query("DELETE FROM admin_sign_ins WHERE cookie_hash = $1", {cookieHash});
        });
    }

    std::optional<std::string> adminTokenHash() override {
        std::optional<std::string> hash;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            auto rows = transaction.query("SELECT value FROM settings WHERE name = 'admin_token_hash'", {});
            hash = rows.empty() ? std::nullopt : std::optional(text(rows.front().at(0)));
        });
        return hash;
    }

    void setAdminTokenHash(const std::string& hash) override {
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            transaction.query(
                "INSERT INTO settings (name, value) VALUES ('admin_token_hash', $1) "
                "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                {hash});
            transaction.query("DELETE FROM admin_sign_ins", {});
        });
    }

    bool setAdminTokenHashIfNone(const std::string& hash) override {
        bool set = false;
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            set = !transaction
                       .query(
                           "INSERT INTO settings (name, value) VALUES ('admin_token_hash', $1) "
                           "ON CONFLICT DO NOTHING RETURNING name",
                           {hash})
                       .empty();
            if (set) transaction.query("DELETE FROM admin_sign_ins", {});
        });
        return set;
    }

private:
    void bringSchemaUpToDate() {
        database_->transact(TransactionKind::schema, [&](SqlTransaction& transaction) {
            transaction.script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            auto rows = transaction.query("SELECT version FROM schema_version", {});
            if (rows.empty()) transaction.query("INSERT INTO schema_version (version) VALUES (0)", {});
            std::int64_t version = rows.empty() ? 0 : integer(rows.front().at(0));
            if (version > currentSchemaVersion()) {
                throw StoreError("the database has schema version " + std::to_string(version) +
                                 ", newer than this program's " + std::to_string(currentSchemaVersion()) +
                                 ": use a newer mosaic-serve");
            }
            for (auto index = static_cast<std::size_t>(version); index < migrations.size(); ++index) {
                std::string migration = migrations[index];
                for (std::size_t at; (at = migration.find("{bytes}")) != std::string::npos;) {
                    migration.replace(at, 7, database_->bytesType());
                }
                if (migration == "{own}") migration = database_->ownSchema();
                transaction.script(migration);
            }
            transaction.query("UPDATE schema_version SET version = $1", {std::int64_t{currentSchemaVersion()}});
        });
    }

    // Why the newcomer's link lets no one in now; checked under the arrival
    // counter's lock, so that servers on one database keep to the quota.
    static std::optional<ArrivalRefusal> linkRefusal(SqlTransaction& transaction, const Newcomer& newcomer) {
        if (!newcomer.linkOpen) return ArrivalRefusal::linkClosed;
        if (!newcomer.quota) return std::nullopt;
        const std::int64_t taken = integer(
            transaction.query("SELECT COUNT(*) FROM participants WHERE link = $1", {newcomer.link}).at(0).at(0));
        if (taken >= *newcomer.quota) return ArrivalRefusal::linkFull;
        return std::nullopt;
    }

    // A newcomer kept, not yet begun: no arrival, plan or code until then.
    static Participant insertVisitor(SqlTransaction& transaction, const std::string& id, std::int64_t visitNumber,
                                     const Newcomer& newcomer, bool scripted, UtcMilliseconds now) {
        transaction.query("UPDATE counters SET value = $1 WHERE name = 'arrival'", {visitNumber});
        transaction.query(
            "INSERT INTO participants (id_key, id, arrival_number, seed, trial_order, completion_code, "
            "parameters, created_at, last_activity, scripted, link, info) "
            "VALUES ($1, $2, $3, '', '[]', '', $4, $5, $5, $6, $7, $8)",
            {participantKey(id), id, visitNumber, nlohmann::json(newcomer.parameters).dump(), now,
             std::int64_t{scripted ? 1 : 0}, newcomer.link, nlohmann::json(newcomer.info).dump()});
        return findParticipant(transaction, participantKey(id)).value();
    }

    // Repeated or conflict when the result id is stored already.
    static std::optional<StoreOutcome> storedOutcome(SqlTransaction& transaction, const ResultRow& result) {
        // Compares hashes, so the stored body need not be read back; whoever fills a ResultRow
        // must make bodySha256 match body.
        auto stored = transaction.query("SELECT body_sha256 FROM results WHERE result_id = $1", {result.resultId});
        if (stored.empty()) return std::nullopt;
        return text(stored.front().at(0)) == result.bodySha256 ? StoreOutcome::repeated : StoreOutcome::conflict;
    }

    // All five values must agree, so an attempt of another participant, or one posted under the
    // wrong trial or position, counts as unknown.
    static bool attemptMatches(SqlTransaction& transaction, const std::string& key, const ResultRow& result) {
        return !transaction
                    .query(
                        "SELECT 1 FROM attempts WHERE attempt_id = $1 AND participant_key = $2 AND trial = $3 "
                        "AND position = $4 AND attempt = $5",
                        {result.attemptId, key, std::int64_t{result.trial}, std::int64_t{result.position},
                         std::int64_t{result.attempt}})
                    .empty();
    }

    static void visitParticipant(SqlTransaction& transaction, const std::string& key, const ExportVisitor& visitor) {
        auto participant = findParticipant(transaction, key);
        if (visitor.participant) visitor.participant(*participant);
        for (const SqlRow& row : transaction.query("SELECT " + std::string(attemptColumns) +
                                                       ", r.result_id, r.complete, r.body, r.recording, r.received_at "
                                                       "FROM results r JOIN attempts a ON a.attempt_id = r.attempt_id "
                                                       "JOIN participants p ON p.id_key = a.participant_key "
                                                       "WHERE a.participant_key = $1 ORDER BY a.position, a.attempt",
                                                   {key})) {
            StoredResult result;
            result.attempt = attemptFromRow(row);
            result.participant = result.attempt.participant;
            result.resultId = text(row.at(8));
            result.complete = integer(row.at(9)) != 0;
            result.body = text(row.at(10));
            if (const auto* bytes = std::get_if<SqlBytes>(&row.at(11))) result.recording = *bytes;
            result.receivedAt = integer(row.at(12));
            if (visitor.result) visitor.result(result);
        }
        for (const SqlRow& row : transaction.query("SELECT " + std::string(notedAttemptColumns) +
                                                       " FROM attempts a JOIN participants p "
                                                       "ON p.id_key = a.participant_key "
                                                       "LEFT JOIN attempt_notes n ON n.attempt_id = a.attempt_id "
                                                       "WHERE a.participant_key = $1 "
                                                       "AND NOT EXISTS (SELECT 1 FROM results r "
                                                       "WHERE r.attempt_id = a.attempt_id) "
                                                       "ORDER BY a.position, a.attempt",
                                                   {key})) {
            if (visitor.attemptWithoutResult) visitor.attemptWithoutResult(notedAttemptFromRow(row));
        }
    }

    // Changes the participant when `applies` to them, with the action logged;
    // an exclusion or deletion also ends their lease.
    ActionOutcome changeParticipant(const std::string& participant, AdminAction action, const std::string& reason,
                                    UtcMilliseconds now, const std::function<bool(const Participant&)>& applies) {
        ActionOutcome outcome = ActionOutcome::done;
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            const std::string key = participantKey(participant);
            const std::optional<Participant> found = findParticipant(transaction, key, true);
            outcome = !found            ? ActionOutcome::noSuchParticipant
                      : applies(*found) ? ActionOutcome::done
                                        : ActionOutcome::unchanged;
            if (outcome != ActionOutcome::done) return;
            if (action == AdminAction::restore) {
                transaction.query("UPDATE participants SET excluded_at = NULL, exclusion_reason = '' WHERE id_key = $1",
                                  {key});
            } else {
                transaction.query(
                    "UPDATE participants SET lease_token_hash = NULL, lease_expires_at = NULL WHERE id_key = $1",
                    {key});
            }
            if (action == AdminAction::exclude) {
                transaction.query("UPDATE participants SET excluded_at = $2, exclusion_reason = $3 WHERE id_key = $1",
                                  {key, now, reason});
            }
            if (action == AdminAction::remove) eraseParticipant(transaction, key, now);
            logAction(transaction, action, found->id, reason, now);
        });
        return outcome;
    }

    // Their results, attempts and link parameters go; the row stays, so that
    // the visit is still counted and the id is not given out again.
    static void eraseParticipant(SqlTransaction& transaction, const std::string& key, UtcMilliseconds now) {
        transaction.query("DELETE FROM results WHERE participant_key = $1", {key});
        transaction.query(
            "DELETE FROM attempt_notes WHERE attempt_id IN (SELECT attempt_id FROM attempts WHERE participant_key = "
            "$1)",
            {key});
        transaction.query("DELETE FROM attempts WHERE participant_key = $1", {key});
        transaction.query("UPDATE participants SET deleted_at = $2, parameters = '{}' WHERE id_key = $1", {key, now});
    }

    static void logAction(SqlTransaction& transaction, AdminAction action, const std::string& participant,
                          const std::string& reason, UtcMilliseconds now) {
        transaction.query(
            "INSERT INTO admin_actions (action_id, at, action, participant, reason) VALUES ($1, $2, $3, $4, $5)",
            {randomUuid(), now, std::string(adminActionName(action)), participant, reason});
    }

    static AdminAction actionNamed(const std::string& name) {
        for (const AdminAction action :
             {AdminAction::exclude, AdminAction::restore, AdminAction::remove, AdminAction::pause, AdminAction::close,
              AdminAction::open, AdminAction::acceptChangedStudy, AdminAction::failedSignIn}) {
            if (name == adminActionName(action)) return action;
        }
        throw StoreError("the admin log holds an action this program does not know: " + name);
    }

    // Every participant in the order of their first visit, those the
    // condition (on "p") picks.
    static std::vector<Participant> everyParticipant(SqlTransaction& transaction, const std::string& condition,
                                                     const std::vector<SqlValue>& parameters = {}) {
        std::vector<Participant> found;
        for (const SqlRow& row : transaction.query("SELECT " + std::string(participantColumns) +
                                                       " FROM participants p " + condition + " ORDER BY arrival_number",
                                                   parameters)) {
            found.push_back(participantFromRow(row));
        }
        return found;
    }

    static std::vector<ParticipantSummary> summaries(SqlTransaction& transaction, const std::string& condition,
                                                     const std::vector<SqlValue>& parameters,
                                                     UtcMilliseconds abandonedBefore) {
        std::map<std::string, std::pair<int, int>> counts;  // by id: positions complete, attempts
        for (const SqlRow& row :
             transaction.query("SELECT p.id, (SELECT COUNT(DISTINCT a.position) FROM results r JOIN attempts a "
                               "ON a.attempt_id = r.attempt_id WHERE r.participant_key = p.id_key AND r.complete = 1), "
                               "(SELECT COUNT(*) FROM attempts a WHERE a.participant_key = p.id_key) "
                               "FROM participants p " +
                                   condition,
                               parameters)) {
            counts[text(row.at(0))] = {static_cast<int>(integer(row.at(1))), static_cast<int>(integer(row.at(2)))};
        }
        std::vector<ParticipantSummary> listed;
        for (Participant& participant : everyParticipant(transaction, condition, parameters)) {
            ParticipantSummary summary;
            summary.status = statusOf(participant, abandonedBefore);
            std::tie(summary.trialsComplete, summary.attempts) = counts[participant.id];
            summary.participant = std::move(participant);
            listed.push_back(std::move(summary));
        }
        return listed;
    }

    static UtcMilliseconds leaseEnd(UtcMilliseconds now, int leaseSeconds) {
        // Widens before multiplying: 3,000,000 seconds are 3,000,000,000 ms, more than a 32-bit
        // int holds. With now = 1000 and 30 seconds the lease ends at 31000.
        return now + std::int64_t{leaseSeconds} * 1000;
    }

    std::unique_ptr<SqlDatabase> database_;
};

}  // namespace

// Follows from the list, so adding a migration raises the version by itself.
int currentSchemaVersion() { return static_cast<int>(migrations.size()); }

// Takes over the database and migrates it before returning, so a StoreError or StoreUnavailable
// from the migration reaches the caller here.
std::unique_ptr<ResultStore> makeSqlResultStore(std::unique_ptr<SqlDatabase> database) {
    return std::make_unique<SqlResultStore>(std::move(database));
}

}  // namespace serve
