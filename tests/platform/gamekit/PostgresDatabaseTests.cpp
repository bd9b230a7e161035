// The service's PostgreSQL database against a server the test starts itself:
// a change is announced to every listening process once it can be read, and
// announcing it costs the commit none of its durability.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "GameServiceTestSupport.h"
#include "support/TestSupport.h"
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

// Whether the process's main thread waits in poll(2).
bool waitsInPoll(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return (in >> number) && (number == 7 || number == 271);  // poll, ppoll (x86-64)
}

// A process stopped while it connects (a paused machine) finds its deadline
// gone when it runs again, though the server answered meanwhile: the
// connection is taken, and its settings get a statement's time. The call runs
// in a child process that the test stops: it opens a second connection while
// the first is held, against a server frozen until the child is stopped. The
// server answers the connection and is frozen again before the child resumes,
// so that the settings meet a server that answers a moment later.
TEST(PostgresDatabase, AConnectionTheServerAnsweredWhileTheProcessWasStoppedIsTaken) {
    auto& server = gamekittest::PostgresServer::shared();
    if (!server.available()) GTEST_SKIP() << server.unavailableReason();
    const std::string url = server.newDatabase();
    ASSERT_FALSE(url.empty());
    const SqlLimits limits{0.2, 2};  // 2.2 s to connect
    int ready[2], told[2], result[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(told), 0);
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string outcome = "taken";
        try {
            PostgresDatabase database(url, 2, limits);
            std::mutex mutex;
            std::condition_variable changed;
            bool holding = false, release = false;
            std::thread holder([&] {
                database.transaction(false, [&](SqlTransaction&) {
                    std::unique_lock<std::mutex> lock(mutex);
                    holding = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return release; });
                });
            });
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return holding; });
            }
            char go = 0;
            (void)!write(ready[1], "h", 1);
            (void)!read(told[0], &go, 1);  // the server is frozen now
            try {
                database.transaction(false, [](SqlTransaction& tx) { tx.query("SELECT 1"); });
            } catch (const SqlError& e) {
                outcome = e.what();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                release = true;
                changed.notify_all();
            }
            holder.join();
        } catch (const std::exception& e) {
            outcome = std::string("no database: ") + e.what();
        }
        (void)!write(result[1], outcome.data(), outcome.size());
        _exit(0);
    }
    close(ready[1]);
    close(told[0]);
    close(result[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1) << "the child did not hold its first connection";
    ASSERT_TRUE(server.freeze());
    (void)!write(told[1], "g", 1);
    // In the connect's wait for the server's answer: the child's main thread
    // polls its socket, and still does 50 ms later (its wait to write the
    // first bytes ends at once).
    const bool polling = testsupport::pollUntilInARow([&] { return waitsInPoll(child); }, 2, 20);
    EXPECT_TRUE(polling) << "the child did not wait for its connection";
    ASSERT_EQ(kill(child, SIGSTOP), 0);
    server.thaw();
    // Past the child's time to connect, the server having answered it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(server.freeze());
    ASSERT_EQ(kill(child, SIGCONT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.thaw();
    std::string outcome;
    char buffer[512];
    for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, size_t(n));
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(told[1]);
    close(result[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(outcome, "taken");
}

}  // namespace
