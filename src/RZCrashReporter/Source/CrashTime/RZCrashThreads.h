/*
 * The process's threads at crash time: listing them (raw open and getdents64
 * over /proc/self/task into a stack buffer) and stopping them while the crash
 * log is written.
 *
 * Linux has no thread_suspend. A stop here is a signal (rzcrash_suspend_signal)
 * sent with tgkill to each thread; its handler saves the thread's registers
 * from the signal's machine context into a static slot and waits on a futex
 * until the threads are resumed. Threads that do not answer within one
 * deadline for all (the thread stuck in the kernel, or starved) are listed
 * without registers, also when their signal arrives later: the set of stopped
 * threads does not change while a suspension lasts. A thread that blocks the
 * signal (some libraries block every signal in their threads) cannot answer
 * and is one of those. Only one suspension is active at a time.
 *
 * Crash time: rzcrash_task_threads, rzcrash_threads_suspend and
 * rzcrash_threads_resume are async-signal-safe (raw system calls, static
 * slots, no allocation, no locks). rzcrash_threads_prepare installs the stop
 * signal's handler and should run at set-up time (suspend installs it itself
 * when it was not prepared: sigaction is async-signal-safe).
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

#ifdef __cplusplus
extern "C" {
#endif

/* At most this many threads are stopped and captured; listing is not limited. */
#define RZCRASH_MAX_SUSPENDED_THREADS 512

/* Time the suspender waits for all threads to answer, in milliseconds. */
#define RZCRASH_SUSPEND_TIMEOUT_MS 200

/* Time it waits, past that deadline, for threads that will answer once they get
 * a processor, and for a thread that must stop (see
 * rzcrash_threads_suspend_patiently). */
#define RZCRASH_SUSPEND_PATIENT_TIMEOUT_MS 2000

/* The stop signal: a real-time signal that the C library leaves to programs
 * (platform/base/ThreadStopSignal.h; the threads our code starts keep it
 * unblocked). */
int rzcrash_suspend_signal(void);

/* Lists the task's threads (own process only) into threads; *count is the
 * number of threads found, also when it exceeds capacity (only capacity are
 * stored). 1 when /proc/self/task cannot be read, 4 for a byte task. */
rzcrash_status rzcrash_task_threads(const rzcrash_task *task, rzcrash_thread_t *threads, size_t capacity,
                                    size_t *count);

/* Installs the stop signal's handler (once). Set-up time. */
rzcrash_status rzcrash_threads_prepare(void);

/* Stops the listed threads except `except` (the calling thread) and captures
 * their registers; waits until each has answered or the deadline passed, and
 * past it, up to RZCRASH_SUSPEND_PATIENT_TIMEOUT_MS, for those that only wait
 * for a processor (or the disk) to answer.
 * 6 when a suspension is already active (nothing is stopped then). */
rzcrash_status rzcrash_threads_suspend(const rzcrash_thread_t *threads, size_t count, rzcrash_thread_t except);

/* The same, but waits for `patient` (0: none) past the deadline, up to
 * RZCRASH_SUSPEND_PATIENT_TIMEOUT_MS, unless it blocks the signal: a thread
 * that must not run on while the log is written (one on its way out of the
 * process), even when the machine is too busy to run it at once. */
rzcrash_status rzcrash_threads_suspend_patiently(const rzcrash_thread_t *threads, size_t count,
                                                 rzcrash_thread_t except, rzcrash_thread_t patient);

/* A thread's signals as its status file under /proc shows them, and its
 * scheduling state (the letter: R runs or waits for a processor, S sleeps
 * interruptibly, D uninterruptibly, T or t stopped, Z or X gone). Masks have
 * bit n-1 for signal n. */
typedef struct rzcrash_thread_status {
    uint64_t pending;        /* queued for the thread */
    uint64_t shared_pending; /* queued for the process */
    uint64_t blocked;
    char state;
} rzcrash_thread_status;

/* False when the thread is gone or its status cannot be read. Crash-time safe
 * (raw open and read into a stack buffer). */
bool rzcrash_thread_read_status(rzcrash_thread_t thread, rzcrash_thread_status *status);

static inline bool rzcrash_signal_in_mask(uint64_t mask, int signo) {
    return signo >= 1 && signo <= 64 && ((mask >> (signo - 1)) & 1) != 0;
}

/* Whether the thread blocks the stop signal (it cannot answer a suspension).
 * False when that cannot be read. Crash-time safe. */
bool rzcrash_thread_blocks_suspend_signal(rzcrash_thread_t thread);

/* Whether the thread answered the current suspension (its registers are
 * available to rzcrash_thread_state_from_thread). */
bool rzcrash_threads_is_suspended(rzcrash_thread_t thread);

/* Lets every stopped thread run on and ends the suspension. */
void rzcrash_threads_resume(void);

/* At the end of a crash: lets every stopped thread run on at once, except
 * `held` (0: none), which stays stopped for good: a thread that would
 * otherwise end the process as if nothing had happened (an exit() begun on
 * it) before the crash's signal does. */
void rzcrash_threads_resume_holding(rzcrash_thread_t held);

#ifdef __cplusplus
}
#endif
