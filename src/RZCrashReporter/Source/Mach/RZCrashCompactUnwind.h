/*
 * The compact unwind reader: a Mach-O image's __TEXT,__unwind_info holds, per
 * function range, a 32-bit encoding of how to find the caller's registers.
 * This reads the two-level index, decodes the encodings of 64-bit ARM, x86-64
 * and 32-bit x86, and applies them to a frame. Functions described by DWARF
 * are left to the DWARF reader.
 *
 * The section is outside input: every index entry, page and encoding is
 * checked against the section view before it is read; searches are binary
 * and bounded by the counts that fit in the view.
 *
 * Register numbers in decoded entries are the generic numbers of
 * RZCrashThreadState.h (x86 registers numbered so that 1 is the frame
 * pointer; this system has no x86 thread-state layout).
 *
 * Crash time: async-signal-safe (no allocation, no locks).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashFrameReader.h"
#include "RZCrashReporter/Source/Mach/RZCrashMachOImage.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashTaskMemory.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RZCRASH_UNWIND_FRAME = 1,
    RZCRASH_UNWIND_FRAMELESS_IMMEDIATE = 2,
    RZCRASH_UNWIND_FRAMELESS_INDIRECT = 3,
    RZCRASH_UNWIND_DWARF = 4,
    RZCRASH_UNWIND_NONE = 5,
};

#define RZCRASH_UNWIND_NO_REGISTER 0xFFFFFFFFu
#define RZCRASH_UNWIND_MAX_SAVED 10
#define RZCRASH_UNWIND_HEADER_SIZE 28u

typedef struct rzcrash_compact_unwind_header {
    uint32_t version;
    uint32_t common_encodings_offset;
    uint32_t common_encodings_count;
    uint32_t personality_offset;
    uint32_t personality_count;
    uint32_t index_offset;
    uint32_t index_count;
} rzcrash_compact_unwind_header;

typedef struct rzcrash_compact_unwind_reader {
    const rzcrash_task_memory *mobj; /* the caller's */
    uint32_t cpu_type;
    rzcrash_compact_unwind_header header;
    const rzcrash_byte_order *byteorder;
} rzcrash_compact_unwind_reader;

typedef struct rzcrash_compact_unwind_entry {
    uint32_t type;
    uint32_t cpu_type;
    uint64_t stack_value;
    uint32_t stack_adjust;
    uint32_t return_address_register;
    uint32_t saved_register_count;
    uint32_t saved_registers[RZCRASH_UNWIND_MAX_SAVED];
} rzcrash_compact_unwind_entry;

/* 4 for a processor not decoded here or a version other than 1, 5 when the
 * header is not inside the view. */
rzcrash_status rzcrash_compact_unwind_reader_init(rzcrash_compact_unwind_reader *reader,
                                                  const rzcrash_task_memory *mobj, uint32_t cpu_type);
void rzcrash_compact_unwind_reader_free(rzcrash_compact_unwind_reader *reader);
/* The entry for pc_offset (pc - image header address): the function's offset
 * and its encoding; 8 when none covers it, 5 for data outside the view. */
rzcrash_status rzcrash_compact_unwind_find_entry(const rzcrash_compact_unwind_reader *reader, uint32_t pc_offset,
                                                 uint32_t *function_offset, uint32_t *encoding);
/* 4 for an unsupported processor or mode, 5 for an invalid register. */
rzcrash_status rzcrash_compact_unwind_entry_decode(rzcrash_compact_unwind_entry *entry, uint32_t cpu_type,
                                                   uint32_t encoding);
void rzcrash_compact_unwind_entry_free(rzcrash_compact_unwind_entry *entry);
uint32_t rzcrash_compact_unwind_entry_type(const rzcrash_compact_unwind_entry *entry);
uint64_t rzcrash_compact_unwind_entry_stack_value(const rzcrash_compact_unwind_entry *entry);
uint32_t rzcrash_compact_unwind_entry_stack_adjust(const rzcrash_compact_unwind_entry *entry);
uint32_t rzcrash_compact_unwind_entry_return_register(const rzcrash_compact_unwind_entry *entry);
uint32_t rzcrash_compact_unwind_entry_register_count(const rzcrash_compact_unwind_entry *entry);
void rzcrash_compact_unwind_entry_registers(const rzcrash_compact_unwind_entry *entry, uint32_t *registers);

/* The caller's registers; function_start is the task address of the
 * function's first byte (for the indirect stack size). */
rzcrash_status rzcrash_compact_unwind_apply(const rzcrash_task *task, uint64_t function_start,
                                            const rzcrash_thread_state *current,
                                            const rzcrash_compact_unwind_entry *entry, rzcrash_thread_state *new_frame);

/* x86 frameless register permutations. */
rzcrash_status rzcrash_compact_unwind_permutation_decode(uint32_t permutation, uint32_t count, uint32_t *slots);
uint32_t rzcrash_compact_unwind_permutation_encode(const uint32_t *slots, uint32_t count);

/* One step for a frame inside a Mach-O image, pc looked up as given. */
rzcrash_frame_status rzcrash_compact_unwind_step(const rzcrash_task *task, const rzcrash_macho_image *image,
                                                 uint64_t lookup_pc, const rzcrash_thread_state *current,
                                                 rzcrash_thread_state *new_frame);

/* The frame cursor's reader. The loaded images of this process are ELF
 * images, which carry no compact unwind section: it answers 4 for them. */
rzcrash_frame_status rzcrash_frame_read_compact_unwind(const rzcrash_task *task, rzcrash_image_list *image_list,
                                                       const rzcrash_thread_state *current_frame,
                                                       const rzcrash_thread_state *previous_frame,
                                                       rzcrash_thread_state *new_frame);

#ifdef __cplusplus
}
#endif
