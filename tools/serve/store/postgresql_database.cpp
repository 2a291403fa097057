#include "serve/store/postgresql_database.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pqxx/pqxx>
#include <random>
#include <thread>

#include "serve/store/result_store.h"

namespace serve {
namespace {

constexpr std::size_t maxConnections = 16;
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

std::string hexBytes(const SqlBytes& bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text = "\\x";
    text.reserve(2 + bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

class PostgresqlTransaction final : public SqlTransaction {
public:
    explicit PostgresqlTransaction(pqxx::transaction_base& transaction) : transaction_(transaction) {}

    std::vector<SqlRow> query(std::string_view sql, const std::vector<SqlValue>& parameters) override {
        // Every parameter goes as text (bytes in bytea's hex form); the
        // server gives each the type its place in the statement asks for.
        std::vector<std::string> texts(parameters.size());
        std::vector<const char*> values(parameters.size(), nullptr);
        for (std::size_t index = 0; index < parameters.size(); ++index) {
            const SqlValue& value = parameters[index];
            if (const auto* number = std::get_if<std::int64_t>(&value))
                texts[index] = std::to_string(*number);
            else if (const auto* string = std::get_if<std::string>(&value))
                texts[index] = *string;
            else if (const auto* bytes = std::get_if<SqlBytes>(&value))
                texts[index] = hexBytes(*bytes);
            else
                continue;
            values[index] = texts[index].c_str();
        }
        pqxx::result result = transaction_.exec_params(std::string(sql), pqxx::prepare::make_dynamic_params(values));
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
    explicit PostgresqlDatabase(std::string url) : url_(std::move(url)) {
        bool fresh = false;
        release(acquire(fresh));
    }

    void transact(TransactionKind kind, const std::function<void(SqlTransaction&)>& work) override {
        std::mt19937 jitter(std::random_device{}());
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

private:
    static void runOnce(pqxx::connection& connection, TransactionKind kind,
                        const std::function<void(SqlTransaction&)>& work) {
        switch (kind) {
            case TransactionKind::read:
                return runIn<pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>>(connection, "", work);
            // Decisions lock the rows they rest on (the participant's, a
            // counter's) and read the latest commit after the lock: as
            // serialisable for what they decide, without the false conflicts
            // that serialisable snapshot isolation finds between different
            // participants' rows on one index page.
            case TransactionKind::decide:
                return runIn<pqxx::transaction<pqxx::read_committed>>(connection, "", work);
            case TransactionKind::renew:
                return runIn<pqxx::transaction<pqxx::read_committed>>(connection, "SET LOCAL synchronous_commit = off",
                                                                      work);
            case TransactionKind::schema:
                // Read committed, so that each statement after the lock sees
                // what a server that held it before committed.
                return runIn<pqxx::transaction<pqxx::read_committed>>(connection, schemaLock, work);
        }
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
};

}  // namespace

std::unique_ptr<SqlDatabase> openPostgresqlDatabase(const std::string& url) {
    return std::make_unique<PostgresqlDatabase>(url);
}

}  // namespace serve
