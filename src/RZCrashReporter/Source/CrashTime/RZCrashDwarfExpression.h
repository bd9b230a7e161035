/*
 * The DWARF expression evaluator: the small stack machine with which call
 * frame information may compute a canonical frame address or where a register
 * was saved, run against a frame's registers and the task's memory.
 *
 * The program is outside input: operands and branch targets are checked
 * against the program's bytes, and the 100-entry stack is checked on every
 * push and pop (a full stack refuses over and pick as it refuses any push).
 * Branches may loop; the evaluator counts executed operations and gives up
 * after a bound, so a program never runs for ever.
 *
 * Width: m64 false evaluates in 32 bits (stack values, memory words, shift
 * masks), true in 64 bits.
 *
 * Crash time: async-signal-safe; all state lives on the evaluator's stack.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashTaskMemory.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RZCRASH_DWARF_EXPRESSION_STACK 100
/* Operations executed before a program counts as endless (5). */
#define RZCRASH_DWARF_EXPRESSION_MAX_STEPS 100000u

/* Runs the length bytes at expression_address + offset (inside mobj) with the
 * initial values pushed in order; *result is the top of the stack. */
rzcrash_status rzcrash_dwarf_expression_eval(const rzcrash_task_memory *mobj, const rzcrash_task *task,
                                             const rzcrash_thread_state *thread_state,
                                             const rzcrash_byte_order *byteorder, bool m64,
                                             uint64_t expression_address, uint64_t offset, uint64_t length,
                                             const uint64_t *initial_values, uint32_t initial_count,
                                             uint64_t *result);

#ifdef __cplusplus
}
#endif
