// The game service's PostgreSQL database (libpq): a small pool of connections,
// serializable transactions retried on conflict, and a listening connection
// that turns NOTIFY from any process on the same database into a wake-up, so
// several service processes push turns to each other.
//
// Any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gamekit/service/ChangeSignal.h"
#include "platform/gamekit/service/SqlDatabase.h"

struct pg_conn;

namespace platform::gamekit {

class PostgresDatabase : public SqlDatabase {
public:
    // Connects to the URL (postgresql://...). Throws SqlError.
    explicit PostgresDatabase(const std::string& url, size_t poolSize = 8);
    ~PostgresDatabase() override;

    Dialect dialect() const override { return Dialect::PostgreSQL; }
    void transaction(bool write, const std::function<void(SqlTransaction&)>& body) override;
    uint64_t changeGeneration(const std::string& topic) override;
    void waitForChange(const std::string& topic, uint64_t seen, double timeoutSeconds) override;
    void wakeWaiters() override;

private:
    class Transaction;
    pg_conn* connect();
    pg_conn* acquire();
    void release(pg_conn* conn, bool broken);
    void listen();

    std::string url_;
    size_t poolSize_;
    std::mutex poolMutex_;
    std::condition_variable poolAvailable_;
    std::vector<pg_conn*> idle_;
    size_t open_ = 0;

    ChangeSignal signal_;
    std::atomic<bool> stopping_{false};
    int wakePipe_[2] = {-1, -1};
    std::thread listener_;
};

}  // namespace platform::gamekit
