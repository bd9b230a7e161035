/*
 * Stopping every other thread for the end of the process. Before the deferred
 * exit (RZCrashExitHold.h) ends the process it must know that no crash is on
 * its way, and a look at the threads alone cannot tell: between a fault and
 * its handler's first instruction the kernel takes the signal off the queue,
 * sets the handler's frame up and may then leave the thread waiting for a
 * processor, and a thread still running may fault right after the look. So
 * the exit first sends every other thread the freeze signal
 * (platform_thread_exit_freeze_signal); its handler answers and waits for the
 * end of the process for ever. A thread that has the signal queued runs no
 * instruction of its own before that handler, so it can begin no fault.
 *
 * A thread whose fault is already on its way runs the crash handler first:
 * the kernel delivers a fault's signal before any other, and the crash
 * handler's action blocks the freeze signal. From outside, in its status under
 * /proc, such a thread blocks the freeze signal and its fault's (as any
 * handler blocks its own signal) and not the crash reporter's stop signal,
 * and is not asleep; while a thread that blocks every signal blocks both stop
 * signals. The first is waited for, the second cannot be stopped and ends as
 * before (a fault signal queued on it is still seen).
 *
 * Each look lists the threads, sends the signal to those not yet asked, and
 * reads what each shows; the exit looks until every asked thread has
 * answered, is gone or cannot be stopped, and no crash is on its way. Threads
 * stopped this way still answer the crash's own stop signal
 * (RZCrashThreads.h), so a crash that comes now is written with their stacks.
 *
 * Only one exit freezes a process; another thread's exit that comes meanwhile
 * waits like a frozen thread. A process forked from here begins afresh.
 *
 * Set-up: rzcrash_exit_freeze_prepare installs the signal's handler. Crash
 * time (the deferred exit): everything else, async-signal-safe (raw system
 * calls, static slots, stack buffers).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* At most this many threads are asked and followed; more are asked only. */
#define RZCRASH_EXIT_FREEZE_MAX_THREADS 512

/* Installs the freeze signal's handler. False when the system refuses it. */
bool rzcrash_exit_freeze_prepare(void);

/* Makes the calling thread's exit the one that freezes the process. False
 * when another thread's exit does already: the caller then waits for the end
 * with rzcrash_exit_freeze_park. */
bool rzcrash_exit_freeze_begin(void);

/* Waits for the end of the process as a frozen thread does. */
__attribute__((noreturn)) void rzcrash_exit_freeze_park(void);

/* What one look at the other threads found. */
typedef struct rzcrash_exit_look {
    /* A fault signal queued on some thread (its own, or the process's). */
    bool fault_queued;
    /* A thread whose crash handler's frame is set up and which has not
     * counted itself in yet: a crash on its way. */
    bool on_its_way;
    /* Asked threads that have not answered yet. Each answers, or runs a
     * crash handler first, as soon as it runs again. */
    uint32_t unanswered;
    /* The count of answers when the look began (for rzcrash_exit_freeze_wait). */
    uint32_t answers;
} rzcrash_exit_look;

/* Lists the other threads, asks each new one to freeze, and looks at them all. */
void rzcrash_exit_freeze_look(rzcrash_exit_look *look);

/* Returns once an answer came after `answers` (a look's count), or after
 * `timeout_ns`. */
void rzcrash_exit_freeze_wait(uint32_t answers, int64_t timeout_ns);

#ifdef __cplusplus
}
#endif
