// Background work: the global background-priority queue (a worker pool) and
// serial queues. Results go back to the main thread with dispatchAsyncMain().
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::dispatch {

// Runs the block on the global background queue. Any thread.
void asyncGlobal(std::function<void()> block);
// Blocks until the global queue has no queued or running work (tests, shutdown).
void waitForGlobalIdle();

// For work that no screen waits on (games between computer players played
// without a window): while one of these lives on the main thread, the blocks
// that the main thread gives the global queue are posted to the main run loop
// instead, so they run on the main thread, in order, after the call that
// queued them has returned. Handing each block to a worker and its result
// back would cost more than most blocks do. Blocks queued by other threads
// still go to the pool. Create and destroy it on the main thread; scopes nest.
class GlobalQueueOnMainThread {
public:
    GlobalQueueOnMainThread();
    ~GlobalQueueOnMainThread();
    GlobalQueueOnMainThread(const GlobalQueueOnMainThread&) = delete;
    GlobalQueueOnMainThread& operator=(const GlobalQueueOnMainThread&) = delete;
    // Whether global-queue work queued by this thread now runs on the main thread.
    static bool isActive();
};

// Once-only initialisation: the first caller runs the block; callers racing
// with it wait until it has finished, and later ones return at once. (A
// function-local static does the same for a single value.) Any thread.
using OnceFlag = std::once_flag;
void once(OnceFlag& flag, const std::function<void()>& block);

// Blocks run one at a time, in order, on a thread of their own. Any thread,
// the queue's own included: a queue whose last owner lets go of it inside one
// of its blocks (the block held that owner) cannot join its own thread, so the
// thread finishes the queued work and ends on its own.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();  // finishes queued work first
    void async(std::function<void()> block);
    // Runs the block on the queue and waits for it (never call from the queue itself).
    void sync(const std::function<void()>& block);
    void waitIdle();
    const std::string& label() const;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;  // the thread shares it, to outlive the queue
};

}  // namespace platform::dispatch
