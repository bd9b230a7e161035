/* The signal with which the crash reporter stops every other thread while it
 * writes a crash log (a real-time signal the C library leaves to programs).
 * A thread that blocks it is listed in the log without its stack, so every
 * thread our code starts keeps it unblocked (installThreadSignalStack).
 *
 * The second one stops every other thread for good at the very end of the
 * process, so that no fault can begin while the end looks whether one is on
 * its way (the crash reporter's deferred exit). A thread that blocks it is
 * taken for one that blocks every signal; ours keep it unblocked too.
 *
 * C and C++: the crash reporter's crash-time code is C. Any thread. */
#pragma once

#include <signal.h>

static inline int platform_thread_stop_signal(void) { return SIGRTMAX - 3; }
static inline int platform_thread_exit_freeze_signal(void) { return SIGRTMAX - 4; }
