/*
 * The DWARF frame reader: for the pc of a frame it finds the covering FDE,
 * runs the CIE's and the FDE's call frame programs up to the pc into a table
 * of rules (how to compute the canonical frame address and where each of the
 * caller's registers was saved) and applies that table to the frame's
 * registers to produce the caller's.
 *
 * Loaded ELF images are searched through their PT_GNU_EH_FRAME header
 * (.eh_frame_hdr) and its sorted table of FDEs; Mach-O images through their
 * __TEXT,__eh_frame or __DWARF,__debug_frame section, record by record.
 *
 * A caller's frame (any frame but the innermost) is looked up at its return
 * address minus one: the return address of a call to a function that never
 * returns may already be the first byte of the next function.
 *
 * Crash time: async-signal-safe. The rule table is a fixed-size value on the
 * caller's stack; programs and expressions are read in place through task
 * memory views; malformed programs end in a status.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfSection.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashFrameReader.h"
#include "RZCrashReporter/Source/Mach/RZCrashMachOImage.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashTaskMemory.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RZCRASH_DWARF_CFA_LEVELS 6
#define RZCRASH_DWARF_CFA_BUCKETS 14
#define RZCRASH_DWARF_CFA_ENTRIES 100
#define RZCRASH_DWARF_CFA_NONE 255

enum {
    RZCRASH_DWARF_CFA_UNDEFINED = 0,
    RZCRASH_DWARF_CFA_EXPRESSION = 1,
    RZCRASH_DWARF_CFA_REGISTER = 2,
    RZCRASH_DWARF_CFA_REGISTER_SIGNED = 3,
};

enum {
    RZCRASH_DWARF_RULE_OFFSET = 0,
    RZCRASH_DWARF_RULE_VAL_OFFSET = 1,
    RZCRASH_DWARF_RULE_REGISTER = 2,
    RZCRASH_DWARF_RULE_EXPRESSION = 3,
    RZCRASH_DWARF_RULE_VAL_EXPRESSION = 4,
    RZCRASH_DWARF_RULE_SAME_VALUE = 5,
};

typedef struct rzcrash_dwarf_cfa_rule {
    uint32_t form;
    uint32_t reg;
    uint64_t offset; /* the family's width, zero-extended */
    uint64_t expression_address;
    uint64_t expression_length;
} rzcrash_dwarf_cfa_rule;

typedef struct rzcrash_dwarf_cfa_level {
    rzcrash_dwarf_cfa_rule cfa;
    uint8_t count;
    uint8_t buckets[RZCRASH_DWARF_CFA_BUCKETS];
} rzcrash_dwarf_cfa_level;

typedef struct rzcrash_dwarf_cfa_entry {
    uint64_t value;
    uint32_t reg;
    uint32_t type;
    uint8_t next;
} rzcrash_dwarf_cfa_entry;

typedef struct rzcrash_dwarf_cfa_state {
    rzcrash_dwarf_cfa_level levels[RZCRASH_DWARF_CFA_LEVELS];
    uint8_t current;
    uint8_t free_head;
    rzcrash_dwarf_cfa_entry entries[RZCRASH_DWARF_CFA_ENTRIES];
} rzcrash_dwarf_cfa_state;

typedef struct rzcrash_dwarf_cfa_state_iterator {
    const rzcrash_dwarf_cfa_state *state;
    uint32_t bucket;
    uint8_t entry;
} rzcrash_dwarf_cfa_state_iterator;

void rzcrash_dwarf_cfa_state_init(rzcrash_dwarf_cfa_state *state);
bool rzcrash_dwarf_cfa_state_set_rule(rzcrash_dwarf_cfa_state *state, uint32_t reg, uint32_t type, uint64_t value);
bool rzcrash_dwarf_cfa_state_get_rule(const rzcrash_dwarf_cfa_state *state, uint32_t reg, uint32_t *type,
                                      uint64_t *value);
void rzcrash_dwarf_cfa_state_remove_rule(rzcrash_dwarf_cfa_state *state, uint32_t reg);
uint8_t rzcrash_dwarf_cfa_state_rule_count(const rzcrash_dwarf_cfa_state *state);
void rzcrash_dwarf_cfa_state_set_cfa_register(rzcrash_dwarf_cfa_state *state, uint32_t reg, uint64_t offset);
void rzcrash_dwarf_cfa_state_set_cfa_register_signed(rzcrash_dwarf_cfa_state *state, uint32_t reg, int64_t offset);
void rzcrash_dwarf_cfa_state_set_cfa_expression(rzcrash_dwarf_cfa_state *state, uint64_t address, uint64_t length);
rzcrash_dwarf_cfa_rule rzcrash_dwarf_cfa_state_get_cfa(const rzcrash_dwarf_cfa_state *state);
/* Remember (at most five levels) and restore the current rules. */
bool rzcrash_dwarf_cfa_state_push(rzcrash_dwarf_cfa_state *state);
bool rzcrash_dwarf_cfa_state_pop(rzcrash_dwarf_cfa_state *state);
void rzcrash_dwarf_cfa_state_iterator_init(rzcrash_dwarf_cfa_state_iterator *it, const rzcrash_dwarf_cfa_state *state);
bool rzcrash_dwarf_cfa_state_iterator_next(rzcrash_dwarf_cfa_state_iterator *it, uint32_t *reg, uint32_t *type,
                                           uint64_t *value);

/* Runs a call frame program from initial_location while the location does
 * not pass pc (0 runs it all). context may be null (set_loc then reads
 * absolute pointers). */
rzcrash_status rzcrash_dwarf_cfa_program_eval(rzcrash_dwarf_cfa_state *state, const rzcrash_task_memory *mobj,
                                              uint64_t pc, uint64_t initial_location,
                                              const rzcrash_dwarf_cie_info *cie,
                                              const rzcrash_dwarf_pointer_context *context,
                                              const rzcrash_byte_order *byteorder, bool m64,
                                              uint64_t section_address, uint64_t instructions_offset,
                                              uint64_t instructions_length);

/* The caller's registers from the rules and the current frame. */
rzcrash_status rzcrash_dwarf_cfa_state_apply(const rzcrash_dwarf_cfa_state *state, const rzcrash_task *task,
                                             const rzcrash_dwarf_cie_info *cie,
                                             const rzcrash_thread_state *current_frame,
                                             const rzcrash_byte_order *byteorder, rzcrash_thread_state *new_frame);

/* One step through an FDE of a section view: its CIE, both programs up to
 * lookup_pc, the rules applied. A frame status. */
rzcrash_frame_status rzcrash_dwarf_unwind_fde(const rzcrash_task *task, const rzcrash_task_memory *section,
                                              const rzcrash_byte_order *byteorder, bool m64,
                                              const rzcrash_dwarf_fde_info *fde, uint64_t lookup_pc,
                                              const rzcrash_thread_state *current_frame,
                                              rzcrash_thread_state *new_frame);

/* One step for a frame inside a Mach-O image (its __eh_frame, else its
 * __debug_frame), the pc looked up as given. */
rzcrash_frame_status rzcrash_dwarf_unwind_macho(const rzcrash_task *task, const rzcrash_macho_image *image,
                                                uint64_t lookup_pc, const rzcrash_thread_state *current_frame,
                                                rzcrash_thread_state *new_frame);

/* Finds the FDE covering pc in a loaded ELF image through its .eh_frame_hdr
 * table. On 0, *section is a view of the image's .eh_frame (free it). */
rzcrash_status rzcrash_dwarf_find_elf_fde(const rzcrash_task *task, const rzcrash_image *image, uint64_t pc,
                                          rzcrash_task_memory *section, rzcrash_dwarf_fde_info *fde);

/* The frame cursor's DWARF reader. */
rzcrash_frame_status rzcrash_frame_read_dwarf(const rzcrash_task *task, rzcrash_image_list *image_list,
                                              const rzcrash_thread_state *current_frame,
                                              const rzcrash_thread_state *previous_frame,
                                              rzcrash_thread_state *new_frame);

#ifdef __cplusplus
}
#endif
