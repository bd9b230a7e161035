/*
 * The frame cursor and the frame-pointer reader. A step never changes the
 * cursor unless it produced a frame, so a failed step can be retried with
 * other readers.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/RZCrashFrameCursor.h"

#include "RZCrashReporter/Source/RZCrashCompactUnwind.h"
#include "RZCrashReporter/Source/RZCrashDwarfUnwind.h"

#include <sys/syscall.h>
#include <unistd.h>

/* Walks a call stack one frame at a time. A cursor starts from a register state, and its first
   step simply presents that state as the top frame. Later steps ask a list of readers in turn for
   the caller's registers, check the resulting pc, then shift the current frame to previous, which
   the frame-pointer reader needs to detect loops. The remainder supports tests: a thread that
   sleeps until told to stop, and a probe for registers a called function must preserve. */
const char *rzcrash_frame_status_message(rzcrash_frame_status status) {
    switch (status) {
        case RZCRASH_FRAME_OK: return "No error";
        case RZCRASH_FRAME_UNKNOWN: return "Unknown error";
        case RZCRASH_FRAME_NO_FRAME: return "No frames are available";
        case RZCRASH_FRAME_BAD_FRAME: return "Corrupted frame";
        case RZCRASH_FRAME_NOT_SUPPORTED: return "Operation not supported";
        case RZCRASH_FRAME_INVALID_ARGUMENT: return "Invalid argument";
        case RZCRASH_FRAME_INTERNAL: return "Internal error";
        case RZCRASH_FRAME_BAD_REGISTER: return "Invalid register";
        default: return "Unhandled error code";
    }
}

/* Unwind tables first: they are right for code without frame records, where
 * the frame-pointer chain would skip or invent callers. */
static const rzcrash_frame_reader default_readers[] = {
    rzcrash_frame_read_compact_unwind,
    rzcrash_frame_read_dwarf,
    rzcrash_frame_read_frame_pointer,
};

/* The register state is copied, but task and image list are kept as pointers and must outlive the
   stepping. Depth 0 means that no frame has been handed out yet. */
rzcrash_status rzcrash_frame_cursor_init(rzcrash_frame_cursor *cursor, const rzcrash_task *task,
                                         const rzcrash_thread_state *thread_state, rzcrash_image_list *image_list) {
    rzcrash_memset(cursor, 0, sizeof(*cursor));
    cursor->task = task;
    cursor->image_list = image_list;
    cursor->depth = 0;
    rzcrash_thread_state_copy(&cursor->frame, thread_state);
    return RZCRASH_STATUS_OK;
}

rzcrash_status rzcrash_frame_cursor_init_with_thread(rzcrash_frame_cursor *cursor, const rzcrash_task *task,
                                                     rzcrash_thread_t thread, rzcrash_image_list *image_list) {
    /* Clearing also sets depth to 0, so the first step presents the thread's own registers. Step
       the cursor only if the returned status is OK. */
    rzcrash_memset(cursor, 0, sizeof(*cursor));
    cursor->task = task;
    cursor->image_list = image_list;
    return rzcrash_thread_state_from_thread(&cursor->frame, thread);
}

bool rzcrash_frame_pc_is_code(rzcrash_image_list *image_list, uint64_t pc) {
    /* Without a list there is nothing to judge by. */
    if (image_list == NULL) return true;
    /* The lookup result is reduced to a yes or no before the reading mark is dropped, so no image
       pointer is used outside the marked span. */
    rzcrash_image_list_mark_reading(image_list, true);
    bool inside = rzcrash_image_list_find_address(image_list, pc) != NULL;
    rzcrash_image_list_mark_reading(image_list, false);
    return inside;
}

/* Each reader gets the same current frame and writes into a local state. If they all fail, the
   caller sees the status of the last one tried. */
rzcrash_frame_status rzcrash_frame_cursor_next_with_readers(rzcrash_frame_cursor *cursor,
                                                            const rzcrash_frame_reader *readers, size_t count) {
    /* No reader runs for the top frame, so this succeeds even with a count of 0, and its pc is not
       checked. */
    if (cursor->depth == 0) {
        cursor->depth = 1;
        return RZCRASH_FRAME_OK;
    }
    if (count == 0) return RZCRASH_FRAME_INVALID_ARGUMENT;

    rzcrash_thread_state next;
    /* At depth 1 prev_frame is still all zeros and must not be compared with; from depth 2 on it
       holds the frame that the current one called. */
    const rzcrash_thread_state *previous = cursor->depth >= 2 ? &cursor->prev_frame : NULL;
    rzcrash_frame_status status = RZCRASH_FRAME_UNKNOWN;
    for (size_t i = 0; i < count; i++) {
        status = readers[i](cursor->task, cursor->image_list, &cursor->frame, previous, &next);
        if (status == RZCRASH_FRAME_OK) break;
    }
    if (status != RZCRASH_FRAME_OK) return status;

    /* Nothing executes in the first pages; a pc there is the end of the
     * chain (or garbage), not a frame. */
    if (!rzcrash_thread_state_has_reg(&next, RZCRASH_REG_IP) ||
        rzcrash_thread_state_get_reg(&next, RZCRASH_REG_IP) <= RZCRASH_FRAME_MIN_PC)
        return RZCRASH_FRAME_NO_FRAME;
    if (!rzcrash_frame_pc_is_code(cursor->image_list, rzcrash_thread_state_get_reg(&next, RZCRASH_REG_IP)))
        return RZCRASH_FRAME_NO_FRAME;

    /* The current frame must be saved before the next line overwrites it. */
    rzcrash_thread_state_copy(&cursor->prev_frame, &cursor->frame);
    rzcrash_thread_state_copy(&cursor->frame, &next);
    cursor->depth++;
    return RZCRASH_FRAME_OK;
}

rzcrash_frame_status rzcrash_frame_cursor_next(rzcrash_frame_cursor *cursor) {
    /* The count follows the array, so a reader added there is tried without a change here; its
       position sets its precedence. */
    return rzcrash_frame_cursor_next_with_readers(cursor, default_readers,
                                                  sizeof(default_readers) / sizeof(default_readers[0]));
}

rzcrash_frame_status rzcrash_frame_cursor_get_reg(const rzcrash_frame_cursor *cursor, uint32_t regnum,
                                                  uint64_t *value) {
    /* A frame may lack registers: after a frame-pointer step only FP and IP have been set. *value
       is left untouched for a missing one. */
    if (!rzcrash_thread_state_has_reg(&cursor->frame, regnum)) return RZCRASH_FRAME_NOT_SUPPORTED;
    *value = rzcrash_thread_state_get_reg(&cursor->frame, regnum);
    return RZCRASH_FRAME_OK;
}

const char *rzcrash_frame_cursor_get_regname(const rzcrash_frame_cursor *cursor, uint32_t regnum) {
    return rzcrash_thread_state_reg_name(&cursor->frame, regnum);
}

size_t rzcrash_frame_cursor_get_regcount(const rzcrash_frame_cursor *cursor) {
    return rzcrash_thread_state_reg_count(&cursor->frame);
}

/* Releases neither the task nor the image list; both stay with the caller. Initialise the cursor
   again before stepping it. */
void rzcrash_frame_cursor_free(rzcrash_frame_cursor *cursor) { cursor->task = NULL; }

/* Reads the two-word record at fp: the caller's fp, then the return address. With 8-byte registers
   and fp 0x7000, the word at 0x7000 becomes the new FP and the word at 0x7008 the new IP. */
rzcrash_frame_status rzcrash_frame_read_frame_pointer(const rzcrash_task *task, rzcrash_image_list *image_list,
                                                      const rzcrash_thread_state *current_frame,
                                                      const rzcrash_thread_state *previous_frame,
                                                      rzcrash_thread_state *new_frame) {
    (void)image_list;
    if (!rzcrash_thread_state_has_reg(current_frame, RZCRASH_REG_FP)) return RZCRASH_FRAME_BAD_FRAME;
    uint64_t fp = rzcrash_thread_state_get_reg(current_frame, RZCRASH_REG_FP);
    /* A zero fp is the ordinary end of the chain, unlike a missing register, which is reported as
       a bad frame. */
    if (fp == 0) return RZCRASH_FRAME_NO_FRAME;

    /* Frame records follow the stack's growth: a record on the wrong side of
     * the previous one means garbage, and one at the same place a loop (in
     * abort the register holds the thread control block, whose first word
     * points to itself). */
    if (previous_frame != NULL && rzcrash_thread_state_has_reg(previous_frame, RZCRASH_REG_FP)) {
        /* On a stack that grows down, callers lie higher: after a previous fp of 0x7000, 0x7040
           passes while 0x7000 and 0x6FF0 are refused. A bad caller fp is therefore caught one step
           after it was read. */
        uint64_t previous_fp = rzcrash_thread_state_get_reg(previous_frame, RZCRASH_REG_FP);
        uint32_t direction = rzcrash_thread_state_stack_direction(current_frame);
        if (direction == RZCRASH_STACK_GROWS_DOWN && fp <= previous_fp) return RZCRASH_FRAME_BAD_FRAME;
        if (direction == RZCRASH_STACK_GROWS_UP && fp >= previous_fp) return RZCRASH_FRAME_BAD_FRAME;
    }

    uint64_t caller_fp, return_address;
    if (rzcrash_thread_state_greg_size(current_frame) == 8) {
        uint64_t record[2];
        if (rzcrash_task_read_raw(task, fp, record, sizeof(record)) != RZCRASH_READ_SUCCESS)
            return RZCRASH_FRAME_BAD_FRAME;
        caller_fp = record[0];
        return_address = record[1];
    } else {
        uint32_t record[2];
        if (rzcrash_task_read_raw(task, fp, record, sizeof(record)) != RZCRASH_READ_SUCCESS)
            return RZCRASH_FRAME_BAD_FRAME;
        caller_fp = record[0];
        return_address = record[1];
    }

    /* The copy comes first because the next step asks this state for its register size and stack
       direction. The callee's register values are then cleared, since the record vouches for only
       two of the caller's. */
    rzcrash_thread_state_copy(new_frame, current_frame);
    rzcrash_thread_state_clear_all(new_frame);
    rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_FP, caller_fp);
    rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_IP, return_address);
    return RZCRASH_FRAME_OK;
}

/* ---- Parked thread (test support) ------------------------------------------------------------- */

static void *parked_body(void *arg) {
    rzcrash_parked_thread *parked = (rzcrash_parked_thread *)arg;
    pthread_mutex_lock(&parked->lock);
    /* A nonzero tid is the spawner's sign that the thread is running. It holds the kernel's thread
       id, not the pthread_t. */
    parked->tid = (rzcrash_thread_t)syscall(SYS_gettid);
    /* One condition serves both directions, so each side waits in a loop on its own field. */
    pthread_cond_broadcast(&parked->cond);
    while (!parked->stop) pthread_cond_wait(&parked->cond, &parked->lock);
    pthread_mutex_unlock(&parked->lock);
    return NULL;
}

/* The new thread works on the caller's structure, which must stay in place until
   rzcrash_parked_thread_stop returns. */
rzcrash_status rzcrash_parked_thread_spawn(rzcrash_parked_thread *parked) {
    parked->tid = 0;
    parked->stop = false;
    pthread_mutex_init(&parked->lock, NULL);
    pthread_cond_init(&parked->cond, NULL);
    /* Held across the create: the thread cannot publish its tid until the wait below gives up the
       lock, so the wakeup is not missed. */
    pthread_mutex_lock(&parked->lock);
    if (pthread_create(&parked->thread, NULL, parked_body, parked) != 0) {
        pthread_mutex_unlock(&parked->lock);
        return RZCRASH_STATUS_INTERNAL;
    }
    while (parked->tid == 0) pthread_cond_wait(&parked->cond, &parked->lock);
    pthread_mutex_unlock(&parked->lock);
    return RZCRASH_STATUS_OK;
}

/* Call once, and only after a successful spawn, because it joins the spawned thread. */
void rzcrash_parked_thread_stop(rzcrash_parked_thread *parked) {
    pthread_mutex_lock(&parked->lock);
    /* Set under the lock so that the change cannot fall between the thread's test of stop and its
       wait. */
    parked->stop = true;
    pthread_cond_broadcast(&parked->cond);
    pthread_mutex_unlock(&parked->lock);
    /* The thread must retake the mutex to leave its wait, so the join has to precede both
       destroys. */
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
/* Without the x86-64 assembly, function is not called and *out_sp is not written. -1 is distinct
   from the assembly's results: 0 when all five registers were kept, otherwise 4, 13, 14, 15 or 16
   for the first of rbx, r12, r13, r14 and r15 found changed. */
int rzcrash_callee_saved_probe(rzcrash_callee_saved_function function, uint64_t *out_sp) {
    (void)function;
    (void)out_sp;
    return -1;
}
#endif
