// The main run loop. One mutex guards the schedule and the main queue; every
// callback runs with it released, so callbacks may schedule, cancel and post.
//
// Order: blocks posted to the main queue run before timers that are due, and
// timers due at the same moment fire in the order they were scheduled. On the
// virtual clock advance() jumps from one due time to the next, so tests see
// exactly the order a real run would have, without waiting.
#include "platform/base/RunLoop.h"

#include "platform/base/ReleasingLock.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace platform {

namespace {

// The shortest interval of a repeating timer, as the platform enforces it.
constexpr double kMinimumRepeatInterval = 0.0001;

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

struct RunLoop::Impl {
    struct Item {
        double fireTime = 0;
        uint64_t seq = 0;
        double interval = 0;
        bool repeats = false;
        std::shared_ptr<Timer> timer;  // null for blocks and delayed calls
        std::function<void(Timer&)> timerFire;
        std::function<void()> call;
        // Delayed performs are cancelled by these.
        bool isPerform = false;
        const void* target = nullptr;
        std::string selector;
        Value argument;
    };

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread::id mainThread = std::this_thread::get_id();

    bool virtualClock = false;
    double virtualNow = 0;
    Date virtualStart;
    double realOrigin = steadySeconds();

    uint64_t nextId = 1;
    uint64_t nextSeq = 1;
    std::map<uint64_t, Item> items;                     // by id
    std::set<std::pair<double, uint64_t>> schedule;     // (fire time, seq) -> in bySeq
    std::map<uint64_t, uint64_t> idBySeq;               // seq -> id
    std::deque<std::function<void()>> posted;
    bool stopRequested = false;

    double nowLocked() const { return virtualClock ? virtualNow : steadySeconds() - realOrigin; }

    uint64_t addLocked(Item item) {
        uint64_t id = nextId++;
        item.seq = nextSeq++;
        schedule.insert({item.fireTime, item.seq});
        idBySeq[item.seq] = id;
        items.emplace(id, std::move(item));
        return id;
    }

    // Items taken out under the lock are handed to the guard and destroyed only
    // after it is released: what they capture may call back into the loop.
    using Lock = ReleasingLock<std::mutex>;

    void removeLocked(uint64_t id, Lock& guard) {
        auto it = items.find(id);
        if (it == items.end()) return;
        schedule.erase({it->second.fireTime, it->second.seq});
        idBySeq.erase(it->second.seq);
        guard.release(std::move(it->second));
        items.erase(it);
    }

    void clearLocked(Lock& guard) {
        for (auto& [id, item] : items) guard.release(std::move(item));
        for (auto& block : posted) guard.release(std::move(block));
        items.clear();
        schedule.clear();
        idBySeq.clear();
        posted.clear();
    }

    // Runs one batch of posted blocks, or else one due timer. Returns false when
    // there was nothing to do at the current time.
    bool stepOnce(Lock& lock) {
        if (!posted.empty()) {
            std::deque<std::function<void()>> batch;
            batch.swap(posted);
            lock.unlock();
            for (auto& block : batch) block();
            // Blocks die before the lock is taken again: their destructors may
            // call back into the loop (cancel a delayed call, say).
            batch.clear();
            lock.lock();
            return true;
        }
        if (schedule.empty()) return false;
        auto first = *schedule.begin();
        if (first.first > nowLocked()) return false;
        uint64_t id = idBySeq[first.second];
        Item& item = items[id];
        if (item.timer) {
            auto timer = item.timer;
            auto fire = item.timerFire;
            if (item.repeats) {
                // Reschedule before firing, on the timer's own grid, so the fire
                // callback sees the next fire time and may invalidate it.
                schedule.erase(first);
                idBySeq.erase(item.seq);
                double next = item.fireTime + item.interval;
                double now = nowLocked();
                if (next <= now && !virtualClock) {
                    double missed = std::ceil((now - item.fireTime) / item.interval);
                    next = item.fireTime + missed * item.interval;
                    if (next <= now) next += item.interval;
                }
                item.fireTime = next;
                item.seq = nextSeq++;
                schedule.insert({item.fireTime, item.seq});
                idBySeq[item.seq] = id;
            } else {
                removeLocked(id, lock);
            }
            lock.unlock();
            fire(*timer);
            fire = nullptr;
            timer.reset();
            lock.lock();
        } else {
            auto call = std::move(item.call);
            removeLocked(id, lock);
            lock.unlock();
            call();
            call = nullptr;
            lock.lock();
        }
        return true;
    }

    bool drainLocked(Lock& lock) {
        bool ran = false;
        while (stepOnce(lock)) ran = true;
        return ran;
    }
};

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    // Never destroyed: timers and workers may still reach it during exit.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

void RunLoop::adoptCurrentThread() {
    std::lock_guard lock(impl_->mutex);
    impl_->mainThread = std::this_thread::get_id();
}

bool RunLoop::isMainThread() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->mainThread == std::this_thread::get_id();
}

double RunLoop::now() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->nowLocked();
}

Date RunLoop::date() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->virtualClock) return Date{impl_->virtualStart.secondsSince1970 + impl_->virtualNow};
    return Date{wallSeconds()};
}

bool RunLoop::isVirtual() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->virtualClock;
}

void RunLoop::useVirtualClock(Date startDate) {
    Impl::Lock lock(impl_->mutex);
    impl_->clearLocked(lock);
    impl_->virtualClock = true;
    impl_->virtualNow = 0;
    impl_->virtualStart = startDate;
}

void RunLoop::useRealClock() {
    Impl::Lock lock(impl_->mutex);
    impl_->clearLocked(lock);
    impl_->virtualClock = false;
}

TimerRef RunLoop::scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> fire) {
    if (repeats && interval < kMinimumRepeatInterval) interval = kMinimumRepeatInterval;
    if (interval < 0) interval = 0;
    auto timer = std::shared_ptr<Timer>(new Timer(interval, repeats));
    timer->loop_ = this;
    {
        std::lock_guard lock(impl_->mutex);
        Impl::Item item;
        item.fireTime = impl_->nowLocked() + interval;
        item.interval = interval;
        item.repeats = repeats;
        item.timer = timer;
        item.timerFire = std::move(fire);
        timer->id_ = impl_->addLocked(std::move(item));
    }
    impl_->wake.notify_all();
    return timer;
}

void RunLoop::post(std::function<void()> block) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->posted.push_back(std::move(block));
    }
    impl_->wake.notify_all();
}

void RunLoop::postAfter(double seconds, std::function<void()> block) {
    {
        std::lock_guard lock(impl_->mutex);
        Impl::Item item;
        item.fireTime = impl_->nowLocked() + std::max(0.0, seconds);
        item.call = std::move(block);
        impl_->addLocked(std::move(item));
    }
    impl_->wake.notify_all();
}

void RunLoop::performAfterDelay(const void* target, const std::string& selector, const Value& argument, double delay,
                                std::function<void()> call) {
    {
        std::lock_guard lock(impl_->mutex);
        Impl::Item item;
        item.fireTime = impl_->nowLocked() + std::max(0.0, delay);
        item.call = std::move(call);
        item.isPerform = true;
        item.target = target;
        item.selector = selector;
        item.argument = argument;
        impl_->addLocked(std::move(item));
    }
    impl_->wake.notify_all();
}

void RunLoop::cancelPreviousPerformRequests(const void* target, const std::string& selector, const Value& argument) {
    Impl::Lock lock(impl_->mutex);
    std::vector<uint64_t> doomed;
    for (auto& [id, item] : impl_->items)
        if (item.isPerform && item.target == target && item.selector == selector && item.argument == argument)
            doomed.push_back(id);
    for (auto id : doomed) impl_->removeLocked(id, lock);
}

void RunLoop::cancelPreviousPerformRequests(const void* target) {
    Impl::Lock lock(impl_->mutex);
    std::vector<uint64_t> doomed;
    for (auto& [id, item] : impl_->items)
        if (item.isPerform && item.target == target) doomed.push_back(id);
    for (auto id : doomed) impl_->removeLocked(id, lock);
}

void RunLoop::run() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopRequested = false;
    }
    for (;;) {
        {
            std::lock_guard lock(impl_->mutex);
            if (impl_->stopRequested) {
                impl_->stopRequested = false;
                return;
            }
        }
        runOnce(1.0);
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopRequested = true;
    }
    impl_->wake.notify_all();
}

bool RunLoop::runOnce(double maxWait) {
    Impl::Lock lock(impl_->mutex);
    if (impl_->drainLocked(lock)) return true;
    if (impl_->stopRequested) return false;
    double wait = std::max(0.0, maxWait);
    if (!impl_->virtualClock && !impl_->schedule.empty())
        wait = std::min(wait, std::max(0.0, impl_->schedule.begin()->first - impl_->nowLocked()));
    impl_->wake.wait_for(lock.uniqueLock(), std::chrono::duration<double>(wait), [&] {
        if (!impl_->posted.empty() || impl_->stopRequested) return true;
        return !impl_->virtualClock && !impl_->schedule.empty() &&
               impl_->schedule.begin()->first <= impl_->nowLocked();
    });
    return impl_->drainLocked(lock);
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeout) {
    double deadline = steadySeconds() + timeout;
    while (!done()) {
        double left = deadline - steadySeconds();
        if (left <= 0) break;
        runOnce(std::min(left, 0.05));
    }
    return done();
}

void RunLoop::advance(double seconds) {
    Impl::Lock lock(impl_->mutex);
    if (!impl_->virtualClock) {
        lock.unlock();
        double deadline = steadySeconds() + seconds;
        while (steadySeconds() < deadline) runOnce(deadline - steadySeconds());
        return;
    }
    double target = impl_->virtualNow + std::max(0.0, seconds);
    for (;;) {
        impl_->drainLocked(lock);
        if (impl_->schedule.empty() || impl_->schedule.begin()->first > target) break;
        impl_->virtualNow = std::max(impl_->virtualNow, impl_->schedule.begin()->first);
    }
    impl_->virtualNow = target;
    impl_->drainLocked(lock);
}

void RunLoop::drain() {
    Impl::Lock lock(impl_->mutex);
    impl_->drainLocked(lock);
}

void RunLoop::reset() {
    Impl::Lock lock(impl_->mutex);
    impl_->clearLocked(lock);
}

size_t RunLoop::pendingTimerCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->items.size();
}

size_t RunLoop::postedBlockCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->posted.size();
}

void Timer::invalidate() {
    if (!loop_) return;
    RunLoop::Impl::Lock lock(loop_->impl_->mutex);
    auto it = loop_->impl_->items.find(id_);
    if (it != loop_->impl_->items.end() && it->second.timer.get() == this) loop_->impl_->removeLocked(id_, lock);
}

bool Timer::isValid() const {
    if (!loop_) return false;
    std::lock_guard lock(loop_->impl_->mutex);
    auto it = loop_->impl_->items.find(id_);
    return it != loop_->impl_->items.end() && it->second.timer.get() == this;
}

double Timer::fireTime() const {
    if (!loop_) return 0;
    std::lock_guard lock(loop_->impl_->mutex);
    auto it = loop_->impl_->items.find(id_);
    return it != loop_->impl_->items.end() ? it->second.fireTime : 0;
}

bool isMainThread() { return RunLoop::main().isMainThread(); }

Date currentDate() { return RunLoop::main().date(); }

void dispatchAsyncMain(std::function<void()> block) { RunLoop::main().post(std::move(block)); }

void dispatchAfterMain(double seconds, std::function<void()> block) {
    RunLoop::main().postAfter(seconds, std::move(block));
}

bool performOnMainOrPost(const std::function<void()>& block) {
    if (isMainThread()) {
        block();
        return false;
    }
    RunLoop::main().post(block);
    return true;
}

bool performOnMainAndWait(const std::function<void()>& block) {
    if (isMainThread()) {
        block();
        return true;
    }
    // Only the posted block holds the promise: a reset of the loop that drops
    // the block unrun destroys it unset, and the waiter learns that the block
    // never ran instead of waiting for ever.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    RunLoop::main().post([block, done = std::move(done)] {
        block();
        done->set_value();
    });
    try {
        finished.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

}  // namespace platform
