// The game service's PostgreSQL database (libpq): a small pool of connections,
// repeatable-read transactions retried on conflict (and on a connection the
// server dropped, as long as the transaction cannot have committed), and a
// listening connection that turns NOTIFY from any process on the same database
// into a change for the listener, so several service processes push turns to
// each other. A transaction's NOTIFY goes out once it has committed, in a
// transaction of its own, so that turns do not commit one at a time. When the
// server goes away (a restart) the listening connection is made again as soon
// as it is back, and the listener hears "".
//
// The limits are kept by the service itself, not only by the server (which
// enforces nothing while its process is stopped, its host paused or its disk
// hung): a call waits no longer than the lock time for a free connection,
// and the lock and statement times together for a new one to be made and
// set up; a statement that has no answer within
// the statement time has its connection dropped and fails, and the pool
// makes new connections once the server answers again. The server runs with
// the same limits as its lock and statement time-outs.
//
// Any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gamekit/service/SqlDatabase.h"

struct pg_conn;

namespace platform::gamekit {

class PostgresDatabase : public SqlDatabase {
public:
    // Connects to the URL (postgresql://...). Throws SqlError.
    explicit PostgresDatabase(const std::string& url, size_t poolSize = 16, const SqlLimits& limits = {});
    ~PostgresDatabase() override;

    Dialect dialect() const override { return Dialect::PostgreSQL; }
    void transaction(bool write, const std::function<void(SqlTransaction&)>& body) override;
    void stopWaiting() override;

private:
    class Transaction;
    // How long a call waits for a new connection to be made and set up: the
    // lock and statement times together (a server's start of a backend takes
    // its time on a busy machine).
    double connectSeconds() const;
    // A connection with the limits set (that has run `then` too); null with
    // the reason when there is none within `seconds`, or once `wake` becomes
    // readable.
    pg_conn* open(std::string* error, double seconds, const std::string& then = "", int wake = -1);
    pg_conn* connect(double seconds);
    pg_conn* acquire();
    // Back to the pool, or dropped when it cannot serve another call.
    void release(pg_conn* conn, bool usable);
    // A connection that listens on the service's channel; null when the server cannot be reached.
    pg_conn* connectListening(std::string* error, double seconds);
    void listenLoop(pg_conn* listening);

    std::string url_;
    size_t poolSize_;
    SqlLimits limits_;
    std::mutex poolMutex_;
    std::condition_variable poolAvailable_;
    std::vector<pg_conn*> idle_;
    size_t open_ = 0;

    std::atomic<bool> stopping_{false};
    int wakePipe_[2] = {-1, -1};
    std::thread listener_;
};

}  // namespace platform::gamekit
