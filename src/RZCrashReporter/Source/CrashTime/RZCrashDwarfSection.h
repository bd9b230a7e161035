/*
 * DWARF call frame sections (.eh_frame / __eh_frame and __debug_frame): the
 * record search, the CIE and FDE parsers with their augmentations, the
 * exception-handling pointer encodings, LEB128 numbers and a byte cursor over
 * instruction streams.
 *
 * The section bytes are outside input: every read goes through a task memory
 * view (RZCrashTaskMemory.h) and a malformed record yields a status, never a
 * read outside the view and never an endless walk (each record moves the
 * cursor forward by at least its header).
 *
 * Width: addresses and pointer-sized values are computed in 32 bits for
 * 32-bit images and in 64 bits for 64-bit images (the m64 flags below); the
 * two families differ in nothing else.
 *
 * Crash time: everything here is async-signal-safe (no allocation, no locks).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashTaskMemory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pointer encodings (DW_EH_PE_...). */
#define RZCRASH_DW_EH_PE_OMIT 0xFFu
#define RZCRASH_DW_EH_PE_INDIRECT 0x80u
#define RZCRASH_DW_EH_PE_APPLICATION_MASK 0x70u
#define RZCRASH_DW_EH_PE_FORMAT_MASK 0x0Fu
#define RZCRASH_DW_EH_PE_ABSPTR 0x00u
#define RZCRASH_DW_EH_PE_PCREL 0x10u
#define RZCRASH_DW_EH_PE_TEXTREL 0x20u
#define RZCRASH_DW_EH_PE_DATAREL 0x30u
#define RZCRASH_DW_EH_PE_FUNCREL 0x40u
#define RZCRASH_DW_EH_PE_ALIGNED 0x50u
#define RZCRASH_DW_EH_PE_PTR 0x00u
#define RZCRASH_DW_EH_PE_ULEB128 0x01u
#define RZCRASH_DW_EH_PE_UDATA2 0x02u
#define RZCRASH_DW_EH_PE_UDATA4 0x03u
#define RZCRASH_DW_EH_PE_UDATA8 0x04u
#define RZCRASH_DW_EH_PE_SLEB128 0x09u
#define RZCRASH_DW_EH_PE_SDATA2 0x0Au
#define RZCRASH_DW_EH_PE_SDATA4 0x0Bu
#define RZCRASH_DW_EH_PE_SDATA8 0x0Cu

typedef struct rzcrash_dwarf_frame_reader {
    const rzcrash_task_memory *mobj; /* the whole section; the caller's */
    const rzcrash_byte_order *byteorder;
    bool m64;
    bool debug_frame; /* __debug_frame rather than an exception-handling section */
} rzcrash_dwarf_frame_reader;

typedef struct rzcrash_dwarf_cie_info {
    uint64_t body_offset; /* from the section start: first byte after the length */
    uint64_t length;
    uint64_t id;
    uint8_t version;
    uint8_t address_size;
    uint8_t segment_size;
    uint64_t code_alignment_factor;
    int64_t data_alignment_factor;
    uint64_t return_address_register;
    bool has_augmentation_data; /* 'z' */
    bool has_lsda_encoding;     /* 'L' */
    uint8_t lsda_encoding;
    bool has_personality;       /* 'P' */
    uint64_t personality_address;
    bool has_pointer_encoding;  /* 'R' */
    uint8_t pointer_encoding;
    bool signal_frame;          /* 'S' */
    uint64_t initial_instructions_offset; /* from the section start */
    uint64_t initial_instructions_length;
} rzcrash_dwarf_cie_info;

typedef struct rzcrash_dwarf_fde_info {
    uint64_t body_offset;
    uint64_t length;
    uint64_t cie_offset; /* from the section start */
    uint64_t pc_start;
    uint64_t pc_end;
    uint64_t instructions_offset; /* from the section start */
    uint64_t instructions_length;
} rzcrash_dwarf_fde_info;

/* Bases of the relative pointer encodings. A fresh context has none: the
 * text-, data- and function-relative and the aligned encodings then give 4. */
typedef struct rzcrash_dwarf_pointer_context {
    const rzcrash_byte_order *byteorder;
    bool m64;
    bool frame_section_set;
    uint64_t frame_section_task_address;
    uint64_t frame_section_address;
    bool text_base_set;
    uint64_t text_base;
    bool data_base_set;
    uint64_t data_base;
    bool function_base_set;
    uint64_t function_base;
} rzcrash_dwarf_pointer_context;

/* A byte cursor over [task start, task end) of a view. */
typedef struct rzcrash_dwarf_opstream {
    const uint8_t *cursor;
    const rzcrash_task_memory *mobj;
    uint64_t task_start;
    uint64_t task_end;
    const uint8_t *local_start;
    const uint8_t *local_end;
    const rzcrash_byte_order *byteorder;
} rzcrash_dwarf_opstream;

rzcrash_status rzcrash_dwarf_frame_reader_init(rzcrash_dwarf_frame_reader *reader, const rzcrash_task_memory *mobj,
                                               const rzcrash_byte_order *byteorder, bool m64, bool debug_frame);
/* Linear scan from offset for the FDE covering pc: 0 with its record, 8 when
 * the records end first, 5 for malformed or unreadable records. */
rzcrash_status rzcrash_dwarf_frame_reader_find_fde(const rzcrash_dwarf_frame_reader *reader, uint64_t offset,
                                                   uint64_t pc, rzcrash_dwarf_fde_info *fde);

rzcrash_status rzcrash_dwarf_fde_info_init(rzcrash_dwarf_fde_info *fde, const rzcrash_task_memory *mobj,
                                           const rzcrash_byte_order *byteorder, uint64_t fde_address,
                                           bool debug_frame, bool m64);
void rzcrash_dwarf_fde_info_free(rzcrash_dwarf_fde_info *fde);
uint64_t rzcrash_dwarf_fde_info_instructions_offset(const rzcrash_dwarf_fde_info *fde);
uint64_t rzcrash_dwarf_fde_info_instructions_length(const rzcrash_dwarf_fde_info *fde);

/* The family is the context's. */
rzcrash_status rzcrash_dwarf_cie_info_init(rzcrash_dwarf_cie_info *cie, const rzcrash_task_memory *mobj,
                                           const rzcrash_byte_order *byteorder,
                                           const rzcrash_dwarf_pointer_context *context, uint64_t cie_address);
void rzcrash_dwarf_cie_info_free(rzcrash_dwarf_cie_info *cie);
uint64_t rzcrash_dwarf_cie_info_instructions_offset(const rzcrash_dwarf_cie_info *cie);
uint64_t rzcrash_dwarf_cie_info_instructions_length(const rzcrash_dwarf_cie_info *cie);

void rzcrash_dwarf_pointer_context_init(rzcrash_dwarf_pointer_context *context, const rzcrash_byte_order *byteorder,
                                        bool m64);
void rzcrash_dwarf_pointer_context_set_frame_section(rzcrash_dwarf_pointer_context *context,
                                                     uint64_t section_task_address, uint64_t section_address);
void rzcrash_dwarf_pointer_context_set_text_base(rzcrash_dwarf_pointer_context *context, uint64_t value);
void rzcrash_dwarf_pointer_context_set_data_base(rzcrash_dwarf_pointer_context *context, uint64_t value);
void rzcrash_dwarf_pointer_context_set_function_base(rzcrash_dwarf_pointer_context *context, uint64_t value);

/* An encoded pointer at task_address + offset; *size gets the section bytes
 * consumed. 8 for the omit encoding, 4 for an unsupported or unset base, 5
 * for bytes outside the view; an indirect pointer's read error is returned. */
rzcrash_status rzcrash_dwarf_read_pointer(const rzcrash_dwarf_pointer_context *context,
                                          const rzcrash_task_memory *mobj, uint64_t task_address, uint64_t offset,
                                          uint8_t encoding, uint64_t *result, uint64_t *size);
/* A 1, 2, 4 or 8-byte unsigned value; 5 for another size or bytes outside. */
rzcrash_status rzcrash_dwarf_read_sized(const rzcrash_task_memory *mobj, const rzcrash_byte_order *byteorder,
                                        uint64_t task_address, uint64_t offset, uint32_t size, uint64_t *result);
/* 5 for bytes outside the view, 4 for more than ten bytes. */
rzcrash_status rzcrash_dwarf_read_uleb128(const rzcrash_task_memory *mobj, uint64_t task_address, uint64_t offset,
                                          uint64_t *result, uint64_t *size);
rzcrash_status rzcrash_dwarf_read_sleb128(const rzcrash_task_memory *mobj, uint64_t task_address, uint64_t offset,
                                          int64_t *result, uint64_t *size);
rzcrash_status rzcrash_dwarf_read_task_uleb128(const rzcrash_task *task, uint64_t task_address, uint64_t offset,
                                               uint64_t *result, uint64_t *size);
rzcrash_status rzcrash_dwarf_read_task_sleb128(const rzcrash_task *task, uint64_t task_address, uint64_t offset,
                                               int64_t *result, uint64_t *size);

/* 5 when the range leaves the view or its arithmetic wraps. */
rzcrash_status rzcrash_dwarf_opstream_init(rzcrash_dwarf_opstream *stream, const rzcrash_task_memory *mobj,
                                           const rzcrash_byte_order *byteorder, uint64_t section_address,
                                           uint64_t offset, uint64_t length);
/* Reads at the cursor and advances; false (cursor unchanged) when the bytes
 * run past the end. */
bool rzcrash_dwarf_opstream_read_u8(rzcrash_dwarf_opstream *stream, uint8_t *result);
bool rzcrash_dwarf_opstream_read_u16(rzcrash_dwarf_opstream *stream, uint16_t *result);
bool rzcrash_dwarf_opstream_read_u32(rzcrash_dwarf_opstream *stream, uint32_t *result);
bool rzcrash_dwarf_opstream_read_u64(rzcrash_dwarf_opstream *stream, uint64_t *result);
bool rzcrash_dwarf_opstream_read_uleb128(rzcrash_dwarf_opstream *stream, uint64_t *result);
bool rzcrash_dwarf_opstream_read_sleb128(rzcrash_dwarf_opstream *stream, int64_t *result);
/* Moves the cursor by delta; false (unchanged) when the target leaves
 * [start, end]. */
bool rzcrash_dwarf_opstream_skip(rzcrash_dwarf_opstream *stream, int64_t delta);
bool rzcrash_dwarf_opstream_at_end(const rzcrash_dwarf_opstream *stream);
/* Task address of the cursor. */
uint64_t rzcrash_dwarf_opstream_position(const rzcrash_dwarf_opstream *stream);

#ifdef __cplusplus
}
#endif
