// The few things the game service asks of a SQL database, so that one set of
// queries serves SQLite and PostgreSQL: transactions with positional
// parameters ("?" placeholders), rows of plain values, and a way to hear of
// commits made by other connections or processes.
//
// Any thread. A transaction's function may run more than once (a serialization
// conflict is retried), so it must only touch the database and its own locals.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
    enum class Kind {
        Other,
        Conflict,      // with a concurrent transaction: it may be tried again
        MissingTable,  // a table of the service's is not there (the database was made anew under it)
    };
    explicit SqlError(const std::string& what, bool retryable = false)
        : std::runtime_error(what), kind_(retryable ? Kind::Conflict : Kind::Other) {}
    SqlError(const std::string& what, Kind kind) : std::runtime_error(what), kind_(kind) {}
    bool retryable() const { return kind_ == Kind::Conflict; }
    bool missingTable() const { return kind_ == Kind::MissingTable; }

private:
    Kind kind_;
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
    // Asks the database to tell those listening for `topic` (in this process
    // or, where the database can tell them, in others) once this transaction commits.
    virtual void notifyOnCommit(const std::string& topic) = 0;
    // Holds a lock on `key` until this transaction ends: transactions that take
    // the same key one after the other also commit in that order. Take keys in
    // one order (sorted) to stay clear of deadlocks.
    virtual void lockUntilCommit(const std::string& key) = 0;
};

// How long a call may wait for the database before it gives up with an
// SqlError, so that a stalled database (a lock held elsewhere, a statement
// that runs away, a server that does not answer) costs a call a few seconds
// and never holds a worker for good.
struct SqlLimits {
    double lockSeconds = 2;       // for a lock, a connection or the right to write
    double statementSeconds = 5;  // for one statement
};

class SqlDatabase {
public:
    enum class Dialect { SQLite, PostgreSQL };
    // Told a topic when a commit about it may have become visible, or "" when
    // anything may have changed (another process's commit, a reconnect to the
    // database). Called on any thread; must return quickly.
    using ChangeListener = std::function<void(const std::string& topic)>;

    virtual ~SqlDatabase() = default;
    virtual Dialect dialect() const = 0;
    // One transaction around the function; commits when it returns, rolls back
    // when it throws (and rethrows). Throws SqlError when the database fails.
    virtual void transaction(bool write, const std::function<void(SqlTransaction&)>& body) = 0;
    // Commits other processes made that the database cannot announce by itself
    // are looked for here (SQLite's data_version); the listener hears "" when
    // there are. Cheap; the caller decides how often.
    virtual void checkForOutsideChanges() {}
    // Housekeeping that would otherwise stall a call now and then (SQLite:
    // the WAL checkpoint with its sync). Whoever calls it regularly takes it
    // off the calls' path for good.
    virtual void tidyUp() {}
    // Hands back what its caches hold and nothing uses now (a crowd has
    // left); they fill again as calls come.
    virtual void releaseMemory() {}
    // The process stops: every wait for the database (a lock, a connection,
    // a statement's answer) ends now with an SqlError, and so do the waits
    // of later calls, so that a stalled database does not hold the stop.
    virtual void stopWaiting() {}

    void setChangeListener(ChangeListener listener);
    // Called on the caller's thread when a call begins to wait for a lock
    // another connection holds: tests act on a stall once a call is in it.
    // SQLite only: PostgreSQL's server keeps its lock waits to itself
    // (pg_stat_activity shows them).
    void setLockWaitListener(std::function<void()> listener);

protected:
    void announceChange(const std::string& topic);
    void announceLockWait();

private:
    std::mutex listenerMutex_;
    ChangeListener listener_;
    std::function<void()> lockWaitListener_;
};

// Opens a database by location: a "postgresql://" (or "postgres://") URL, or
// a SQLite file path. Throws SqlError.
std::shared_ptr<SqlDatabase> openSqlDatabase(const std::string& location, const SqlLimits& limits = {});

}  // namespace platform::gamekit
