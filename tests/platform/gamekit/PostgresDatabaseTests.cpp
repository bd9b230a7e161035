// The service's PostgreSQL database against a server the test starts itself:
// a change is announced to every listening process once it can be read, and
// announcing it costs the commit none of its durability.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "GameServiceTestSupport.h"
#include "platform/gamekit/service/PostgresDatabase.h"

using namespace platform::gamekit;

namespace {

// What one database's listener heard, and how many rows it then read.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> topics;
    int64_t rowsSeen = -1;

    bool awaitTopic(const std::string& topic) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return topics.count(topic) > 0; });
    }
};

std::string synchronousCommit(SqlTransaction& tx) {
    return sqlText(tx.query("SELECT current_setting('synchronous_commit')").at(0).at(0));
}

TEST(PostgresDatabase, AChangeIsAnnouncedOnceItCanBeReadAndItsCommitStaysDurable) {
    auto& server = gamekittest::PostgresServer::shared();
    if (!server.available()) GTEST_SKIP() << server.unavailableReason();
    const std::string url = server.newDatabase();
    ASSERT_FALSE(url.empty());
    // One connection each: every transaction of the writer runs on the same one.
    PostgresDatabase writer(url, 1), other(url, 1);
    writer.transaction(true, [](SqlTransaction& tx) { tx.query("CREATE TABLE turns (n INTEGER)"); });
    Heard inOther, inWriter;
    other.setChangeListener([&](const std::string& topic) {
        int64_t rows = -1;
        other.transaction(false, [&](SqlTransaction& tx) { rows = sqlInt(tx.query("SELECT COUNT(*) FROM turns").at(0).at(0)); });
        std::lock_guard<std::mutex> lock(inOther.mutex);
        inOther.topics.insert(topic);
        inOther.rowsSeen = rows;
        inOther.changed.notify_all();
    });
    writer.setChangeListener([&](const std::string& topic) {
        std::lock_guard<std::mutex> lock(inWriter.mutex);
        inWriter.topics.insert(topic);
        inWriter.changed.notify_all();
    });

    std::string during;
    writer.transaction(true, [&](SqlTransaction& tx) {
        tx.query("INSERT INTO turns VALUES (1)");
        tx.notifyOnCommit("alice");
        tx.notifyOnCommit("bob");
        during = synchronousCommit(tx);
    });
    EXPECT_EQ(during, "on");
    ASSERT_TRUE(inOther.awaitTopic("alice"));
    EXPECT_TRUE(inOther.awaitTopic("bob"));
    EXPECT_EQ(inOther.rowsSeen, 1) << "heard of before it could be read";
    EXPECT_TRUE(inWriter.awaitTopic("alice")) << "this process's own waiters hear of it too";
    // The next transaction on the same connection commits durably again.
    std::string after;
    writer.transaction(true, [&](SqlTransaction& tx) {
        tx.query("INSERT INTO turns VALUES (2)");
        after = synchronousCommit(tx);
    });
    EXPECT_EQ(after, "on");
    other.setChangeListener(nullptr);
    writer.setChangeListener(nullptr);
}

// A statement that leaves its connection busy (a COPY, which the service
// never asks for; a read that failed midway would too) fails the call once,
// and the connection goes rather than back to the pool, where the next call
// would find it still in the statement.
TEST(PostgresDatabase, AConnectionLeftInAStatementIsNotServedAgain) {
    auto& server = gamekittest::PostgresServer::shared();
    if (!server.available()) GTEST_SKIP() << server.unavailableReason();
    const std::string url = server.newDatabase();
    ASSERT_FALSE(url.empty());
    PostgresDatabase database(url, 1);
    int runs = 0;
    EXPECT_THROW(database.transaction(true,
                                      [&](SqlTransaction& tx) {
                                          ++runs;
                                          tx.query("COPY (SELECT 1) TO STDOUT");
                                      }),
                 SqlError);
    EXPECT_EQ(runs, 1) << "a call that fails so is not tried again";
    int64_t one = 0;
    database.transaction(false, [&](SqlTransaction& tx) { one = sqlInt(tx.query("SELECT 1").at(0).at(0)); });
    EXPECT_EQ(one, 1);
}

}  // namespace
