// What dies, dies outside the lock.
//
// Shared state often holds blocks and observers whose captures may call back
// into the owner when they are destroyed (cancel a timer, remove an observer,
// post). Destroying them while the owner's mutex is held deadlocks or corrupts
// the owner, so code that takes such values out under a lock hands them to a
// ReleasingLock instead; they are destroyed only once the mutex is unlocked.
//
// Threads: a ReleasingLock belongs to the thread that made it, like the
// std::unique_lock it wraps.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

template <class Mutex = std::mutex>
class ReleasingLock {
public:
    explicit ReleasingLock(Mutex& mutex) : lock_(mutex) {}
    ~ReleasingLock() { unlock(); }
    ReleasingLock(const ReleasingLock&) = delete;
    ReleasingLock& operator=(const ReleasingLock&) = delete;

    // Keeps the value alive until the mutex is released.
    template <class T>
    void release(T&& value) {
        dead_.push_back(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
    }

    // Unlocks, then destroys everything released so far.
    void unlock() {
        if (lock_.owns_lock()) lock_.unlock();
        dead_.clear();
    }
    void lock() { lock_.lock(); }
    bool ownsLock() const { return lock_.owns_lock(); }
    // For condition variables.
    std::unique_lock<Mutex>& uniqueLock() { return lock_; }

private:
    std::unique_lock<Mutex> lock_;
    std::vector<std::shared_ptr<void>> dead_;
};

}  // namespace platform
