#include "serve/store/sqlite_database.h"

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "serve/store/group_commit.h"
#include "serve/store/result_store.h"

namespace serve {
namespace {

// Long enough for another process's commit to finish on a slow disk, short
// enough that a participant's request does not hang.
constexpr int busyTimeoutMilliseconds = 5000;
// Writes committed together at most; bounds how long the first of them waits.
constexpr std::size_t largestGroup = 64;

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
    // Only the writer of a database that is to be made may create the file:
    // a file that went away must never come back empty.
    SqliteConnection(const std::filesystem::path& file, bool writer, bool create) {
        int code =
            sqlite3_open_v2(file.c_str(), &connection_,
                            SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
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

    // A read, in a transaction of its own.
    void read(const std::function<void(SqlTransaction&)>& work) {
        try {
            script("BEGIN");
            work(*this);
            script("COMMIT");
        } catch (...) {
            if (sqlite3_get_autocommit(connection_) == 0)
                sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // A group of writes in one transaction, each in a savepoint. A group of
    // renewals alone commits unsynced; the next synced commit takes it to
    // the disk with its own, as the log is written in order.
    void writeGroup(std::vector<QueuedWrite*>& group, bool durable) {
        if (!durable) script("PRAGMA synchronous=NORMAL");
        try {
            // IMMEDIATE takes the write lock at the start, so that a decision
            // is never made on a state another process changes before the
            // commit.
            script("BEGIN IMMEDIATE");
            for (QueuedWrite* write : group) writeInSavepoint(*write);
            script("COMMIT");
        } catch (...) {
            if (sqlite3_get_autocommit(connection_) == 0)
                sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
            if (!durable) sqlite3_exec(connection_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
            throw;
        }
        if (!durable) script("PRAGMA synchronous=FULL");
    }

    // "ok", or what PRAGMA quick_check found wrong.
    std::string quickCheck() {
        std::string found;
        for (const SqlRow& row : query("PRAGMA quick_check", {})) {
            if (!found.empty()) found += "; ";
            found += std::get<std::string>(row.at(0));
        }
        return found;
    }

    // A consistent copy of what this connection sees in a new file, synced
    // as this connection's commits are.
    void copyTo(const std::filesystem::path& copy) { query("VACUUM INTO $1", {copy.string()}); }

    // Whether the file this connection opened was deleted, renamed or
    // replaced since: its name no longer leads to the same inode.
    bool fileMoved() {
        int moved = 0;
        return sqlite3_file_control(connection_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
    }

    // BEGIN IMMEDIATE has locked the whole database for every write.
    std::string_view lockingRead() const override { return ""; }

    std::int64_t nextNumber(std::string_view counter) override {
        return std::get<std::int64_t>(
            query("UPDATE counters SET value = value + 1 WHERE name = $1 RETURNING value", {std::string(counter)})
                .at(0)
                .at(0));
    }

private:
    // One write of a group: when it fails, only its savepoint is rolled back,
    // unless SQLite rolled back the whole transaction (a full disk, an I/O
    // error), which fails the group.
    void writeInSavepoint(QueuedWrite& write) {
        script("SAVEPOINT write");
        try {
            (*write.work)(*this);
            script("RELEASE write");
        } catch (...) {
            if (sqlite3_get_autocommit(connection_) != 0) throw;
            script("ROLLBACK TO write");
            script("RELEASE write");
            write.failure = std::current_exception();
        }
    }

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

// Writes go through one connection, a group at a time; reads each take a
// connection of their own, which in WAL mode read while a write waits for
// the disk. The file is the one opened for as long as the database is used:
// once it is deleted or replaced, every operation is refused, and what the
// open connection still sees is copied beside it.
class SqliteDatabase final : public SqlDatabase {
public:
    SqliteDatabase(std::filesystem::path file, bool create)
        : file_(std::move(file)),
          writer_(openChecked(file_, create)),
          watcher_(std::make_unique<SqliteConnection>(file_, false, false)) {
        writes_.emplace(std::vector<GroupRunner>{[this](std::vector<QueuedWrite*>& group, bool durable) {
                            writeGroup(group, durable);
                        }},
                        largestGroup, 1);
    }
    ~SqliteDatabase() override { writes_.reset(); }

    void transact(TransactionKind kind, const std::function<void(SqlTransaction&)>& work) override {
        if (kind != TransactionKind::read) {
            writes_->run(kind, work);
            return;
        }
        try {
            checkIdentity();
        } catch (const StoreUnavailable&) {
            // A read may be the first to see the file gone: the writer copies
            // what it still holds before anything else, as for a write.
            if (copyPending()) writes_->run(TransactionKind::decide, [](SqlTransaction&) {});
            throw;
        }
        std::unique_ptr<SqliteConnection> reader = takeReader();
        reader->read(work);
        std::lock_guard lock(readers_);
        idleReaders_.push_back(std::move(reader));
    }

    std::string_view bytesType() const override { return "BLOB"; }
    std::string_view ownSchema() const override { return ""; }

private:
    static std::unique_ptr<SqliteConnection> openChecked(const std::filesystem::path& file, bool create) {
        if (!create && !std::filesystem::exists(file)) {
            throw StoreError("there is no database " + file.string() +
                             ": a study's database is made only at its first start, with --create-database");
        }
        try {
            auto writer = std::make_unique<SqliteConnection>(file, true, create);
            if (std::string found = writer->quickCheck(); found != "ok") {
                throw StoreError("the check found the file damaged: " + found);
            }
            return writer;
        } catch (const StoreUnavailable&) {
            throw;
        } catch (const std::exception& problem) {
            throw StoreError("the database " + file.string() + " cannot be used: " + problem.what() +
                             "; restore it from a copy");
        }
    }

    // On the writer's thread: the file is checked before each group and
    // again after its commit, so that no write is answered as stored in a
    // file that is no longer the database.
    void writeGroup(std::vector<QueuedWrite*>& group, bool durable) {
        checkIdentity(true);
        writer_->writeGroup(group, durable);
        checkIdentity(true);
    }

    // The writer's thread, the first to see the file gone, copies what the
    // open connection still holds, so that nothing it acknowledged is lost.
    void checkIdentity(bool onWriter = false) {
        std::lock_guard lock(watching_);
        if (!lost_ && !watcher_->fileMoved()) return;
        if (!lost_) {
            message_ = "the database " + file_.string() +
                       " was deleted or replaced while the server ran; nothing more is stored";
            lost_ = true;
        }
        if (onWriter && !copyTried_) {
            copyTried_ = true;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::filesystem::path copy = file_.string() + ".rescued-" +
                                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
            try {
                writer_->copyTo(copy);
                message_ += "; what this server still held is saved in " + copy.string() +
                            ": put it (or the database) back and restart mosaic-serve";
            } catch (const std::exception& problem) {
                message_ += std::string("; what this server still held could not be saved: ") + problem.what();
            }
        }
        throw StoreUnavailable(message_);
    }

    bool copyPending() {
        std::lock_guard lock(watching_);
        return lost_ && !copyTried_;
    }

    std::unique_ptr<SqliteConnection> takeReader() {
        {
            std::lock_guard lock(readers_);
            if (!idleReaders_.empty()) {
                std::unique_ptr<SqliteConnection> reader = std::move(idleReaders_.back());
                idleReaders_.pop_back();
                return reader;
            }
        }
        return std::make_unique<SqliteConnection>(file_, false, false);
    }

    std::filesystem::path file_;
    std::unique_ptr<SqliteConnection> writer_;
    // A connection of its own that only tells whether the file it opened at
    // start is still the one its name leads to.
    std::unique_ptr<SqliteConnection> watcher_;
    std::mutex watching_;
    bool lost_ = false;
    bool copyTried_ = false;
    std::string message_;
    std::mutex readers_;
    std::vector<std::unique_ptr<SqliteConnection>> idleReaders_;
    std::optional<GroupCommit> writes_;
};

}  // namespace

std::unique_ptr<SqlDatabase> openSqliteDatabase(const std::filesystem::path& file, bool create) {
    return std::make_unique<SqliteDatabase>(file, create);
}

}  // namespace serve
