// Operations and operation queues: units of work that a queue starts in order,
// at most maxConcurrentOperationCount at a time, on background threads.
//
// A plain operation runs main() inside start() and is finished when main()
// returns. A concurrent operation (isConcurrent() true) starts its work in
// start() and returns; it calls didFinish() once its work has ended (that is
// what tells its queue to go on). Cancelling only marks an operation; a queued
// operation that is cancelled is still started, and its start() should finish
// at once. The completion block runs once, on the thread that finished the
// operation, after it has finished.
//
// Any thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;

    virtual void start();
    virtual void main() {}
    virtual void cancel();

    bool isCancelled() const;
    virtual bool isConcurrent() const { return false; }
    virtual bool isExecuting() const;
    virtual bool isFinished() const;

    void setCompletionBlock(std::function<void()> block);
    std::function<void()> completionBlock() const;

protected:
    // The state changes that observers (the queue) hear about.
    void setExecuting(bool executing);
    // Marks the operation finished (not executing), runs the completion block
    // and lets the queue start the next operation. Only the first call counts.
    void didFinish();

private:
    friend class OperationQueue;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    bool executing_ = false;
    bool finished_ = false;
    std::function<void()> completion_;
    std::weak_ptr<OperationQueue> queue_;
};

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static std::shared_ptr<OperationQueue> create();

    long maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(long count);

    void addOperation(std::shared_ptr<Operation> operation);
    // The operations not finished yet (queued or executing), in queue order.
    std::vector<std::shared_ptr<Operation>> operations() const;
    size_t operationCount() const;
    void cancelAllOperations();

private:
    OperationQueue() = default;
    friend class Operation;
    void operationDidFinish(const Operation* operation);
    void startReady();

    mutable std::mutex mutex_;
    long maxConcurrent_ = -1;  // no limit
    std::deque<std::shared_ptr<Operation>> waiting_;
    std::vector<std::shared_ptr<Operation>> running_;
};

}  // namespace platform
