// The game service's SQLite database: one connection, WAL journal, a busy
// timeout, and write transactions that take the write lock at their start
// (BEGIN IMMEDIATE), so two processes on one file never deadlock upgrading a
// read lock. Commits of other processes are seen through PRAGMA data_version.
// Once tidyUp() is called, WAL checkpoints (and their sync) run there, on a
// connection of their own, rather than inside whichever commit crosses the
// checkpoint size. A transaction waits at most the limits' lock time for the
// connection and again for the file's write lock, and a statement that runs
// longer than its time is interrupted; both fail with SqlError. Once
// stopWaiting() is called, every wait and statement ends at once.
//
// Any thread; calls are serialized on the connection.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "platform/gamekit/service/SqlDatabase.h"

struct sqlite3;

namespace platform::gamekit {

class SqliteDatabase : public SqlDatabase {
public:
    // Opens or creates the file (its folder must exist). Throws SqlError.
    explicit SqliteDatabase(const std::string& path, const SqlLimits& limits = {});
    ~SqliteDatabase() override;

    Dialect dialect() const override { return Dialect::SQLite; }
    void transaction(bool write, const std::function<void(SqlTransaction&)>& body) override;
    void checkForOutsideChanges() override;
    void tidyUp() override;
    void releaseMemory() override;
    void stopWaiting() override;

    // PRAGMA data_version: changes when another connection committed.
    int64_t dataVersion();

private:
    class Transaction;
    static int onProgress(void* self);
    // SQLite's wait for another connection's lock: in short sleeps, up to the
    // lock time, ending at once once the process stops.
    static int onBusy(void* self, int count);
    // A statement begins: it may run until the limit from now.
    void startStatement();
    std::string path_;
    SqlLimits limits_;
    sqlite3* db_ = nullptr;
    std::timed_mutex mutex_;  // the connection
    std::chrono::steady_clock::time_point statementDeadline_;  // under mutex_
    std::chrono::steady_clock::time_point busySince_;          // under mutex_
    std::atomic<bool> stopping_{false};
    // A connection of its own for checkpoints, once tidyUp() was called.
    std::mutex tidyMutex_;
    sqlite3* checkpointer_ = nullptr;
    std::mutex versionMutex_;
    int64_t lastDataVersion_ = -1;
};

}  // namespace platform::gamekit
