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
 * process (the crash's, once the log is written). Code that runs after the
 * crash (the post-crash callback) must not try to end the process itself.
 *
 * Crash time: async-signal-safe (two system calls, a constant program).
 */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Places the hold; false where the system refuses it (no seccomp, or a
 * thread under a filter of its own). Once per process is enough. */
bool rzcrash_hold_process_exit(void);

#ifdef __cplusplus
}
#endif
