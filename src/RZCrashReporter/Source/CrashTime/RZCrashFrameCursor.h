/*
 * The frame cursor: starts from a thread's registers and steps to the
 * caller's registers one frame at a time. Each step asks an ordered list of
 * frame readers; the first that succeeds decides. The default list holds the
 * compact-unwind reader (Mach-O images), the DWARF reader (RZCrashDwarfUnwind.h)
 * and last the frame-pointer reader, which follows the chain of (saved rbp,
 * return address) records that frame-pointer-keeping code leaves on the stack.
 *
 * Crash time: everything is async-signal-safe; a cursor lives on the caller's
 * stack (two register sets), reads memory only through the task.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashFrameReader.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashImageList.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new pc at or below this ends the walk. */
#define RZCRASH_FRAME_MIN_PC 0x4000u

typedef struct rzcrash_frame_cursor {
    const rzcrash_task *task;
    rzcrash_image_list *image_list;
    uint32_t depth;
    rzcrash_thread_state prev_frame;
    rzcrash_thread_state frame;
} rzcrash_frame_cursor;

rzcrash_status rzcrash_frame_cursor_init(rzcrash_frame_cursor *cursor, const rzcrash_task *task,
                                         const rzcrash_thread_state *thread_state, rzcrash_image_list *image_list);
/* The same from a suspended thread's captured registers (6 when none). */
rzcrash_status rzcrash_frame_cursor_init_with_thread(rzcrash_frame_cursor *cursor, const rzcrash_task *task,
                                                     rzcrash_thread_t thread, rzcrash_image_list *image_list);

/* Whether a pc lies in one of the listed images (always true without a
 * list). A step whose new pc lies outside every image ends the walk with 2:
 * what a reader read there was no return address. */
bool rzcrash_frame_pc_is_code(rzcrash_image_list *image_list, uint64_t pc);

/* One step with the default readers. The first step enters the initial
 * registers as frame 1 without reading anything. */
rzcrash_frame_status rzcrash_frame_cursor_next(rzcrash_frame_cursor *cursor);
rzcrash_frame_status rzcrash_frame_cursor_next_with_readers(rzcrash_frame_cursor *cursor,
                                                            const rzcrash_frame_reader *readers, size_t count);

/* 4 when the register is not valid in the current frame. */
rzcrash_frame_status rzcrash_frame_cursor_get_reg(const rzcrash_frame_cursor *cursor, uint32_t regnum,
                                                  uint64_t *value);
const char *rzcrash_frame_cursor_get_regname(const rzcrash_frame_cursor *cursor, uint32_t regnum);
size_t rzcrash_frame_cursor_get_regcount(const rzcrash_frame_cursor *cursor);
void rzcrash_frame_cursor_free(rzcrash_frame_cursor *cursor);

/* The frame-pointer reader. */
rzcrash_frame_status rzcrash_frame_read_frame_pointer(const rzcrash_task *task, rzcrash_image_list *image_list,
                                                      const rzcrash_thread_state *current_frame,
                                                      const rzcrash_thread_state *previous_frame,
                                                      rzcrash_thread_state *new_frame);

#ifdef __cplusplus
}
#endif
