// The little of a SQL database that the result store needs, so that its
// logic is written once over SQLite and PostgreSQL: statements with $1, $2,
// ... parameters, rows of plain values, and transactions that are retried
// whole when the database reports that they lost a race.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace serve {

using SqlBytes = std::vector<std::uint8_t>;
using SqlValue = std::variant<std::monostate, std::int64_t, std::string, SqlBytes>;
using SqlRow = std::vector<SqlValue>;

class SqlTransaction {
public:
    virtual ~SqlTransaction() = default;
    virtual std::vector<SqlRow> query(std::string_view sql, const std::vector<SqlValue>& parameters) = 0;
    // A script of statements without parameters: the schema.
    virtual void script(std::string_view sql) = 0;
    // Ends a SELECT whose rows the transaction then decides on, so that no
    // other transaction changes them before the commit: " FOR UPDATE" where
    // the database locks rows, nothing where a writing transaction holds the
    // whole database.
    virtual std::string_view lockingRead() const = 0;
    // The next number of a counter over the whole study ("recording"):
    // unique and rising, but a transaction that rolls back may leave a gap.
    virtual std::int64_t nextNumber(std::string_view counter) = 0;
};

enum class TransactionKind {
    read,     // sees one consistent state
    decide,   // writes; each statement sees what was committed before it, and
              // the rows read with lockingRead() stay as read until the commit
    counted,  // as decide, on a counter without gaps, whose row stays locked
              // until the commit: such transactions wait only for each other
    renew,    // as decide, but a crash may lose the commit: a lease's renewal,
              // which promises only the next seconds and is made every few
    schema,   // changes the schema: one such transaction at a time over all servers
};

class SqlDatabase {
public:
    virtual ~SqlDatabase() = default;
    // Runs work in one transaction and commits it durably. When the database
    // reports that the transaction lost a race with another, work runs again
    // in a fresh one. Throws StoreUnavailable when the database cannot do it.
    virtual void transact(TransactionKind kind, const std::function<void(SqlTransaction&)>& work) = 0;
    // The column type of byte strings in this database's schema.
    virtual std::string_view bytesType() const = 0;
    // The tables and sequences this database needs beyond the common schema
    // (its recording numbers, where it has sequences, made from the counters
    // table): the schema's {own}.
    virtual std::string_view ownSchema() const = 0;
};

}  // namespace serve
