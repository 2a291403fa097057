#include "serve/store/sqlite_database.h"

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "serve/store/result_store.h"

namespace serve {
namespace {

// Long enough for another process's commit to finish on a slow disk, short
// enough that a participant's request does not hang.
constexpr int busyTimeoutMilliseconds = 5000;

// Failures that are the machine's state rather than this program's mistake:
// the same operation can succeed once space is freed or the lock released.
bool isPassing(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PROTOCOL:
            return true;
        default:
            return false;
    }
}

[[noreturn]] void fail(sqlite3* connection, int code, std::string_view doing) {
    std::string message = "SQLite could not " + std::string(doing) + ": " +
                          (connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(code));
    if (isPassing(code)) throw StoreUnavailable(message);
    throw StoreError(message);
}

// One connection to the file; used by one thread at a time.
class SqliteConnection final : public SqlTransaction {
public:
    SqliteConnection(const std::filesystem::path& file, bool writer) {
        int code = sqlite3_open_v2(file.c_str(), &connection_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (code != SQLITE_OK) {
            std::string message = "cannot open the database " + file.string() + ": " +
                                  (connection_ != nullptr ? sqlite3_errmsg(connection_) : sqlite3_errstr(code));
            sqlite3_close(connection_);
            throw StoreUnavailable(message);
        }
        sqlite3_extended_result_codes(connection_, 1);
        sqlite3_busy_timeout(connection_, busyTimeoutMilliseconds);
        try {
            script("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
            // The log mode is kept in the file; the writer sets it first.
            if (writer) script("PRAGMA journal_mode=WAL");
            if (std::get<std::string>(query("PRAGMA journal_mode", {}).at(0).at(0)) != "wal") {
                throw StoreError("the database " + file.string() + " cannot use write-ahead logging");
            }
        } catch (...) {
            closeConnection();
            throw;
        }
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection() override { closeConnection(); }

    void run(TransactionKind kind, const std::function<void(SqlTransaction&)>& work) {
        // A renewal's commit goes unsynced; the next synced commit takes it
        // to the disk with its own, as the log is written in order.
        if (kind == TransactionKind::renew) script("PRAGMA synchronous=NORMAL");
        try {
            // IMMEDIATE takes the write lock at the start, so that a decision
            // is never made on a state another process changes before the
            // commit.
            script(kind == TransactionKind::read ? "BEGIN" : "BEGIN IMMEDIATE");
            work(*this);
            script("COMMIT");
        } catch (...) {
            if (sqlite3_get_autocommit(connection_) == 0)
                sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
            if (kind == TransactionKind::renew)
                sqlite3_exec(connection_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
            throw;
        }
        if (kind == TransactionKind::renew) script("PRAGMA synchronous=FULL");
    }

    // BEGIN IMMEDIATE has locked the whole database for every write.
    std::string_view lockingRead() const override { return ""; }

private:
    std::vector<SqlRow> query(std::string_view sql, const std::vector<SqlValue>& parameters) override {
        sqlite3_stmt* statement = prepared(sql);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t index = 0; index < parameters.size(); ++index) bind(statement, index, parameters[index]);
        std::vector<SqlRow> rows;
        for (;;) {
            int code = sqlite3_step(statement);
            if (code == SQLITE_DONE) break;
            if (code != SQLITE_ROW) {
                sqlite3_reset(statement);
                fail(connection_, code, "run a statement");
            }
            SqlRow& row = rows.emplace_back();
            int columns = sqlite3_column_count(statement);
            for (int column = 0; column < columns; ++column) row.push_back(columnValue(statement, column));
        }
        sqlite3_reset(statement);
        return rows;
    }

    void script(std::string_view sql) override {
        std::string text(sql);
        int code = sqlite3_exec(connection_, text.c_str(), nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) fail(connection_, code, "run " + text.substr(0, text.find_first_of(" ;")));
    }

    sqlite3_stmt* prepared(std::string_view sql) {
        auto found = statements_.find(std::string(sql));
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* statement = nullptr;
        int code = sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
        if (code != SQLITE_OK) fail(connection_, code, "prepare a statement");
        statements_.emplace(std::string(sql), statement);
        return statement;
    }

    // Parameters are written $1, $2, ... in both databases; SQLite takes them
    // as names.
    void bind(sqlite3_stmt* statement, std::size_t index, const SqlValue& value) {
        std::string name = "$" + std::to_string(index + 1);
        int position = sqlite3_bind_parameter_index(statement, name.c_str());
        if (position == 0) return;
        int code = SQLITE_OK;
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            code = sqlite3_bind_int64(statement, position, *number);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            code = sqlite3_bind_text64(statement, position, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* bytes = std::get_if<SqlBytes>(&value)) {
            // SQLite binds a blob without a data pointer as null: an empty
            // recording would come back as none.
            code = bytes->empty()
                       ? sqlite3_bind_zeroblob(statement, position, 0)
                       : sqlite3_bind_blob64(statement, position, bytes->data(), bytes->size(), SQLITE_TRANSIENT);
        } else {
            code = sqlite3_bind_null(statement, position);
        }
        if (code != SQLITE_OK) fail(connection_, code, "bind a parameter");
    }

    static SqlValue columnValue(sqlite3_stmt* statement, int column) {
        switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
            case SQLITE_BLOB: {
                const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
                return SqlBytes(data, data + sqlite3_column_bytes(statement, column));
            }
            case SQLITE_NULL:
                return std::monostate{};
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            }
        }
    }

    void closeConnection() {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        statements_.clear();
        sqlite3_close(connection_);
        connection_ = nullptr;
    }

    sqlite3* connection_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// Writes go through one connection, one transaction at a time; reads each
// take a connection of their own, which in WAL mode read while a write
// waits for the disk.
class SqliteDatabase final : public SqlDatabase {
public:
    explicit SqliteDatabase(std::filesystem::path file) : file_(std::move(file)), writer_(file_, true) {}

    void transact(TransactionKind kind, const std::function<void(SqlTransaction&)>& work) override {
        if (kind != TransactionKind::read) {
            std::lock_guard lock(writing_);
            writer_.run(kind, work);
            return;
        }
        std::unique_ptr<SqliteConnection> reader = takeReader();
        reader->run(kind, work);
        std::lock_guard lock(readers_);
        idleReaders_.push_back(std::move(reader));
    }

    std::string_view bytesType() const override { return "BLOB"; }

private:
    std::unique_ptr<SqliteConnection> takeReader() {
        {
            std::lock_guard lock(readers_);
            if (!idleReaders_.empty()) {
                std::unique_ptr<SqliteConnection> reader = std::move(idleReaders_.back());
                idleReaders_.pop_back();
                return reader;
            }
        }
        return std::make_unique<SqliteConnection>(file_, false);
    }

    std::filesystem::path file_;
    std::mutex writing_;
    SqliteConnection writer_;
    std::mutex readers_;
    std::vector<std::unique_ptr<SqliteConnection>> idleReaders_;
};

}  // namespace

std::unique_ptr<SqlDatabase> openSqliteDatabase(const std::filesystem::path& file) {
    return std::make_unique<SqliteDatabase>(file);
}

}  // namespace serve
