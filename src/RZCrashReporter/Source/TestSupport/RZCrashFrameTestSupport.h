/*
 * Test support for the frame readers and the thread stoppers: a thread that
 * exists, blocked, while a test looks at it, and a probe of the preserved
 * registers. Never at crash time (they lock, allocate and spawn threads).
 */
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Test support: a thread that exists, blocked, between spawn and stop. */
typedef struct rzcrash_parked_thread {
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t cond;
    rzcrash_thread_t tid;
    bool stop;
} rzcrash_parked_thread;

rzcrash_status rzcrash_parked_thread_spawn(rzcrash_parked_thread *parked);
void rzcrash_parked_thread_stop(rzcrash_parked_thread *parked);

/* Test support for frame readers that restore preserved registers: loads fixed
 * patterns into rbx and r12..r15, stores the stack pointer through out_sp,
 * calls function(function, out_sp, that stack pointer) and returns the
 * generic number of the first preserved register the call changed (rbx 4,
 * r12..r15 13..16), or 0. The registers are restored for the caller. */
typedef void (*rzcrash_callee_saved_function)(void *function, uint64_t *out_sp, uint64_t sp);
int rzcrash_callee_saved_probe(rzcrash_callee_saved_function function, uint64_t *out_sp);

/* The patterns, in the order rbx, r12, r13, r14, r15. */
extern const uint64_t rzcrash_callee_saved_patterns[5];

#ifdef __cplusplus
}
#endif
