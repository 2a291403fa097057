#include "serve/store/postgresql_database.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <pqxx/pqxx>
#include <random>
#include <thread>

#include "serve/store/group_commit.h"
#include "serve/store/result_store.h"

namespace serve {
namespace {

// Connections for reads; the writes have lanes of their own.
constexpr std::size_t maxConnections = 16;
// Groups of writes committed at once, each on its own connection: while one
// waits for its flush, the next takes what queued meanwhile, and PostgreSQL
// takes the commits that wait at once to the disk in one flush. Writes on
// the arrival counter have a lane of their own, which commits without
// waiting for the disk and then flushes, so that the counter's lock is never
// held through a flush and holds up no other write.
constexpr std::size_t writeLanes = 8;
constexpr std::size_t largestGroup = 64;
// A transaction that keeps losing races is given up on as unavailable, so
// that a request never spins; the page tries again later.
constexpr int maxRounds = 30;
// The schema changes under one lock, whichever server takes it first.
constexpr std::string_view schemaLock = "SELECT pg_advisory_xact_lock(7432914065)";

// PostgreSQL's type numbers (pg_type.oid) that are read as other than text.
constexpr pqxx::oid byteaType = 17;
constexpr pqxx::oid int8Type = 20;
constexpr pqxx::oid int2Type = 21;
constexpr pqxx::oid int4Type = 23;

// SQLSTATE classes of a database that cannot work now, rather than of a
// mistaken statement: connection, resources, operator intervention (a server
// shutting down), system errors.
bool isPassing(const std::string& sqlstate) {
    std::string_view kind = std::string_view(sqlstate).substr(0, 2);
    return kind == "08" || kind == "53" || kind == "57" || kind == "58";
}

// The parameters in runs of text (or null) and of bytes, so that bytes go in
// binary form, without an escaped copy of twice their size.
struct ParameterRuns {
    std::vector<std::vector<const char*>> texts;
    std::vector<std::vector<pqxx::binarystring>> bytes;
};

ParameterRuns parameterRuns(const std::vector<SqlValue>& parameters, std::vector<std::string>& numbers) {
    ParameterRuns runs;
    runs.texts.emplace_back();
    numbers.reserve(parameters.size());
    for (const SqlValue& value : parameters) {
        if (const auto* bytes = std::get_if<SqlBytes>(&value)) {
            runs.bytes.push_back({pqxx::binarystring(bytes->data(), bytes->size())});
            runs.texts.emplace_back();
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
            runs.texts.back().push_back(numbers.emplace_back(std::to_string(*number)).c_str());
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            runs.texts.back().push_back(text->c_str());
        } else {
            runs.texts.back().push_back(nullptr);
        }
    }
    return runs;
}

// libpqxx takes runs of one type each; a statement here has at most two
// byte strings.
pqxx::result execute(pqxx::transaction_base& transaction, const std::string& sql,
                     const std::vector<SqlValue>& parameters) {
    std::vector<std::string> numbers;
    ParameterRuns runs = parameterRuns(parameters, numbers);
    if (runs.bytes.size() > 2) throw StoreError("a statement with more than two byte strings");
    runs.texts.resize(3);
    runs.bytes.resize(2);
    using pqxx::prepare::make_dynamic_params;
    return transaction.exec_params(sql, make_dynamic_params(runs.texts[0]), make_dynamic_params(runs.bytes[0]),
                                   make_dynamic_params(runs.texts[1]), make_dynamic_params(runs.bytes[1]),
                                   make_dynamic_params(runs.texts[2]));
}

// Rethrown from within a catch: the failure of work on a connection of its
// own, as the store reports it; a connection that broke, or may have, is
// forgotten, and the next use connects afresh.
[[noreturn]] void failedOn(std::unique_ptr<pqxx::connection>& connection, std::string_view doing) {
    try {
        throw;
    } catch (const pqxx::in_doubt_error& doubt) {
        // The commit may or may not have happened; the caller's retry finds
        // out, since every write is idempotent or decided anew.
        connection.reset();
        throw StoreUnavailable(std::string("lost the connection to PostgreSQL while committing: ") + doubt.what());
    } catch (const pqxx::broken_connection& lost) {
        connection.reset();
        throw StoreUnavailable(std::string("lost the connection to PostgreSQL: ") + lost.what());
    } catch (const pqxx::sql_error& error) {
        connection.reset();
        if (isPassing(error.sqlstate()))
            throw StoreUnavailable(std::string("PostgreSQL cannot work now: ") + error.what());
        throw StoreError("PostgreSQL refused " + std::string(doing) + ": " + error.what());
    }
}

// Takes the log to the disk as far as every commit made on the connection
// so far: a commit that waits for the disk, of a transaction that counts the
// flushes in a row of its own (one that wrote nothing would not wait).
// Servers sharing the database flush one after another on that row.
void flushLog(pqxx::connection& connection) {
    pqxx::work transaction(connection);
    transaction.exec("SET LOCAL synchronous_commit = on");
    transaction.exec("UPDATE log_flushes SET round = round + 1");
    transaction.commit();
}

class PostgresqlTransaction final : public SqlTransaction {
public:
    explicit PostgresqlTransaction(pqxx::transaction_base& transaction) : transaction_(transaction) {}

    std::vector<SqlRow> query(std::string_view sql, const std::vector<SqlValue>& parameters) override {
        pqxx::result result = execute(transaction_, std::string(sql), parameters);
        std::vector<SqlRow> rows;
        rows.reserve(result.size());
        for (const auto& resultRow : result) {
            SqlRow& row = rows.emplace_back();
            for (pqxx::row_size_type column = 0; column < resultRow.size(); ++column) {
                row.push_back(fieldValue(resultRow[column], result.column_type(column)));
            }
        }
        return rows;
    }

    void script(std::string_view sql) override { transaction_.exec(std::string(sql)); }
    std::string_view lockingRead() const override { return " FOR UPDATE"; }

    // A sequence: no row is locked until the commit, so that attempts do not
    // wait for each other's flushes. A transaction that rolls back leaves its
    // number unused: a recording name that is never given.
    std::int64_t nextNumber(std::string_view counter) override {
        return transaction_.exec("SELECT nextval('" + std::string(counter) + "_numbers')")[0][0].as<std::int64_t>();
    }

private:
    static SqlValue fieldValue(const pqxx::field& field, pqxx::oid type) {
        if (field.is_null()) return std::monostate{};
        switch (type) {
            case int2Type:
            case int4Type:
            case int8Type:
                return field.as<std::int64_t>();
            case byteaType: {
                pqxx::binarystring bytes(field);
                return SqlBytes(bytes.data(), bytes.data() + bytes.size());
            }
            default:
                return std::string(field.c_str(), field.size());
        }
    }

    pqxx::transaction_base& transaction_;
};

class PostgresqlDatabase final : public SqlDatabase {
public:
    explicit PostgresqlDatabase(std::string url) : url_(std::move(url)), lanes_(writeLanes + 1) {
        bool fresh = false;
        release(acquire(fresh));
        countedWrites_.emplace(runners(countedLane, countedLane + 1), largestGroup, maxRounds);
        writes_.emplace(runners(countedLane + 1, lanes_.size()), largestGroup, maxRounds);
    }
    ~PostgresqlDatabase() override {
        writes_.reset();
        countedWrites_.reset();
    }

    void transact(TransactionKind kind, const std::function<void(SqlTransaction&)>& work) override {
        if (kind == TransactionKind::counted) {
            countedWrites_->run(kind, work);
            return;
        }
        if (kind == TransactionKind::decide || kind == TransactionKind::renew) {
            writes_->run(kind, work);
            return;
        }
        thread_local std::mt19937 jitter(std::random_device{}());
        for (int round = 1;; ++round) {
            bool freshConnection = false;
            std::unique_ptr<pqxx::connection> connection = acquire(freshConnection);
            try {
                runOnce(*connection, kind, work);
                release(std::move(connection));
                return;
            } catch (const pqxx::transaction_rollback& lostRace) {
                // A serialisation failure or deadlock: nothing was written.
                release(std::move(connection));
                if (round == maxRounds) throw StoreUnavailable(std::string("the database is busy: ") + lostRace.what());
                auto pause = std::uniform_int_distribution<int>(1, 2 * std::min(round, 10))(jitter);
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            } catch (const pqxx::broken_connection& lost) {
                // Nothing was committed. The idle connections were most likely
                // cut with this one (a restarted server): one more round on a
                // fresh connection.
                drop();
                bool reused = !freshConnection;
                dropIdle();
                if (!reused || round > 1) {
                    throw StoreUnavailable(std::string("lost the connection to PostgreSQL: ") + lost.what());
                }
            } catch (const pqxx::in_doubt_error& doubt) {
                // The commit may or may not have happened; the caller's retry
                // finds out, since every write is idempotent or decided anew.
                drop();
                throw StoreUnavailable(std::string("lost the connection to PostgreSQL while committing: ") +
                                       doubt.what());
            } catch (const pqxx::sql_error& error) {
                if (isPassing(error.sqlstate())) {
                    drop();
                    throw StoreUnavailable(std::string("PostgreSQL cannot work now: ") + error.what());
                }
                release(std::move(connection));
                throw StoreError(std::string("PostgreSQL refused a statement: ") + error.what());
            } catch (...) {
                release(std::move(connection));
                throw;
            }
        }
    }

    std::string_view bytesType() const override { return "BYTEA"; }

    std::string_view ownSchema() const override {
        return "CREATE TABLE log_flushes (round BIGINT NOT NULL); INSERT INTO log_flushes (round) VALUES (0); "
               "CREATE SEQUENCE recording_numbers; "
               "SELECT setval('recording_numbers', GREATEST((SELECT value FROM counters WHERE name = 'recording'), "
               "(SELECT COALESCE(MAX(recording_number), 0) FROM attempts)) + 1, false);";
    }

private:
    std::vector<GroupRunner> runners(std::size_t first, std::size_t end) {
        std::vector<GroupRunner> lanes;
        for (std::size_t index = first; index < end; ++index) {
            lanes.emplace_back([this, index](std::vector<QueuedWrite*>& group, bool durable) {
                writeGroup(lanes_[index], group, durable, index == countedLane);
            });
        }
        return lanes;
    }

    // Decisions lock the rows they rest on (the participant's) and read the
    // latest commit after the lock: as serialisable for what they decide,
    // without the false conflicts that serialisable snapshot isolation finds
    // between different participants' rows on one index page. A group of
    // renewals alone commits without waiting for the disk; so does the
    // arrival counter's lane, which then flushes. A lane whose connection
    // broke connects afresh for its next group.
    void writeGroup(std::unique_ptr<pqxx::connection>& lane, std::vector<QueuedWrite*>& group, bool durable,
                    bool counted) {
        commitGroup(lane, group, durable && !counted);
        if (!durable || !counted) return;
        try {
            flushLog(*lane);
        } catch (...) {
            failedOn(lane, "a flush");
        }
    }

    // A lane's connection kept from before a restart of the database is
    // cut before anything was committed: the group runs once more on a fresh
    // one.
    void commitGroup(std::unique_ptr<pqxx::connection>& lane, std::vector<QueuedWrite*>& group, bool synced) {
        for (bool again = lane != nullptr;; again = false) {
            try {
                if (!lane) lane = std::make_unique<pqxx::connection>(url_);
                pqxx::transaction<pqxx::read_committed> transaction(*lane);
                // Whatever the server's default. Each write's savepoint is
                // opened in one round trip with the closing of the last's;
                // the commit closes the last one.
                const char* opening = synced ? "SET LOCAL synchronous_commit = on; SAVEPOINT write"
                                             : "SET LOCAL synchronous_commit = off; SAVEPOINT write";
                for (QueuedWrite* write : group) {
                    writeInSavepoint(transaction, *write, opening);
                    opening = "RELEASE SAVEPOINT write; SAVEPOINT write";
                }
                transaction.commit();
                break;
            } catch (const pqxx::broken_connection&) {
                if (!again) failedOn(lane, "a commit");
                lane.reset();
                for (QueuedWrite* write : group) {
                    write->failure = nullptr;
                    write->lostRace = false;
                }
            } catch (...) {
                failedOn(lane, "a commit");
            }
        }
    }

    // One write of a group: when it fails, only its savepoint is rolled
    // back; one that lost a race (a deadlock) runs again in a later group.
    // The savepoints are plain SQL: libpqxx's subtransaction leaves the
    // transaction aborted after a failed statement.
    static void writeInSavepoint(pqxx::dbtransaction& transaction, QueuedWrite& write, const char* opening) {
        transaction.exec(opening);
        try {
            PostgresqlTransaction statements(transaction);
            (*write.work)(statements);
            return;
        } catch (const pqxx::broken_connection&) {
            throw;
        } catch (const pqxx::transaction_rollback&) {
            write.lostRace = true;
        } catch (const pqxx::sql_error& error) {
            if (isPassing(error.sqlstate())) {
                write.failure = std::make_exception_ptr(
                    StoreUnavailable(std::string("PostgreSQL cannot work now: ") + error.what()));
            } else {
                write.failure =
                    std::make_exception_ptr(StoreError(std::string("PostgreSQL refused a statement: ") + error.what()));
            }
        } catch (...) {
            write.failure = std::current_exception();
        }
        transaction.exec("ROLLBACK TO SAVEPOINT write");
    }

    static void runOnce(pqxx::connection& connection, TransactionKind kind,
                        const std::function<void(SqlTransaction&)>& work) {
        // Read committed, so that each statement after the schema's lock sees
        // what a server that held it before committed.
        if (kind == TransactionKind::schema) {
            return runIn<pqxx::transaction<pqxx::read_committed>>(connection, schemaLock, work);
        }
        return runIn<pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>>(connection, "", work);
    }

    template <typename Transaction>
    static void runIn(pqxx::connection& connection, std::string_view first,
                      const std::function<void(SqlTransaction&)>& work) {
        Transaction transaction(connection);
        PostgresqlTransaction statements(transaction);
        if (!first.empty()) statements.script(first);
        work(statements);
        transaction.commit();
    }

    std::unique_ptr<pqxx::connection> acquire(bool& fresh) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return !idle_.empty() || open_ < maxConnections; });
        fresh = idle_.empty();
        if (!fresh) {
            std::unique_ptr<pqxx::connection> connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
        ++open_;
        lock.unlock();
        try {
            return std::make_unique<pqxx::connection>(url_);
        } catch (const std::exception& error) {
            drop();
            throw StoreUnavailable(std::string("cannot connect to PostgreSQL: ") + error.what());
        }
    }

    void release(std::unique_ptr<pqxx::connection> connection) {
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(std::move(connection));
        }
        freed_.notify_one();
    }

    // Forgets a connection that broke; the next operation opens another.
    void drop() {
        {
            std::lock_guard lock(mutex_);
            --open_;
        }
        freed_.notify_one();
    }

    void dropIdle() {
        std::vector<std::unique_ptr<pqxx::connection>> stale;
        {
            std::lock_guard lock(mutex_);
            stale.swap(idle_);
            open_ -= stale.size();
        }
        freed_.notify_all();
    }

    std::string url_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    std::size_t open_ = 0;
    static constexpr std::size_t countedLane = 0;
    std::vector<std::unique_ptr<pqxx::connection>> lanes_;
    std::optional<GroupCommit> countedWrites_;
    std::optional<GroupCommit> writes_;
};

}  // namespace

std::unique_ptr<SqlDatabase> openPostgresqlDatabase(const std::string& url) {
    return std::make_unique<PostgresqlDatabase>(url);
}

}  // namespace serve
