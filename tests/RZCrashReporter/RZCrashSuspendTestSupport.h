// Stopping threads in a test as the crash path does, on a busy machine.
#pragma once

#include <initializer_list>

#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"

namespace rzcrashtest {

// Suspends `threads` (all but `except`) and returns true once each of
// `mustStop` answered. A runnable thread may wait longer for a processor
// than a suspension waits for its answer, so a suspension that missed one of
// them is resumed and tried again; the suspension's own deadline is tested
// with threads that cannot answer. False after `attempts` misses (nothing is
// then suspended) or if suspending fails.
inline bool suspendUntilStopped(const rzcrash_thread_t* threads, size_t count, rzcrash_thread_t except,
                                std::initializer_list<rzcrash_thread_t> mustStop, int attempts = 100) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (rzcrash_threads_suspend(threads, count, except) != RZCRASH_STATUS_OK) return false;
        bool all = true;
        for (rzcrash_thread_t thread : mustStop) all = all && rzcrash_threads_is_suspended(thread);
        if (all) return true;
        rzcrash_threads_resume();
    }
    return false;
}

}  // namespace rzcrashtest
