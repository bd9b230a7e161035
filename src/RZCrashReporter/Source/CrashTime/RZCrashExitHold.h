/*
 * Keeping the process alive while its crash log is written. Once a crash has
 * taken hold, no other thread may end the process: exit() on another thread,
 * whether before its exit handlers, in the libraries' destructors or in the
 * last flush of stdio, would end it with exit's status and the log half
 * written. A signal cannot stop a thread that blocks it, so the hold sits where
 * every such end passes: the exit_group system call. A seccomp filter, given
 * to every thread of the process at once, makes exit_group end only the
 * thread that calls it; the crash's own signal ends the process.
 *
 * The filter cannot be taken off: from the hold on, only a signal ends the
 * process (the crash's, once the log is written), or an exit made past it
 * on purpose by an exit whose crash has not ended the process by its
 * deadline (the deferred exit below, once it finds the hold standing). Code
 * that runs after the crash (the post-crash callback) must not try to end
 * the process itself.
 *
 * Crash time: async-signal-safe (two system calls, a constant program).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashExitDeadline.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Places the hold; false where the system refuses it (no seccomp, or a
 * thread under a filter of its own). Once per process is enough. */
bool rzcrash_hold_process_exit(void);

/*
 * The hold comes a little after the crash's signal: between the two, an exit
 * under way on another thread could still end the process. So exit() defers
 * to crashes. Once the reporter catches signals (armed), the exit guard calls
 * rzcrash_defer_exit_to_crashes: from then on exit_group on any thread traps
 * (SIGSYS; the thread that called exit() takes it unblocked, while a thread
 * that blocks it and ends the process itself dies by SIGSYS), stops every
 * other thread (RZCrashExitFreeze.h) and ends the process only once no
 * crash handler runs and no fault is on its way to one; either is waited for
 * (up to the crash's deadline, below), and ends the process by its own
 * signal. The handler counts itself in as the first thing it does and out
 * where it returns to the program. Only an exit_group made from the C
 * library's code traps (every exit() and _exit() ends there): a program
 * started from this process is laid out anew and ends as it would anywhere
 * else.
 */
void rzcrash_defer_exit_arm(void);
bool rzcrash_defer_exit_to_crashes(void);
void rzcrash_crash_handler_entered(void);
void rzcrash_crash_handler_left(void);


/* The exit guard notes the status exit() was called with, first thing. */
void rzcrash_note_exit_status(int status);
/* Whether a crash placed the hold in this process. */
bool rzcrash_process_exit_held(void);

/* For tests and measurements: rzcrash_crash_handler_entered also sets *mark
 * to 1 (a plain store, so that marking widens no race) and, given a gate,
 * goes on only once *gate is not 0 (a test holds the crash right there). NULL,
 * the default, marks nothing and waits for nothing. */
void rzcrash_set_crash_entry_mark(volatile unsigned char *mark, volatile unsigned char *gate);
/* For measurements: the deferred exit stamps *stamp with the time
 * (CLOCK_MONOTONIC, ns) right before it ends the process. NULL: nothing. */
void rzcrash_set_exit_end_stamp(volatile int64_t *stamp);
/* For tests: the deferred exit sets *mark to 1 each time it waits at the end
 * of the process for a crash it has seen (its handler running, its frame set
 * up, or its fault's signal queued). NULL: nothing. */
void rzcrash_set_exit_wait_mark(volatile unsigned char *mark);

#ifdef __cplusplus
}
#endif
