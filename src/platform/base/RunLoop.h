// The main thread's run loop: timers, delayed calls, main-queue blocks and two
// clocks. The app runs it in real time; tests switch it to a virtual clock and
// step it with advance(), so a 3 s poll or a 15 s refresh runs in microseconds.
//
// Threads: everything here may be called from any thread; timers, delayed calls
// and posted blocks always run on the main thread, one at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Value.h"

namespace platform {

class RunLoop;

// A one-shot or repeating timer. Invalidate it to stop it; a one-shot timer
// invalidates itself after firing.
class Timer {
public:
    void invalidate();
    bool isValid() const;
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // The run-loop time at which it fires next.
    double fireTime() const;

private:
    friend class RunLoop;
    Timer(double interval, bool repeats) : interval_(interval), repeats_(repeats) {}
    double interval_;
    bool repeats_;
    uint64_t id_ = 0;
    RunLoop* loop_ = nullptr;
};
using TimerRef = std::shared_ptr<Timer>;

class RunLoop {
public:
    // The main run loop. The first thread to call adoptCurrentThread() (the app's
    // main, the test main) is the main thread.
    static RunLoop& main();
    void adoptCurrentThread();
    bool isMainThread() const;

    // --- Clocks ---
    // Monotonic seconds on this loop's clock (timers are scheduled against it).
    double now() const;
    // The current wall-clock date (virtual: the start date plus the virtual time).
    Date date() const;
    bool isVirtual() const;
    // Switches to a virtual clock that stands still until advance(); drops all
    // pending timers and blocks. startDate is what date() answers at time 0.
    void useVirtualClock(Date startDate = Date{1.7e9});
    // Back to real time; drops all pending timers and blocks.
    void useRealClock();

    // --- Scheduling (any thread) ---
    TimerRef scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> fire);
    // A block on the main queue: FIFO, never run inside the call, even on the main thread.
    void post(std::function<void()> block);
    // A block on the main queue after a delay in seconds.
    void postAfter(double seconds, std::function<void()> block);
    // A delayed call that can be cancelled by (target, selector, argument);
    // arguments compare by equality, as the platform's delayed performs do.
    void performAfterDelay(const void* target, const std::string& selector, const Value& argument, double delay,
                           std::function<void()> call);
    void cancelPreviousPerformRequests(const void* target, const std::string& selector, const Value& argument);
    void cancelPreviousPerformRequests(const void* target);

    // --- Running (main thread) ---
    // Runs in real time until stop().
    void run();
    void stop();
    // Runs what is due and what was posted, waiting at most maxWait real seconds
    // for something to do. Returns true when it ran anything.
    bool runOnce(double maxWait);
    // Serves the loop until done() is true or timeout real seconds passed. On the
    // virtual clock time does not move; only posted blocks (from other threads,
    // say) and work already due are run. Returns done().
    bool runUntil(const std::function<bool()>& done, double timeout = 10.0);
    // Virtual clock: moves time forward by seconds, running everything that falls
    // due in time order (blocks posted meanwhile too). On the real clock it runs
    // the loop for that long.
    void advance(double seconds);
    // Runs posted blocks and work due now, without moving time, until none is left.
    void drain();
    // Drops every pending timer, delayed call and posted block (tests).
    void reset();
    // Number of pending timers and delayed calls (tests).
    size_t pendingTimerCount() const;
    // Number of blocks posted to the main queue and not yet run (tests).
    size_t postedBlockCount() const;

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    friend class Timer;
    RunLoop();
    ~RunLoop();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// --- Shorthands on the main run loop ---
bool isMainThread();
// The wall-clock date now, on the main loop's clock (virtual in tests).
Date currentDate();
void dispatchAsyncMain(std::function<void()> block);
void dispatchAfterMain(double seconds, std::function<void()> block);
// On the main thread: runs the block now and returns false. Elsewhere: posts it
// and returns true.
bool performOnMainOrPost(const std::function<void()>& block);
// On the main thread: runs the block now. Elsewhere: runs it on the main thread
// and waits until it has finished (the main loop must be serving). Returns false
// when the block never ran because the loop was reset meanwhile.
[[nodiscard]] bool performOnMainAndWait(const std::function<void()>& block);

}  // namespace platform
