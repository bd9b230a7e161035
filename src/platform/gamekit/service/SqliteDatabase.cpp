/*
 * Runs the service's statements on one SQLite connection and turns SQLite's result codes into
 * SqlError. A transaction takes mutex_, begins, runs the body, commits, and announces the noted
 * topics after letting the mutex go. Two callbacks that SQLite calls during a statement enforce
 * the limits: one reads the deadline set by startStatement, the other times the wait for a file
 * lock. Both watch stopping_, as does the wait for mutex_. Checkpoints use a second connection
 * under tidyMutex_.
 */
#include "platform/gamekit/service/SqliteDatabase.h"

#include <sqlite3.h>

#include <thread>


namespace platform::gamekit {

namespace {

// Busy and locked become Conflict, which a caller may try again; "no such table: games" becomes
// MissingTable; an interrupted statement ends up as Other. The message is read at once, before
// another call on the connection replaces it.
void check(sqlite3* db, int rc, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const bool busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
    const bool missingTable = rc == SQLITE_ERROR && message.rfind("no such table", 0) == 0;
    throw SqlError(std::string(what) + ": " + message, missingTable ? SqlError::Kind::MissingTable
                                                       : busy       ? SqlError::Kind::Conflict
                                                                    : SqlError::Kind::Other);
}

void execPlain(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql); }

}  // namespace

class SqliteDatabase::Transaction : public SqlTransaction {
public:
    Transaction(SqliteDatabase& owner) : owner_(owner) {}
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params) override {
        sqlite3* db = owner_.db_;
        owner_.startStatement();
        sqlite3_stmt* stmt = nullptr;
        check(db, sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt, nullptr), "prepare");
        // Finalizes when a bind or step throws too; a statement left open would keep the
        // connection from closing.
        struct Finalize {
            sqlite3_stmt* s;
            ~Finalize() { sqlite3_finalize(s); }
        } finalize{stmt};
        for (size_t i = 0; i < params.size(); ++i) {
            int n = int(i + 1);
            const SqlValue& p = params[i];
            int rc = SQLITE_OK;
            if (std::holds_alternative<std::monostate>(p))
                rc = sqlite3_bind_null(stmt, n);
            else if (auto v = std::get_if<int64_t>(&p))
                rc = sqlite3_bind_int64(stmt, n, *v);
            else if (auto d = std::get_if<double>(&p))
                rc = sqlite3_bind_double(stmt, n, *d);
            else if (auto s = std::get_if<std::string>(&p))
                rc = sqlite3_bind_text(stmt, n, s->data(), int(s->size()), SQLITE_TRANSIENT);
            else if (auto b = std::get_if<Bytes>(&p))
                // An empty vector has no storage; bound as a pointer it would be NULL.
                rc = b->empty() ? sqlite3_bind_zeroblob(stmt, n, 0)
                                : sqlite3_bind_blob(stmt, n, b->data(), int(b->size()), SQLITE_TRANSIENT);
            check(db, rc, "bind");
        }
        std::vector<SqlRow> rows;
        for (;;) {
            int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            check(db, rc, "step");
            SqlRow row;
            int columns = sqlite3_column_count(stmt);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: row.emplace_back(int64_t(sqlite3_column_int64(stmt, c))); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, c)); break;
                case SQLITE_TEXT:
                    row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                 size_t(sqlite3_column_bytes(stmt, c))));
                    break;
                case SQLITE_BLOB: {
                    // A zero-length blob comes back as a null pointer and 0 bytes, which makes
                    // empty Bytes, distinct from the monostate of NULL.
                    auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, c));
                    row.emplace_back(Bytes(p, p + sqlite3_column_bytes(stmt, c)));
                    break;
                }
                default: row.emplace_back(std::monostate{});
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    void notifyOnCommit(const std::string& topic) override { topics.push_back(topic); }
    // One writer at a time: commits are in order already.
    void lockUntilCommit(const std::string&) override {}
    // Read by transaction() only after COMMIT succeeded, so a body that was rolled back announces
    // nothing.
    std::vector<std::string> topics;

private:
    SqliteDatabase& owner_;
};

SqliteDatabase::SqliteDatabase(const std::string& path, const SqlLimits& limits) : path_(path), limits_(limits) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still leaves a handle, which carries the message and has to be
        // closed; it is null when SQLite had no memory for it.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqlError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_handler(db_, &SqliteDatabase::onBusy, this);
    // The deadline has to be set before the progress handler is in place: its initial value is the
    // clock's epoch, which would count as already passed.
    startStatement();
    sqlite3_progress_handler(db_, 1000, &SqliteDatabase::onProgress, this);
    try {
        execPlain(db_, "PRAGMA journal_mode=WAL");
        execPlain(db_, "PRAGMA synchronous=NORMAL");
        execPlain(db_, "PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteDatabase::~SqliteDatabase() {
    if (checkpointer_) sqlite3_close(checkpointer_);
    if (db_) sqlite3_close(db_);
}

void SqliteDatabase::tidyUp() {
    std::lock_guard<std::mutex> tidy(tidyMutex_);
    if (!checkpointer_) {
        // Such a path names a database private to its connection, so a second connection would
        // open another, empty one.
        if (path_.empty() || path_ == ":memory:") return;
        if (sqlite3_open_v2(path_.c_str(), &checkpointer_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(checkpointer_);
            checkpointer_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(checkpointer_, 100);
        // Automatic checkpoints are turned off only once the second connection is open, or nothing
        // would checkpoint the WAL. mutex_ is taken while tidyMutex_ is held, so code holding
        // mutex_ must not take tidyMutex_.
        std::lock_guard<std::timed_mutex> lock(mutex_);
        sqlite3_exec(db_, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
    }
    // Passive: copies what no reader still needs, never waits for a writer.
    sqlite3_wal_checkpoint_v2(checkpointer_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void SqliteDatabase::releaseMemory() {
    // The page caches hold up to 2 MB each, spread over the heaps of the
    // threads that ran statements. The connections are serialized by SQLite
    // itself: a transaction running meanwhile keeps the pages it holds.
    sqlite3_db_release_memory(db_);
    std::lock_guard<std::mutex> tidy(tidyMutex_);
    if (checkpointer_) sqlite3_db_release_memory(checkpointer_);
}

// SQLite calls this about every 1000 steps of its virtual machine; 1 interrupts the statement, 0
// lets it go on.
int SqliteDatabase::onProgress(void* self) {
    auto* db = static_cast<SqliteDatabase*>(self);
    return db->stopping_ || std::chrono::steady_clock::now() > db->statementDeadline_ ? 1 : 0;
}

int SqliteDatabase::onBusy(void* self, int count) {
    auto* db = static_cast<SqliteDatabase*>(self);
    const auto now = std::chrono::steady_clock::now();
    // A count of 0 marks a new wait, which restarts the clock. Returning 0 below makes SQLite give
    // up with SQLITE_BUSY, which check() reports as a Conflict.
    if (count == 0) {
        db->busySince_ = now;
        db->announceLockWait();
    }
    if (db->stopping_ || now - db->busySince_ >= std::chrono::duration<double>(db->limits_.lockSeconds)) return 0;
    // Sleeps 1 ms, then 2 ms, up to 10 ms at count 9 and 10 ms from there on: 55 ms over the first
    // ten tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 + count : 10));
    return 1;
}

void SqliteDatabase::stopWaiting() {
    // The flag goes first: the interrupt reaches just the statements running now, and later waits
    // end by the flag. Nothing clears it, so the stop is final.
    stopping_ = true;
    // A statement running now ends at its next step.
    sqlite3_interrupt(db_);
}

void SqliteDatabase::startStatement() {
    statementDeadline_ = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(limits_.statementSeconds));
}

// The body must not call transaction() or dataVersion() on this database, since mutex_ is not
// recursive.
void SqliteDatabase::transaction(bool write, const std::function<void(SqlTransaction&)>& body) {
    std::vector<std::string> topics;
    {
        std::unique_lock<std::timed_mutex> lock(mutex_, std::defer_lock);
        // Waited for in slices, so that a stop ends the wait.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                   std::chrono::duration<double>(limits_.lockSeconds));
        while (!stopping_ && !lock.try_lock_for(std::chrono::milliseconds(50)))
            if (std::chrono::steady_clock::now() >= giveUp) throw SqlError("sqlite: the connection stayed busy", true);
        if (stopping_) throw SqlError("sqlite: the service stops; no longer waiting for the database");
        startStatement();
        // Outside the try, since a failed BEGIN leaves nothing to roll back.
        execPlain(db_, write ? "BEGIN IMMEDIATE" : "BEGIN");
        Transaction tx(*this);
        try {
            body(tx);
            startStatement();
            execPlain(db_, "COMMIT");
        } catch (...) {
            // The body may have failed because its time ran out; without a new deadline the
            // rollback could be interrupted as well.
            startStatement();
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        topics = std::move(tx.topics);
    }
    // mutex_ is free here, so a listener may use the database. Topics go out in the order noted,
    // repeats included.
    for (const auto& topic : topics) announceChange(topic);
}

int64_t SqliteDatabase::dataVersion() {
    std::lock_guard<std::timed_mutex> lock(mutex_);
    startStatement();
    sqlite3_stmt* stmt = nullptr;
    int64_t version = 0;
    if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return version;
}

void SqliteDatabase::checkForOutsideChanges() {
    int64_t version = dataVersion();
    bool changed;
    {
        std::lock_guard<std::mutex> lock(versionMutex_);
        // The initial -1 makes the first call only record the version: a first 5 stays silent, a
        // later 6 announces "". Commits made on this connection do not change the number.
        changed = lastDataVersion_ >= 0 && version != lastDataVersion_;
        lastDataVersion_ = version;
    }
    if (changed) announceChange("");
}

}  // namespace platform::gamekit
