/*
 * What every frame reader answers and how it is called: the status of one
 * step and the reader's signature. The readers (compact unwind, DWARF, frame
 * pointer) are written against this alone; the frame cursor
 * (RZCrashFrameCursor.h) asks them in turn.
 *
 * Crash time: async-signal-safe.
 */
#pragma once

#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashImageList.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    RZCRASH_FRAME_OK = 0,
    RZCRASH_FRAME_UNKNOWN = 1,
    RZCRASH_FRAME_NO_FRAME = 2,
    RZCRASH_FRAME_BAD_FRAME = 3,
    RZCRASH_FRAME_NOT_SUPPORTED = 4,
    RZCRASH_FRAME_INVALID_ARGUMENT = 5,
    RZCRASH_FRAME_INTERNAL = 6,
    RZCRASH_FRAME_BAD_REGISTER = 7,
} rzcrash_frame_status_value;

typedef uint32_t rzcrash_frame_status;

/* Constant text; "Unhandled error code" above 7. */
const char *rzcrash_frame_status_message(rzcrash_frame_status status);

/* Computes the caller's registers into new_frame; previous_frame is null at
 * depth 1. May read task memory and images; changes nothing else. */
typedef rzcrash_frame_status (*rzcrash_frame_reader)(const rzcrash_task *task, rzcrash_image_list *image_list,
                                                     const rzcrash_thread_state *current_frame,
                                                     const rzcrash_thread_state *previous_frame,
                                                     rzcrash_thread_state *new_frame);

#ifdef __cplusplus
}
#endif
