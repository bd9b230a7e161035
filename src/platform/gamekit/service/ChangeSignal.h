// Wake-ups by topic for the databases' waiters: a generation per topic plus
// one for all, so a commit for one player wakes only that player's long polls
// from their wait on the database, while a change seen from outside (another
// process's commit) wakes everyone. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace platform::gamekit {

class ChangeSignal {
public:
    uint64_t generation(const std::string& topic) {
        std::lock_guard<std::mutex> lock(mutex_);
        return generationLocked(topic);
    }
    void signal(const std::string& topic) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++topics_[topic];
        changed_.notify_all();
    }
    void signalAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++all_;
        changed_.notify_all();
    }
    // Waits until the topic's generation differs from `seen`, the deadline
    // passes, or `poll` (called now and then, without the lock) says to look.
    template <class Poll>
    void wait(const std::string& topic, uint64_t seen, std::chrono::steady_clock::time_point deadline,
              std::chrono::steady_clock::duration pollEvery, Poll poll) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (generationLocked(topic) == seen) {
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return;
            changed_.wait_for(lock, std::min(deadline - now, pollEvery));
            lock.unlock();
            bool outside = poll();
            lock.lock();
            if (outside) ++all_;
        }
    }

private:
    uint64_t generationLocked(const std::string& topic) {
        auto it = topics_.find(topic);
        return all_ + (it == topics_.end() ? 0 : it->second);
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, uint64_t> topics_;
    uint64_t all_ = 0;
};

}  // namespace platform::gamekit
