// The global background queue is a fixed pool of worker threads, made on first
// use and never torn down: work may still be running when the process exits.
#include "platform/base/Dispatch.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/base/RunLoop.h"
#include "platform/base/ThreadSignalStack.h"

namespace platform::dispatch {

namespace {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads) {
        // Through startThread: every queue thread gets its alternate signal
        // stack before it runs any work, so that a crash on it (a stack
        // overflow too) is still written down.
        for (unsigned i = 0; i < threads; ++i) startThread([this] { work(); }).detach();
    }

    void add(std::function<void()> block) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(block));
        }
        wake_.notify_one();
    }

    void waitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            auto block = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
            lock.unlock();
            block();
            block = nullptr;  // release captures before reporting idle
            lock.lock();
            --running_;
            if (queue_.empty() && running_ == 0) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    unsigned running_ = 0;
};

WorkerPool& globalPool() {
    static WorkerPool* pool = new WorkerPool(std::max(2u, std::thread::hardware_concurrency()));
    return *pool;
}

// Depth of GlobalQueueOnMainThread scopes on this thread (only the main thread has any).
thread_local int onMainThreadDepth = 0;

}  // namespace

GlobalQueueOnMainThread::GlobalQueueOnMainThread() {
    assert(platform::isMainThread());
    ++onMainThreadDepth;
}

GlobalQueueOnMainThread::~GlobalQueueOnMainThread() { --onMainThreadDepth; }

bool GlobalQueueOnMainThread::isActive() { return onMainThreadDepth > 0; }

void asyncGlobal(std::function<void()> block) {
    if (onMainThreadDepth > 0) {
        RunLoop::main().post(std::move(block));
        return;
    }
    globalPool().add(std::move(block));
}

void waitForGlobalIdle() { globalPool().waitIdle(); }

void once(OnceFlag& flag, const std::function<void()>& block) { std::call_once(flag, block); }

struct SerialQueue::Impl {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    bool busy = false;
    bool closing = false;
    std::thread thread;

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !queue.empty() || closing; });
            if (queue.empty()) return;
            auto block = std::move(queue.front());
            queue.pop_front();
            busy = true;
            lock.unlock();
            block();
            block = nullptr;
            lock.lock();
            busy = false;
            if (queue.empty()) idle.notify_all();
        }
    }
};

SerialQueue::SerialQueue(std::string label) : impl_(std::make_shared<Impl>()) {
    impl_->label = std::move(label);
    impl_->thread = startThread([impl = impl_] { impl->work(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->closing = true;
    }
    impl_->wake.notify_all();
    if (impl_->thread.get_id() == std::this_thread::get_id())
        impl_->thread.detach();  // destroyed by one of its own blocks
    else
        impl_->thread.join();
}

void SerialQueue::async(std::function<void()> block) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.push_back(std::move(block));
    }
    impl_->wake.notify_all();
}

void SerialQueue::sync(const std::function<void()>& block) {
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        block();
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void SerialQueue::waitIdle() {
    std::unique_lock lock(impl_->mutex);
    impl_->idle.wait(lock, [&] { return impl_->queue.empty() && !impl_->busy; });
}

const std::string& SerialQueue::label() const { return impl_->label; }

}  // namespace platform::dispatch
