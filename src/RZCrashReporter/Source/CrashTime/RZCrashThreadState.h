/*
 * The register set of one thread, or of one stack frame while the stack
 * walkers unwind it, with a bitmap of the registers whose values are known.
 *
 * Every register is addressed by a generic number that all frame readers
 * share: 0 the instruction pointer, 1 the frame pointer, 2 the stack pointer,
 * then the rest of the layout. Three layouts exist: x86-64 (what this program
 * runs on), and 64-bit and 32-bit ARM (the layouts of the images the Mach-O
 * readers are tested on).
 *
 * x86-64 generic numbers, names and DWARF numbers (System V psABI):
 *   0 "rip" (DWARF 16, the return-address column)   1 "rbp" (6)   2 "rsp" (7)
 *   3 "rax" (0)  4 "rbx" (3)  5 "rcx" (2)  6 "rdx" (1)  7 "rdi" (5)  8 "rsi" (4)
 *   9..16 "r8".."r15" (8..15)  17 "rflags" (49)  18 "cs" (51)  19 "fs" (54)
 *   20 "gs" (55)
 * Preserved across calls: rbx, r12..r15 and rbp. The compact-unwind register
 * numbers (rbx 1, r12 2, r13 3, r14 4, r15 5, rbp 6) map onto 4, 13..16, 1.
 *
 * Crash time: every function here is async-signal-safe; a state is a plain
 * fixed-size value that lives on the stack.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <ucontext.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RZCRASH_STACK_GROWS_UP 1
#define RZCRASH_STACK_GROWS_DOWN 2

/* Layout selectors (the "flavour" of the header), with their counts in 32-bit
 * words, as the Mach thread-state flavours number them. */
#define RZCRASH_THREAD_STATE_X86_64 4
#define RZCRASH_THREAD_STATE_X86_64_COUNT 42
#define RZCRASH_THREAD_STATE_ARM64 6
#define RZCRASH_THREAD_STATE_ARM64_COUNT 68
#define RZCRASH_THREAD_STATE_ARM32 9
#define RZCRASH_THREAD_STATE_ARM32_COUNT 17

/* x86-64 generic register numbers. */
enum {
    RZCRASH_X86_64_RIP = 0,
    RZCRASH_X86_64_RBP = 1,
    RZCRASH_X86_64_RSP = 2,
    RZCRASH_X86_64_RAX = 3,
    RZCRASH_X86_64_RBX = 4,
    RZCRASH_X86_64_RCX = 5,
    RZCRASH_X86_64_RDX = 6,
    RZCRASH_X86_64_RDI = 7,
    RZCRASH_X86_64_RSI = 8,
    RZCRASH_X86_64_R8 = 9,
    RZCRASH_X86_64_R9 = 10,
    RZCRASH_X86_64_R10 = 11,
    RZCRASH_X86_64_R11 = 12,
    RZCRASH_X86_64_R12 = 13,
    RZCRASH_X86_64_R13 = 14,
    RZCRASH_X86_64_R14 = 15,
    RZCRASH_X86_64_R15 = 16,
    RZCRASH_X86_64_RFLAGS = 17,
    RZCRASH_X86_64_CS = 18,
    RZCRASH_X86_64_FS = 19,
    RZCRASH_X86_64_GS = 20,
    RZCRASH_X86_64_REG_COUNT = 21
};

/* Generic numbers shared by every layout. */
#define RZCRASH_REG_IP 0
#define RZCRASH_REG_FP 1
#define RZCRASH_REG_SP 2

/* x86-64 registers in storage order (the order of Mach's x86 64-bit thread
 * state: 21 words). The capture routine stores into exactly this layout. */
typedef struct rzcrash_x86_64_registers {
    uint64_t rax, rbx, rcx, rdx, rdi, rsi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, rflags, cs, fs, gs;
} rzcrash_x86_64_registers;

typedef struct rzcrash_arm64_registers {
    uint64_t x[29];
    uint64_t fp, lr, sp, pc;
    uint32_t cpsr;
    uint32_t pad;
} rzcrash_arm64_registers;

typedef struct rzcrash_arm32_registers {
    uint32_t r[13];
    uint32_t sp, lr, pc, cpsr;
} rzcrash_arm32_registers;

typedef struct rzcrash_thread_state {
    uint32_t stack_direction;
    uint32_t greg_size;
    uint64_t valid_regs;
    /* Which layout the registers use, and its size in 32-bit words. */
    uint32_t flavor;
    uint32_t count;
    union {
        rzcrash_x86_64_registers x86_64;
        rzcrash_arm64_registers arm64;
        rzcrash_arm32_registers arm32;
    } regs;
} rzcrash_thread_state;

/* Zeroes the state and chooses the layout of a Mach cpu type
 * (RZCRASH_CPU_TYPE_X86_64, _ARM64, _ARM); 4 for any other. */
rzcrash_status rzcrash_thread_state_init_for_cpu(rzcrash_thread_state *state, int32_t cpu_type);

/* From a signal's machine context (x86-64): every register valid. */
void rzcrash_thread_state_from_mcontext(rzcrash_thread_state *state, const mcontext_t *mcontext);

/* From a register block in storage order (x86-64): every register valid. */
void rzcrash_thread_state_from_x86_64(rzcrash_thread_state *state, const rzcrash_x86_64_registers *registers);

/* Another thread's registers, as captured when the threads were suspended
 * (rzcrash_threads_suspend, RZCrashThreads.h): 6 when that thread's registers
 * were not captured (not suspended, or it did not answer in time). */
rzcrash_status rzcrash_thread_state_from_thread(rzcrash_thread_state *state, rzcrash_thread_t thread);

void rzcrash_thread_state_copy(rzcrash_thread_state *destination, const rzcrash_thread_state *source);
bool rzcrash_thread_state_has_reg(const rzcrash_thread_state *state, uint32_t regnum);
void rzcrash_thread_state_clear_reg(rzcrash_thread_state *state, uint32_t regnum);
void rzcrash_thread_state_clear_all(rzcrash_thread_state *state);
/* Clears every register that a callee may change (keeps the preserved ones). */
void rzcrash_thread_state_clear_volatile(rzcrash_thread_state *state);

/* Value of a register, ignoring the bitmap; 0 for a number outside the layout. */
uint64_t rzcrash_thread_state_get_reg(const rzcrash_thread_state *state, uint32_t regnum);
/* Stores the value (cut to the register's width) and marks it valid; a number
 * outside the layout is ignored. */
void rzcrash_thread_state_set_reg(rzcrash_thread_state *state, uint32_t regnum, uint64_t value);
size_t rzcrash_thread_state_reg_count(const rzcrash_thread_state *state);
/* Constant name; null for a number outside the layout. */
const char *rzcrash_thread_state_reg_name(const rzcrash_thread_state *state, uint32_t regnum);
uint32_t rzcrash_thread_state_stack_direction(const rzcrash_thread_state *state);
size_t rzcrash_thread_state_greg_size(const rzcrash_thread_state *state);

bool rzcrash_thread_state_reg_to_dwarf(const rzcrash_thread_state *state, uint32_t regnum, uint64_t *dwarf_reg);
bool rzcrash_thread_state_dwarf_to_reg(const rzcrash_thread_state *state, uint64_t dwarf_reg, uint32_t *regnum);

/* Captures the calling thread's registers and calls callback(state, context)
 * on top of the capture's frame; returns the callback's result. The state
 * describes the caller stopped at the return point of this call: rip = the
 * address after the call, rsp = the caller's stack pointer, rbp = the caller's
 * frame pointer. x86-64 only (4 from a callback-less stub elsewhere). */
typedef rzcrash_status (*rzcrash_thread_state_callback)(rzcrash_thread_state *state, void *context);
rzcrash_status rzcrash_async_thread_state_current(rzcrash_thread_state_callback callback, void *context);

#ifdef __cplusplus
}
#endif
