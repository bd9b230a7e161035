/*
 * The Mach-O symbol table reader: finds LC_SYMTAB and LC_DYSYMTAB of an
 * image, views __LINKEDIT and names a pc by the nearest preceding section
 * symbol (globals before locals on equal values).
 *
 * Table offsets, counts and names are outside input: tables must lie inside
 * the __LINKEDIT view and a name must end inside it before it is read.
 *
 * Crash time: async-signal-safe; the only memory used is the __LINKEDIT view,
 * released before each search returns.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/Mach/RZCrashMachOImage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rzcrash_macho_symtab_reader {
    const rzcrash_macho_image *image;
    rzcrash_macho_segment_map linkedit;
    const uint8_t *symtab;
    uint32_t nsyms;
    const uint8_t *globals;
    uint32_t nglobals;
    const uint8_t *locals;
    uint32_t nlocals;
    const char *string_table;
    uint64_t string_table_size;
} rzcrash_macho_symtab_reader;

typedef struct rzcrash_macho_symtab_entry {
    uint32_t n_strx;
    uint8_t n_type;
    uint8_t n_sect;
    uint16_t n_desc;
    uint64_t n_value;
    uint64_t normalized_value; /* n_value, bit 0 set for a Thumb definition */
} rzcrash_macho_symtab_entry;

/* Receives a found symbol; the name lives only during the call. */
typedef void (*rzcrash_macho_symbol_callback)(uint64_t address, const char *name, void *context);

/* 8 without LC_SYMTAB, 6 when __LINKEDIT or a table is not viewable, 5 for
 * dynamic symbol ranges beyond the symbol count. */
rzcrash_status rzcrash_macho_symtab_reader_init(rzcrash_macho_symtab_reader *reader,
                                                const rzcrash_macho_image *image);
void rzcrash_macho_symtab_reader_free(rzcrash_macho_symtab_reader *reader);
rzcrash_macho_symtab_entry rzcrash_macho_symtab_read_entry(const rzcrash_macho_symtab_reader *reader,
                                                           const uint8_t *table, uint32_t index);
/* The name at string index, or null when it does not end inside __LINKEDIT. */
const char *rzcrash_macho_symtab_string(const rzcrash_macho_symtab_reader *reader, uint32_t string_index);
/* One best-match scan of a table for the unslid pc. */
void rzcrash_macho_symtab_best_match(const rzcrash_macho_symtab_reader *reader, uint64_t pc, const uint8_t *table,
                                     uint32_t count, rzcrash_macho_symtab_entry *best,
                                     const rzcrash_macho_symtab_entry *earlier_best, bool *found);
/* The nearest section symbol at or below pc: callback(slide + its address,
 * name) and 0; 8 when none, 5 when its name is unreadable. */
rzcrash_status rzcrash_macho_find_symbol_by_pc(const rzcrash_macho_image *image, uint64_t pc,
                                               rzcrash_macho_symbol_callback callback, void *context);
rzcrash_status rzcrash_macho_find_symbol_by_name(const rzcrash_macho_image *image, const char *name,
                                                 uint64_t *address);

#ifdef __cplusplus
}
#endif
