/*
 * A view of a range of a task's memory that parsers may read in place, with
 * bounds-checked pointer arithmetic and reads.
 *
 * The reporter only reads its own process, so a view needs no copy: it is the
 * memory itself, cut to the prefix whose pages were readable when the view was
 * made (probed through the kernel, so making a view never faults), or, for a
 * byte task, cut to the task's bytes. Task addresses and local addresses may
 * still differ by a slide; parsers always go through
 * rzcrash_task_memory_remap or the read functions, which refuse anything
 * outside the view.
 *
 * Crash time: everything here is async-signal-safe (no allocation, no locks).
 * A view must not outlive the memory it shows; at crash time the other threads
 * are stopped, so nothing unmaps it meanwhile.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The page size of the views (x86-64 Linux). */
#define RZCRASH_PAGE_SIZE 4096u
#define RZCRASH_PAGE_MASK (RZCRASH_PAGE_SIZE - 1)

typedef struct rzcrash_task_memory {
    const rzcrash_task *task;
    /* Local address of the first requested byte. */
    uint64_t local_address;
    /* Task address of the first requested byte. */
    uint64_t task_address;
    /* Usable bytes from local_address (may be fewer than requested). */
    uint64_t length;
    /* task address - local address. */
    int64_t slide;
    /* The page-aligned range the view covers. */
    uint64_t mapped_base;
    uint64_t mapped_length;
} rzcrash_task_memory;

/* Makes a view of length bytes at task_address. With require_full the whole
 * range must be readable (else 3); without it the view is cut to the readable
 * prefix (3 when not even the first byte is). A zero length gives 3. */
rzcrash_status rzcrash_task_memory_init(rzcrash_task_memory *mobj, const rzcrash_task *task, uint64_t task_address,
                                        uint64_t length, bool require_full);
/* Ends the view (nothing to release today; kept so that every init is paired). */
void rzcrash_task_memory_free(rzcrash_task_memory *mobj);

uint64_t rzcrash_task_memory_task_address(const rzcrash_task_memory *mobj);
uint64_t rzcrash_task_memory_length(const rzcrash_task_memory *mobj);
const rzcrash_task *rzcrash_task_memory_task(const rzcrash_task_memory *mobj);

/* True when [pointer + offset, + length) lies inside the view and no step of
 * the arithmetic wraps. A zero length is valid from the start to the end. */
bool rzcrash_task_memory_verify(const rzcrash_task_memory *mobj, uint64_t local_pointer, int64_t offset,
                                uint64_t length);
/* The local pointer of task_address + offset when length bytes there lie
 * inside the view; null otherwise. */
const void *rzcrash_task_memory_remap(const rzcrash_task_memory *mobj, uint64_t task_address, int64_t offset,
                                      uint64_t length);

/* 5 when the bytes are outside the view; else the value (byte order applied). */
rzcrash_status rzcrash_task_memory_read_u8(const rzcrash_task_memory *mobj, uint64_t task_address, int64_t offset,
                                           uint8_t *result);
rzcrash_status rzcrash_task_memory_read_u16(const rzcrash_task_memory *mobj, const rzcrash_byte_order *byte_order,
                                            uint64_t task_address, int64_t offset, uint16_t *result);
rzcrash_status rzcrash_task_memory_read_u32(const rzcrash_task_memory *mobj, const rzcrash_byte_order *byte_order,
                                            uint64_t task_address, int64_t offset, uint32_t *result);
rzcrash_status rzcrash_task_memory_read_u64(const rzcrash_task_memory *mobj, const rzcrash_byte_order *byte_order,
                                            uint64_t task_address, int64_t offset, uint64_t *result);

#ifdef __cplusplus
}
#endif
