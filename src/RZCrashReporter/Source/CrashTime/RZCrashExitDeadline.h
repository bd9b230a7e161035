/*
 * What a thread held for a crash needs of the exit hold (RZCrashExitHold.h,
 * which implements it): how long a crash may take, and the way out past the
 * hold when it took longer. Apart, so that the threads' stop handler does not
 * depend on the whole exit hold, which itself stops threads.
 */
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A crash handler ends the process well within this time of its entry (the
 * stop of the other threads takes at most RZCRASH_SUSPEND_PATIENT_TIMEOUT_MS,
 * the log a moment). One that has not is taken for gone: a handler that ran
 * before ours and jumped out of the crash (siglongjmp) never counts itself
 * out, nor ends the process, and neither does a crash whose post-crash
 * callback never returns. Whatever waits for a crash (the deferred exit, an
 * exit under way, a second crash, a thread held for the crash) waits no
 * longer than this, and the process then ends as exit() asked.
 */
#define RZCRASH_CRASH_DEADLINE_MS 10000

/* Whether the crash handler entered last has had its time. False while no
 * crash handler was ever entered. Crash-time safe. */
bool rzcrash_crash_deadline_passed(void);

/* Past a hold whose crash did not end the process, the exit under way ends
 * it with the noted status (the hold ends every other exit_group at its own
 * thread). Returns only when no exit status was noted. Crash-time safe. */
void rzcrash_exit_past_the_hold(void);

#ifdef __cplusplus
}
#endif
