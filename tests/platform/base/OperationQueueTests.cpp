/*
 * Checks how an operation queue limited to one running operation keeps its order, reports
 * completion and gets past cancelled work. Operations write to a mutex-guarded journal from
 * whatever thread runs them, and the test thread waits for a number of entries before it looks. An
 * operation that finishes only on release() holds the single slot, so what is queued behind it can
 * be examined without relying on timing.
 */
#include "platform/base/OperationQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"

using namespace platform;

namespace {

// A shared record of what ran, for operations on worker threads.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> entries;
    void add(const std::string& e) {
        std::lock_guard lock(mutex);
        entries.push_back(e);
        changed.notify_all();
    }
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        // The predicate also counts entries added before the wait began, so no wake-up is missed;
        // the time limit turns a lost operation into a failed assertion.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return entries.size() >= count; });
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return entries;
    }
};

class Noting : public Operation {
public:
    Noting(std::string name, Journal* journal) : name_(std::move(name)), journal_(journal) {}
    void main() override { journal_->add(name_); }

private:
    std::string name_;
    Journal* journal_;
};

// Starts, and finishes only when told.
class Held : public Operation {
public:
    explicit Held(Journal* journal) : journal_(journal) {}
    bool isConcurrent() const override { return true; }
    void start() override {
        if (isCancelled()) {
            didFinish();
            return;
        }
        // Set before the journal entry, because that entry wakes the test, which may call
        // release() at once; set later, it could overwrite the finished state.
        setExecuting(true);
        journal_->add("held started");
    }
    void release() { didFinish(); }

private:
    Journal* journal_;
};

TEST(OperationQueue, OneAtATimeInOrderAndEachCompletionOnce) {
    Journal journal;
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    auto held = std::make_shared<Held>(&journal);
    held->setCompletionBlock([&] { journal.add("held done"); });
    queue->addOperation(held);
    for (int i = 0; i < 5; ++i) queue->addOperation(std::make_shared<Noting>(std::to_string(i), &journal));
    ASSERT_TRUE(journal.waitFor(1));
    EXPECT_EQ(queue->operationCount(), 6u);
    EXPECT_EQ(journal.snapshot(), std::vector<std::string>{"held started"}) << "nothing passes a running operation";

    held->release();
    held->release();
    // Seven entries: "held started", one "held done" despite two releases, and the five numbers.
    ASSERT_TRUE(journal.waitFor(7));
    EXPECT_EQ(journal.snapshot(),
              (std::vector<std::string>{"held started", "held done", "0", "1", "2", "3", "4"}));
    EXPECT_TRUE(held->isFinished());
    EXPECT_FALSE(held->isExecuting());
}

TEST(OperationQueue, CancelledOperationsAreStartedToFinishAndNeverBlockTheQueue) {
    Journal journal;
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    auto held = std::make_shared<Held>(&journal);
    queue->addOperation(held);
    auto skipped = std::make_shared<Noting>("skipped", &journal);
    queue->addOperation(skipped);
    queue->addOperation(std::make_shared<Noting>("after", &journal));
    ASSERT_TRUE(journal.waitFor(1));
    skipped->cancel();
    held->release();
    ASSERT_TRUE(journal.waitFor(2));
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"held started", "after"}));
    EXPECT_TRUE(skipped->isFinished());
    // "after" is noted from inside main(), before that operation has finished, so the count may
    // still be above zero here.
    RunLoop::main().runUntil([&] { return queue->operationCount() == 0; });
    EXPECT_EQ(queue->operationCount(), 0u);
}

}  // namespace
