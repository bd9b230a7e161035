/*
 * Runs operations on background threads within a limit. addOperation() appends to the waiting
 * list, startReady() moves what fits to the running list and dispatches it, and didFinish()
 * reports back through operationDidFinish(), which frees the place and calls startReady() again.
 * Operation flags and queue lists have separate mutexes, and completion blocks and dispatches run
 * outside both.
 */
#include "platform/base/OperationQueue.h"

#include <algorithm>

#include "platform/base/Dispatch.h"
#include "platform/base/ReleasingLock.h"

namespace platform {

// A cancelled operation skips main() but still goes through didFinish(), or it would hold its
// place in the queue for good.
void Operation::start() {
    if (isCancelled()) {
        didFinish();
        return;
    }
    setExecuting(true);
    main();
    didFinish();
}

void Operation::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

bool Operation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool Operation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return executing_;
}

bool Operation::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    // Declared before the lock so that it is destroyed after the unlock: the old block's captures
    // may call back into this operation as they die.
    std::function<void()> old;
    std::lock_guard lock(mutex_);
    old.swap(completion_);
    completion_ = std::move(block);
}

std::function<void()> Operation::completionBlock() const {
    std::lock_guard lock(mutex_);
    return completion_;
}

void Operation::setExecuting(bool executing) {
    std::lock_guard lock(mutex_);
    executing_ = executing;
}

void Operation::didFinish() {
    std::function<void()> completion;
    std::shared_ptr<OperationQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        executing_ = false;
        completion = completion_;
        queue = queue_.lock();
    }
    // Keeps the operation alive while its completion runs and its queue lets go.
    auto self = weak_from_this().lock();
    // Runs before the queue is told, so the operation still counts against the limit during its
    // completion block.
    if (completion) completion();
    if (queue) queue->operationDidFinish(this);
}

std::shared_ptr<OperationQueue> OperationQueue::create() { return std::shared_ptr<OperationQueue>(new OperationQueue()); }

long OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return maxConcurrent_;
}

// Zero starts nothing new and a negative count lifts the limit; lowering it leaves running
// operations alone.
void OperationQueue::setMaxConcurrentOperationCount(long count) {
    {
        std::lock_guard lock(mutex_);
        maxConcurrent_ = count;
    }
    startReady();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (!operation) return;
    {
        std::lock_guard opLock(operation->mutex_);
        // Set before the operation is listed, since another thread may start and finish it right
        // after that, and didFinish() needs the queue.
        operation->queue_ = weak_from_this();
    }
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(operation));
    }
    startReady();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Operation>> all(running_.begin(), running_.end());
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    return all;
}

size_t OperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return running_.size() + waiting_.size();
}

void OperationQueue::cancelAllOperations() {
    // Works on a snapshot, so the queue's lock is not held while an overridden cancel() runs.
    for (const auto& operation : operations()) operation->cancel();
}

void OperationQueue::operationDidFinish(const Operation* operation) {
    {
        ReleasingLock lock(mutex_);
        auto same = [&](const std::shared_ptr<Operation>& o) { return o.get() == operation; };
        if (auto it = std::find_if(running_.begin(), running_.end(), same); it != running_.end()) {
            lock.release(std::move(*it));
            running_.erase(it);
        } else if (auto w = std::find_if(waiting_.begin(), waiting_.end(), same); w != waiting_.end()) {
            // Finished before its turn came: it never takes a place.
            lock.release(std::move(*w));
            waiting_.erase(w);
        }
    }
    startReady();
}

void OperationQueue::startReady() {
    std::vector<std::shared_ptr<Operation>> starting;
    {
        std::lock_guard lock(mutex_);
        // With a limit of 2, one running and three waiting, one is moved and the loop stops.
        // Moving under the lock claims the place before the work starts.
        while (!waiting_.empty() && (maxConcurrent_ < 0 || long(running_.size()) < maxConcurrent_)) {
            running_.push_back(waiting_.front());
            starting.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
    }
    for (auto& operation : starting)
        dispatch::asyncGlobal([operation] { operation->start(); });
}

}  // namespace platform
