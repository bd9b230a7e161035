// The few things the game service asks of a SQL database, so that one set of
// queries serves SQLite and PostgreSQL: transactions with positional
// parameters ("?" placeholders), rows of plain values, and a way to wait for
// commits made by other connections or processes.
//
// Any thread. A transaction's function may run more than once (a serialization
// conflict is retried), so it must only touch the database and its own locals.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/Value.h"

namespace platform::gamekit {

using SqlValue = std::variant<std::monostate, int64_t, double, std::string, Bytes>;
using SqlRow = std::vector<SqlValue>;

// A failure of the database itself (not of the service's rules).
class SqlError : public std::runtime_error {
public:
    explicit SqlError(const std::string& what, bool retryable = false)
        : std::runtime_error(what), retryable_(retryable) {}
    bool retryable() const { return retryable_; }

private:
    bool retryable_;
};

int64_t sqlInt(const SqlValue& v);
std::string sqlText(const SqlValue& v);
Bytes sqlBytes(const SqlValue& v);
bool sqlIsNull(const SqlValue& v);

class SqlTransaction {
public:
    virtual ~SqlTransaction() = default;
    // Runs one statement; throws SqlError.
    virtual std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params = {}) = 0;
    // Asks the database to wake those waiting on `topic` (in this process or,
    // where the database can tell them, in others) once this transaction commits.
    virtual void notifyOnCommit(const std::string& topic) = 0;
};

class SqlDatabase {
public:
    enum class Dialect { SQLite, PostgreSQL };
    virtual ~SqlDatabase() = default;
    virtual Dialect dialect() const = 0;
    // One transaction around the function; commits when it returns, rolls back
    // when it throws (and rethrows). Throws SqlError when the database fails.
    virtual void transaction(bool write, const std::function<void(SqlTransaction&)>& body) = 0;
    // A counter for a topic that grows when something about it may have been
    // committed (by this process or, as far as the database can tell, by
    // another). Read it before looking at the data, then wait with it: no
    // commit in between is missed.
    virtual uint64_t changeGeneration(const std::string& topic) = 0;
    // Blocks until the topic's generation differs from `seen` or the timeout
    // passes. A false wake-up is allowed.
    virtual void waitForChange(const std::string& topic, uint64_t seen, double timeoutSeconds) = 0;
    // Wakes every waitForChange (shutdown).
    virtual void wakeWaiters() = 0;
};

// Opens a database by location: a "postgresql://" (or "postgres://") URL, or
// a SQLite file path. Throws SqlError.
std::shared_ptr<SqlDatabase> openSqlDatabase(const std::string& location);

}  // namespace platform::gamekit
