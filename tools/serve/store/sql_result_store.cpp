#include "serve/store/sql_result_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>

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
};

std::int64_t integer(const SqlValue& value) { return std::get<std::int64_t>(value); }
const std::string& text(const SqlValue& value) { return std::get<std::string>(value); }
std::optional<std::int64_t> optionalInteger(const SqlValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    return integer(value);
}
std::optional<std::string> optionalText(const SqlValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    return text(value);
}
SqlValue nullable(const std::optional<std::string>& value) {
    if (value) return *value;
    return std::monostate{};
}

// Participant ids are ASCII (letters, digits, "_", "-", "."), so folding
// ASCII letters is what "without regard to case" means.
std::string participantKey(std::string_view id) {
    std::string key(id);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return key;
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw StoreError("no random numbers to draw an id");
    return bytes;
}

// "P" and ten characters of RFC 4648 base32: 50 random bits.
std::string drawParticipantId() {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string id = "P";
    for (std::uint8_t byte : randomBytes(10)) id += alphabet[byte % alphabet.size()];
    return id;
}

// A version 4 UUID in its text form.
std::string drawUuid() {
    std::vector<std::uint8_t> bytes = randomBytes(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    constexpr std::string_view digits = "0123456789abcdef";
    std::string uuid;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) uuid += '-';
        uuid += digits[bytes[index] >> 4];
        uuid += digits[bytes[index] & 0x0f];
    }
    return uuid;
}

constexpr std::string_view participantColumns =
    "id, arrival_number, seed, plan_group, trial_order, completion_code, parameters, created_at, completed_at, "
    "scripted";

// A plan without a seed (a fixed order) keeps an empty text.
std::string seedText(const std::optional<std::uint64_t>& seed) { return seed ? std::to_string(*seed) : std::string(); }

Participant participantFromRow(const SqlRow& row) {
    Participant participant;
    participant.id = text(row.at(0));
    participant.arrivalNumber = integer(row.at(1));
    if (const std::string seed = text(row.at(2)); !seed.empty()) participant.plan.seed = std::stoull(seed);
    participant.plan.group = optionalText(row.at(3));
    participant.plan.order = nlohmann::json::parse(text(row.at(4))).get<std::vector<int>>();
    participant.completionCode = text(row.at(5));
    participant.parameters = nlohmann::json::parse(text(row.at(6))).get<Parameters>();
    participant.createdAt = integer(row.at(7));
    participant.completedAt = optionalInteger(row.at(8));
    participant.scripted = integer(row.at(9)) != 0;
    return participant;
}

std::optional<Participant> findParticipant(SqlTransaction& transaction, const std::string& key, bool lock = false) {
    auto rows = transaction.query("SELECT " + std::string(participantColumns) + " FROM participants WHERE id_key = $1" +
                                      std::string(lock ? transaction.lockingRead() : ""),
                                  {key});
    if (rows.empty()) return std::nullopt;
    return participantFromRow(rows.front());
}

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
    standing.complete = standing.position > static_cast<int>(positions);
    for (const SqlRow& row :
         transaction.query("SELECT trial, COUNT(*) FROM attempts WHERE participant_key = $1 GROUP BY trial", {key})) {
        standing.attempts[static_cast<int>(integer(row.at(0)))] = static_cast<int>(integer(row.at(1)));
    }
    return standing;
}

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

constexpr std::string_view attemptColumns =
    "p.id, a.attempt_id, a.trial, a.position, a.attempt, a.recording_number, a.started_at, a.interrupted";

class SqlResultStore final : public ResultStore {
public:
    explicit SqlResultStore(std::unique_ptr<SqlDatabase> database) : database_(std::move(database)) {
        bringSchemaUpToDate();
    }

    Participant participantFor(const std::optional<std::string>& id, const Parameters& parameters,
                               const PlanMaker& makePlan, UtcMilliseconds now) override {
        Participant participant;
        database_->transact(TransactionKind::counted, [&](SqlTransaction& transaction) {
            std::string newId = id.value_or("");
            if (id) {
                if (auto found = findParticipant(transaction, participantKey(*id))) {
                    participant = std::move(*found);
                    return;
                }
            }
            // New participants arrive one at a time: once the counter is
            // locked, a participant another server made meanwhile is seen.
            // Arrival numbers have no gaps, as they choose each participant's
            // row of a Latin square.
            std::int64_t arrivals = integer(
                transaction
                    .query("SELECT value FROM counters WHERE name = 'arrival'" + std::string(transaction.lockingRead()),
                           {})
                    .at(0)
                    .at(0));
            if (id) {
                if (auto found = findParticipant(transaction, participantKey(*id))) {
                    participant = std::move(*found);
                    return;
                }
            } else {
                do newId = drawParticipantId();
                while (findParticipant(transaction, participantKey(newId)));
            }
            participant = Participant{};
            participant.id = newId;
            participant.arrivalNumber = arrivals + 1;
            transaction.query("UPDATE counters SET value = $1 WHERE name = 'arrival'", {participant.arrivalNumber});
            DrawnPlan drawn = makePlan(participant.arrivalNumber);
            participant.plan = std::move(drawn.plan);
            participant.completionCode = std::move(drawn.completionCode);
            participant.parameters = parameters;
            participant.createdAt = now;
            participant.scripted = drawn.scripted;
            transaction.query(
                "INSERT INTO participants (id_key, id, arrival_number, seed, plan_group, trial_order, "
                "completion_code, parameters, created_at, last_activity, scripted) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $9, $10)",
                {participantKey(newId), newId, participant.arrivalNumber, seedText(participant.plan.seed),
                 nullable(participant.plan.group), nlohmann::json(participant.plan.order).dump(),
                 participant.completionCode, nlohmann::json(parameters).dump(), participant.createdAt,
                 std::int64_t{drawn.scripted ? 1 : 0}});
        });
        return participant;
    }

    ClaimOutcome claimSession(const std::string& participant, const std::string& tokenHash, UtcMilliseconds now,
                              int leaseSeconds, bool allowReentry) override {
        ClaimOutcome outcome = ClaimOutcome::granted;
        database_->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
            std::string key = participantKey(participant);
            auto rows = transaction.query(
                "SELECT completed_at, lease_token_hash, lease_expires_at FROM participants WHERE id_key = $1" +
                    std::string(transaction.lockingRead()),
                {key});
            if (rows.empty()) throw StoreError("no participant " + participant + " to start a session for");
            const SqlRow& row = rows.front();
            auto holder = optionalText(row.at(1));
            if (optionalInteger(row.at(0)) && !allowReentry) {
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

    std::optional<Participant> sessionParticipant(const std::string& tokenHash) override {
        std::optional<Participant> participant;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            participant.reset();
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
            attempt.attemptId = drawUuid();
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

    Progress progress(UtcMilliseconds now) override {
        Progress progress;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            progress = Progress{};
            const SqlRow counts = transaction
                                      .query(
                                          "SELECT COUNT(*), COUNT(completed_at), "
                                          "COALESCE(SUM(CASE WHEN lease_expires_at > $1 THEN 1 ELSE 0 END), 0), "
                                          "MAX(last_activity) FROM participants",
                                          {now})
                                      .at(0);
            progress.participantsStarted = integer(counts.at(0));
            progress.participantsCompleted = integer(counts.at(1));
            progress.participantsInProgress = progress.participantsStarted - progress.participantsCompleted;
            progress.activeSessions = integer(counts.at(2));
            progress.lastActivity = optionalInteger(counts.at(3));
            progress.incompleteAttempts =
                integer(transaction
                            .query("SELECT COUNT(*) FROM attempts a WHERE NOT EXISTS "
                                   "(SELECT 1 FROM results r WHERE r.attempt_id = a.attempt_id)",
                                   {})
                            .at(0)
                            .at(0));
            for (const SqlRow& row :
                 transaction.query("SELECT a.trial, COALESCE(SUM(CASE WHEN r.complete <> 0 THEN 1 ELSE 0 END), 0), "
                                   "COALESCE(SUM(CASE WHEN r.complete = 0 THEN 1 ELSE 0 END), 0) "
                                   "FROM results r JOIN attempts a ON a.attempt_id = r.attempt_id GROUP BY a.trial",
                                   {})) {
                const int trial = static_cast<int>(integer(row.at(0)));
                progress.resultsPerTrial[trial] = {integer(row.at(1)), integer(row.at(2))};
            }
        });
        return progress;
    }

    bool exportParticipantRows(const std::string& id, const ExportVisitor& visitor) override {
        bool found = false;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            found = findParticipant(transaction, participantKey(id)).has_value();
            if (found) exportParticipant(transaction, participantKey(id), visitor);
        });
        return found;
    }

    void exportRows(const ExportVisitor& visitor) override {
        std::vector<std::string> keys;
        database_->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            keys.clear();
            for (const SqlRow& row : transaction.query("SELECT id_key FROM participants ORDER BY arrival_number", {})) {
                keys.push_back(text(row.at(0)));
            }
        });
        // One transaction per participant keeps what is held in memory to one
        // participant's results, however large the study.
        for (const std::string& key : keys) {
            database_->transact(TransactionKind::read,
                                [&](SqlTransaction& transaction) { exportParticipant(transaction, key, visitor); });
        }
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

    // Repeated or conflict when the result id is stored already.
    static std::optional<StoreOutcome> storedOutcome(SqlTransaction& transaction, const ResultRow& result) {
        auto stored = transaction.query("SELECT body_sha256 FROM results WHERE result_id = $1", {result.resultId});
        if (stored.empty()) return std::nullopt;
        return text(stored.front().at(0)) == result.bodySha256 ? StoreOutcome::repeated : StoreOutcome::conflict;
    }

    static bool attemptMatches(SqlTransaction& transaction, const std::string& key, const ResultRow& result) {
        return !transaction
                    .query(
                        "SELECT 1 FROM attempts WHERE attempt_id = $1 AND participant_key = $2 AND trial = $3 "
                        "AND position = $4 AND attempt = $5",
                        {result.attemptId, key, std::int64_t{result.trial}, std::int64_t{result.position},
                         std::int64_t{result.attempt}})
                    .empty();
    }

    static void exportParticipant(SqlTransaction& transaction, const std::string& key, const ExportVisitor& visitor) {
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
        for (const SqlRow& row : transaction.query("SELECT " + std::string(attemptColumns) +
                                                       " FROM attempts a JOIN participants p "
                                                       "ON p.id_key = a.participant_key WHERE a.participant_key = $1 "
                                                       "AND NOT EXISTS (SELECT 1 FROM results r "
                                                       "WHERE r.attempt_id = a.attempt_id) "
                                                       "ORDER BY a.position, a.attempt",
                                                   {key})) {
            if (visitor.attemptWithoutResult) visitor.attemptWithoutResult(attemptFromRow(row));
        }
    }

    static UtcMilliseconds leaseEnd(UtcMilliseconds now, int leaseSeconds) {
        return now + std::int64_t{leaseSeconds} * 1000;
    }

    std::unique_ptr<SqlDatabase> database_;
};

}  // namespace

int currentSchemaVersion() { return static_cast<int>(migrations.size()); }

std::unique_ptr<ResultStore> makeSqlResultStore(std::unique_ptr<SqlDatabase> database) {
    return std::make_unique<SqlResultStore>(std::move(database));
}

}  // namespace serve
