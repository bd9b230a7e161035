/*
 * Symbol tables read in place through the image's __LINKEDIT view.
 */
#include "RZCrashReporter/Source/Mach/RZCrashMachOSymtab.h"

/* Turns a pc into a symbol name, or a name into an address, from a symbol table that is never
   copied. Each search builds a reader on the stack; its init maps __LINKEDIT and converts the file
   offsets in the symbol commands to pointers into that view. Entries are decoded one by one in the
   image's byte order. Table and name pointers end with the view, so a search must use its result
   before it frees the reader. */
#define SECTION_SYMBOL_MASK 0xEEu
#define SECTION_SYMBOL 0x0Eu
#define THUMB_DEFINITION 0x0008u

/* Offsets count from the start of the command: cmdsize is at 4, the command's own fields begin at
   8. The caller must know that offset + 4 lies inside the command. Copying avoids an unaligned
   load. */
static uint32_t command_word(const rzcrash_macho_image *image, const rzcrash_load_command *cmd, uint32_t offset) {
    uint32_t v;
    rzcrash_memcpy(&v, (const uint8_t *)cmd + offset, 4);
    return image->byteorder->swap32(v);
}

rzcrash_status rzcrash_macho_symtab_reader_init(rzcrash_macho_symtab_reader *reader,
                                                const rzcrash_macho_image *image) {
    rzcrash_memset(reader, 0, sizeof(*reader));
    reader->image = image;
    const rzcrash_load_command *symtab = rzcrash_macho_image_find_command(image, RZCRASH_LC_SYMTAB);
    const rzcrash_load_command *dysymtab = rzcrash_macho_image_find_command(image, RZCRASH_LC_DYSYMTAB);
    if (symtab == NULL) return RZCRASH_STATUS_NOT_FOUND;
    /* The walk guarantees the whole cmdsize is inside; the fields must be too. */
    if (command_word(image, symtab, 4) < 24) return RZCRASH_STATUS_INVALID_ARGUMENT;
    /* A short LC_DYSYMTAB counts as absent, not as an error: globals and locals stay null and the
       pc search scans the whole table. */
    if (dysymtab != NULL && command_word(image, dysymtab, 4) < 24) dysymtab = NULL;
    uint32_t symoff = command_word(image, symtab, 8), nsyms = command_word(image, symtab, 12);
    uint32_t stroff = command_word(image, symtab, 16), strsize = command_word(image, symtab, 20);

    if (rzcrash_macho_image_map_segment(image, "__LINKEDIT", &reader->linkedit) != RZCRASH_STATUS_OK)
        return RZCRASH_STATUS_INTERNAL;
    const rzcrash_task_memory *mobj = &reader->linkedit.mobj;
    uint64_t base = rzcrash_task_memory_task_address(mobj);
    uint64_t entry_size = image->m64 ? 16 : 12;
    /* The commands hold file offsets while the view begins at the segment's fileoff: symoff 0x5000
       with fileoff 0x4000 lies 0x1000 into the view. The difference is signed because a malformed
       table may start before the segment. */
    int64_t sym_at = (int64_t)symoff - (int64_t)reader->linkedit.fileoff;
    int64_t str_at = (int64_t)stroff - (int64_t)reader->linkedit.fileoff;
    reader->symtab = (const uint8_t *)rzcrash_task_memory_remap(mobj, base, sym_at, nsyms * entry_size);
    reader->string_table = (const char *)rzcrash_task_memory_remap(mobj, base, str_at, strsize);
    if (reader->symtab == NULL || reader->string_table == NULL) {
        /* A failed init unmaps the view itself, so callers free the reader only after an OK
           status. */
        rzcrash_macho_image_map_free(&reader->linkedit);
        return RZCRASH_STATUS_INTERNAL;
    }
    reader->nsyms = nsyms;
    reader->string_table_size = strsize;
    if (dysymtab != NULL) {
        uint32_t ilocal = command_word(image, dysymtab, 8), nlocal = command_word(image, dysymtab, 12);
        uint32_t iext = command_word(image, dysymtab, 16), next = command_word(image, dysymtab, 20);
        /* Summed in 64 bits, so a huge iext cannot wrap round and pass. With nsyms 10, iext 6 and
           next 4 are accepted, next 5 is refused. */
        if ((uint64_t)iext + next > nsyms || (uint64_t)ilocal + nlocal > nsyms) {
            rzcrash_macho_image_map_free(&reader->linkedit);
            return RZCRASH_STATUS_INVALID_ARGUMENT;
        }
        reader->globals = reader->symtab + iext * entry_size;
        reader->nglobals = next;
        reader->locals = reader->symtab + ilocal * entry_size;
        reader->nlocals = nlocal;
    }
    return RZCRASH_STATUS_OK;
}

void rzcrash_macho_symtab_reader_free(rzcrash_macho_symtab_reader *reader) {
    rzcrash_macho_image_map_free(&reader->linkedit);
}

/* The index is not checked here; the caller keeps it below the table's count. Both widths share
   the first 8 bytes, then n_value takes 8 bytes in a 16-byte entry and 4 in a 12-byte one. */
rzcrash_macho_symtab_entry rzcrash_macho_symtab_read_entry(const rzcrash_macho_symtab_reader *reader,
                                                           const uint8_t *table, uint32_t index) {
    const rzcrash_byte_order *bo = reader->image->byteorder;
    const uint8_t *p = table + (uint64_t)index * (reader->image->m64 ? 16 : 12);
    rzcrash_macho_symtab_entry entry;
    uint32_t strx;
    uint16_t desc;
    rzcrash_memcpy(&strx, p, 4);
    rzcrash_memcpy(&desc, p + 6, 2);
    entry.n_strx = bo->swap32(strx);
    entry.n_type = p[4];
    entry.n_sect = p[5];
    entry.n_desc = bo->swap16(desc);
    if (reader->image->m64) {
        uint64_t v;
        rzcrash_memcpy(&v, p + 8, 8);
        entry.n_value = bo->swap64(v);
    } else {
        uint32_t v;
        rzcrash_memcpy(&v, p + 8, 4);
        entry.n_value = bo->swap32(v);
    }
    /* n_value stays as stored because the best-match scan compares it; only the reported address
       gains the bit, 0x1000 becoming 0x1001. */
    entry.normalized_value = (entry.n_desc & THUMB_DEFINITION) ? (entry.n_value | 1) : entry.n_value;
    return entry;
}

const char *rzcrash_macho_symtab_string(const rzcrash_macho_symtab_reader *reader, uint32_t string_index) {
    const rzcrash_task_memory *mobj = &reader->linkedit.mobj;
    uint64_t start = (uint64_t)(uintptr_t)reader->string_table + string_index;
    if (start < (uint64_t)(uintptr_t)reader->string_table) return NULL;
    for (uint64_t i = 0;; i++) {
        if (!rzcrash_task_memory_verify(mobj, start, (int64_t)i, 1)) return NULL;
        if (*(const char *)(uintptr_t)(start + i) == 0) return (const char *)(uintptr_t)start;
    }
}

static bool is_section_symbol(const rzcrash_macho_symtab_entry *entry) {
    /* The mask drops bits 0x01 and 0x10, so types 0x0F and 0x1E both reduce to 0x0E and pass. Type
       0x24 stays 0x24 and 0x01 becomes 0, so both are skipped. */
    return (entry->n_type & SECTION_SYMBOL_MASK) == SECTION_SYMBOL;
}

void rzcrash_macho_symtab_best_match(const rzcrash_macho_symtab_reader *reader, uint64_t pc, const uint8_t *table,
                                     uint32_t count, rzcrash_macho_symtab_entry *best,
                                     const rzcrash_macho_symtab_entry *earlier_best, bool *found) {
    /* Seeds this scan with an earlier table's winner, which is meaningful only if *found is set. */
    if (earlier_best != NULL && *found) *best = *earlier_best;
    for (uint32_t i = 0; i < count; i++) {
        rzcrash_macho_symtab_entry entry = rzcrash_macho_symtab_read_entry(reader, table, i);
        if (!is_section_symbol(&entry) || entry.n_value > pc) continue;
        /* Strictly greater, so the first entry seen wins a tie: a global at 0x100 survives a local
           at 0x100, but a local at 0x120 replaces it for pc 0x130. */
        if (!*found || best->n_value < entry.n_value) {
            *best = entry;
            *found = true;
        }
    }
}

rzcrash_status rzcrash_macho_find_symbol_by_pc(const rzcrash_macho_image *image, uint64_t pc,
                                               rzcrash_macho_symbol_callback callback, void *context) {
    rzcrash_macho_symtab_reader reader;
    rzcrash_status status = rzcrash_macho_symtab_reader_init(&reader, image);
    if (status != RZCRASH_STATUS_OK) return status;
    /* Table values are unslid: with slide 0x4000, pc 0x5010 is looked up as 0x1010. */
    uint64_t p = pc - image->vmaddr_slide;
    rzcrash_macho_symtab_entry best;
    bool found = false;
    if (reader.globals != NULL && reader.locals != NULL) {
        rzcrash_macho_symtab_best_match(&reader, p, reader.globals, reader.nglobals, &best, NULL, &found);
        rzcrash_macho_symtab_entry globals_best = best;
        rzcrash_macho_symtab_best_match(&reader, p, reader.locals, reader.nlocals, &best, &globals_best, &found);
    } else {
        rzcrash_macho_symtab_best_match(&reader, p, reader.symtab, reader.nsyms, &best, NULL, &found);
    }
    if (!found) {
        status = RZCRASH_STATUS_NOT_FOUND;
    } else {
        const char *name = rzcrash_macho_symtab_string(&reader, best.n_strx);
        if (name == NULL) {
            status = RZCRASH_STATUS_INVALID_ARGUMENT;
        } else {
            /* The name points into the view, so the callback has to run before the reader is
               freed. */
            callback(image->vmaddr_slide + best.normalized_value, name, context);
            status = RZCRASH_STATUS_OK;
        }
    }
    rzcrash_macho_symtab_reader_free(&reader);
    return status;
}

/* Scans the whole table in order and stops at the first exact match. An entry with an unreadable
   name is passed over, and *address is written only on success. */
rzcrash_status rzcrash_macho_find_symbol_by_name(const rzcrash_macho_image *image, const char *name,
                                                 uint64_t *address) {
    rzcrash_macho_symtab_reader reader;
    rzcrash_status status = rzcrash_macho_symtab_reader_init(&reader, image);
    if (status != RZCRASH_STATUS_OK) return status;
    status = RZCRASH_STATUS_NOT_FOUND;
    for (uint32_t i = 0; i < reader.nsyms; i++) {
        rzcrash_macho_symtab_entry entry = rzcrash_macho_symtab_read_entry(&reader, reader.symtab, i);
        if (!is_section_symbol(&entry)) continue;
        const char *candidate = rzcrash_macho_symtab_string(&reader, entry.n_strx);
        if (candidate != NULL && rzcrash_strcmp(candidate, name) == 0) {
            *address = image->vmaddr_slide + entry.normalized_value;
            status = RZCRASH_STATUS_OK;
            break;
        }
    }
    rzcrash_macho_symtab_reader_free(&reader);
    return status;
}
