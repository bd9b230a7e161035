/*
 * Parks a thread for tests and, on x86-64, probes which preserved registers a called function
 * changes. The parked thread and its controller share one struct under its mutex: tid going
 * non-zero tells the spawner that the thread is up, stop tells the thread to leave, and both are
 * announced on the same condition variable. The probe's five constants stand in the pattern table
 * and twice in the assembly, once to load and once to compare, so they must change together.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/TestSupport/RZCrashFrameTestSupport.h"

#include <sys/syscall.h>
#include <unistd.h>

/* ---- Parked thread (test support) ------------------------------------------------------------- */

static void *parked_body(void *arg) {
    rzcrash_parked_thread *parked = (rzcrash_parked_thread *)arg;
    pthread_mutex_lock(&parked->lock);
    parked->tid = (rzcrash_thread_t)syscall(SYS_gettid);
    /* The mutex stays held from here until the wait releases it. Spawn needs that mutex to return,
       so once it reports success this thread has already entered its wait. */
    pthread_cond_broadcast(&parked->cond);
    while (!parked->stop) pthread_cond_wait(&parked->cond, &parked->lock);
    pthread_mutex_unlock(&parked->lock);
    return NULL;
}

/* The thread keeps using the caller's struct, which must stay alive and in place until stop
   returns. After RZCRASH_STATUS_INTERNAL there is no thread to join, so stop must not follow. */
rzcrash_status rzcrash_parked_thread_spawn(rzcrash_parked_thread *parked) {
    parked->tid = 0;
    parked->stop = false;
    pthread_mutex_init(&parked->lock, NULL);
    pthread_cond_init(&parked->cond, NULL);
    /* Taken before the thread exists, so the new thread cannot publish its tid until the wait
       below gives the mutex up. */
    pthread_mutex_lock(&parked->lock);
    if (pthread_create(&parked->thread, NULL, parked_body, parked) != 0) {
        pthread_mutex_unlock(&parked->lock);
        return RZCRASH_STATUS_INTERNAL;
    }
    while (parked->tid == 0) pthread_cond_wait(&parked->cond, &parked->lock);
    pthread_mutex_unlock(&parked->lock);
    return RZCRASH_STATUS_OK;
}

/* Call once for each successful spawn; the struct can then be spawned again. */
void rzcrash_parked_thread_stop(rzcrash_parked_thread *parked) {
    pthread_mutex_lock(&parked->lock);
    parked->stop = true;
    pthread_cond_broadcast(&parked->cond);
    pthread_mutex_unlock(&parked->lock);
    /* The woken thread still has to unlock the mutex on its way out, so the join must come before
       both destroys. */
    pthread_join(parked->thread, NULL);
    pthread_cond_destroy(&parked->cond);
    pthread_mutex_destroy(&parked->lock);
}

/* ---- Preserved-register probe (test support) ----------------------------------------------------- */

const uint64_t rzcrash_callee_saved_patterns[5] = {0x1234567887654321ull, 0x02468ACEECA86420ull,
                                                   0x13579BDFFDB97531ull, 0x1122334455667788ull,
                                                   0x0022446688AACCEEull};

#if defined(__x86_64__)
/* Assembly, because the compiler must not keep anything of its own in the
 * registers under test. Five pushes plus the frame keep the stack 16-byte
 * aligned once 8 more bytes are reserved. */
__asm__(
    "    .text\n"
    "    .globl rzcrash_callee_saved_probe\n"
    "    .type rzcrash_callee_saved_probe, @function\n"
    "    .p2align 4\n"
    "rzcrash_callee_saved_probe:\n"
    "    .cfi_startproc\n"
    "    pushq %rbp\n"
    "    .cfi_def_cfa_offset 16\n"
    "    .cfi_offset %rbp, -16\n"
    "    movq %rsp, %rbp\n"
    "    .cfi_def_cfa_register %rbp\n"
    "    pushq %rbx\n"
    "    pushq %r12\n"
    "    pushq %r13\n"
    "    pushq %r14\n"
    "    pushq %r15\n"
    "    subq $8, %rsp\n"
    "    movabsq $0x1234567887654321, %rbx\n"
    "    movabsq $0x02468ACEECA86420, %r12\n"
    "    movabsq $0x13579BDFFDB97531, %r13\n"
    "    movabsq $0x1122334455667788, %r14\n"
    "    movabsq $0x0022446688AACCEE, %r15\n"
    "    movq %rdi, %rax\n"
    "    movq %rsp, (%rsi)\n"
    "    movq %rsp, %rdx\n"
    "    call *%rax\n"
    "    movabsq $0x1234567887654321, %rcx\n"
    "    movl $4, %eax\n"
    "    cmpq %rcx, %rbx\n"
    "    jne 1f\n"
    "    movabsq $0x02468ACEECA86420, %rcx\n"
    "    movl $13, %eax\n"
    "    cmpq %rcx, %r12\n"
    "    jne 1f\n"
    "    movabsq $0x13579BDFFDB97531, %rcx\n"
    "    movl $14, %eax\n"
    "    cmpq %rcx, %r13\n"
    "    jne 1f\n"
    "    movabsq $0x1122334455667788, %rcx\n"
    "    movl $15, %eax\n"
    "    cmpq %rcx, %r14\n"
    "    jne 1f\n"
    "    movabsq $0x0022446688AACCEE, %rcx\n"
    "    movl $16, %eax\n"
    "    cmpq %rcx, %r15\n"
    "    jne 1f\n"
    "    xorl %eax, %eax\n"
    "1:\n"
    "    addq $8, %rsp\n"
    "    popq %r15\n"
    "    popq %r14\n"
    "    popq %r13\n"
    "    popq %r12\n"
    "    popq %rbx\n"
    "    popq %rbp\n"
    "    .cfi_def_cfa %rsp, 8\n"
    "    ret\n"
    "    .cfi_endproc\n"
    "    .size rzcrash_callee_saved_probe, .-rzcrash_callee_saved_probe\n");
#else
int rzcrash_callee_saved_probe(rzcrash_callee_saved_function function, uint64_t *out_sp) {
    (void)function;
    (void)out_sp;
    /* Differs from 0 and from the register numbers, so a caller can tell an unsupported processor
       from a result; the function is not called and out_sp is not written. */
    return -1;
}
#endif
