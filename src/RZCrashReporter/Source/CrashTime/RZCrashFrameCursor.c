/*
 * The frame cursor and the frame-pointer reader. A step never changes the
 * cursor unless it produced a frame, so a failed step can be retried with
 * other readers.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashFrameCursor.h"

#include "RZCrashReporter/Source/Mach/RZCrashCompactUnwind.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfUnwind.h"

#include <sys/syscall.h>
#include <unistd.h>

/* Unwind tables first: they are right for code without frame records, where
 * the frame-pointer chain would skip or invent callers. */
static const rzcrash_frame_reader default_readers[] = {
    rzcrash_frame_read_compact_unwind,
    rzcrash_frame_read_dwarf,
    rzcrash_frame_read_frame_pointer,
};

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
    rzcrash_memset(cursor, 0, sizeof(*cursor));
    cursor->task = task;
    cursor->image_list = image_list;
    return rzcrash_thread_state_from_thread(&cursor->frame, thread);
}

bool rzcrash_frame_pc_is_code(rzcrash_image_list *image_list, uint64_t pc) {
    /* Without a list there is nothing to judge by. */
    if (image_list == NULL) return true;
    rzcrash_image_list_mark_reading(image_list, true);
    bool inside = rzcrash_image_list_find_address(image_list, pc) != NULL;
    rzcrash_image_list_mark_reading(image_list, false);
    return inside;
}

rzcrash_frame_status rzcrash_frame_cursor_next_with_readers(rzcrash_frame_cursor *cursor,
                                                            const rzcrash_frame_reader *readers, size_t count) {
    if (cursor->depth == 0) {
        cursor->depth = 1;
        return RZCRASH_FRAME_OK;
    }
    if (count == 0) return RZCRASH_FRAME_INVALID_ARGUMENT;

    rzcrash_thread_state next;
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

    rzcrash_thread_state_copy(&cursor->prev_frame, &cursor->frame);
    rzcrash_thread_state_copy(&cursor->frame, &next);
    cursor->depth++;
    return RZCRASH_FRAME_OK;
}

rzcrash_frame_status rzcrash_frame_cursor_next(rzcrash_frame_cursor *cursor) {
    return rzcrash_frame_cursor_next_with_readers(cursor, default_readers,
                                                  sizeof(default_readers) / sizeof(default_readers[0]));
}

rzcrash_frame_status rzcrash_frame_cursor_get_reg(const rzcrash_frame_cursor *cursor, uint32_t regnum,
                                                  uint64_t *value) {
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

void rzcrash_frame_cursor_free(rzcrash_frame_cursor *cursor) { cursor->task = NULL; }

rzcrash_frame_status rzcrash_frame_read_frame_pointer(const rzcrash_task *task, rzcrash_image_list *image_list,
                                                      const rzcrash_thread_state *current_frame,
                                                      const rzcrash_thread_state *previous_frame,
                                                      rzcrash_thread_state *new_frame) {
    (void)image_list;
    if (!rzcrash_thread_state_has_reg(current_frame, RZCRASH_REG_FP)) return RZCRASH_FRAME_BAD_FRAME;
    uint64_t fp = rzcrash_thread_state_get_reg(current_frame, RZCRASH_REG_FP);
    if (fp == 0) return RZCRASH_FRAME_NO_FRAME;

    /* Frame records follow the stack's growth: a record on the wrong side of
     * the previous one means garbage, and one at the same place a loop (in
     * abort the register holds the thread control block, whose first word
     * points to itself). */
    if (previous_frame != NULL && rzcrash_thread_state_has_reg(previous_frame, RZCRASH_REG_FP)) {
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

    rzcrash_thread_state_copy(new_frame, current_frame);
    rzcrash_thread_state_clear_all(new_frame);
    rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_FP, caller_fp);
    rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_IP, return_address);
    return RZCRASH_FRAME_OK;
}
