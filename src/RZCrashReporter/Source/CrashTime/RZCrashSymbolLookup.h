/*
 * Symbol lookup: names a pc by the nearest preceding symbol of the image that
 * holds it, for the crash log's frames when a symbolication strategy is set.
 *
 * Loaded ELF images are named from their dynamic symbol table (.dynsym, in
 * memory through PT_DYNAMIC) and, where the file on disk has one, their full
 * symbol table (.symtab, read from the file with plain reads into stack
 * buffers). Mach-O images are named from their symbol table
 * (RZCrashMachOSymtab.h). The class-metadata source of the strategy has no
 * counterpart here: no image of this system carries such metadata, so that
 * source finds nothing (8).
 *
 * Crash time: async-signal-safe (stack buffers, raw system calls: open,
 * pread, close; no allocation, no locks). The name handed to the callback
 * lives in the lookup's own buffer and only during the call.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashImageList.h"
#include "RZCrashReporter/Source/Mach/RZCrashMachOImage.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RZCRASH_SYMBOLICATE_SYMBOL_TABLE 1u
#define RZCRASH_SYMBOLICATE_OBJC 2u

#define RZCRASH_SYMBOL_NAME_SIZE 256

typedef void (*rzcrash_symbol_callback)(uint64_t address, const char *name, void *context);

typedef struct rzcrash_symbol_candidate {
    char name[RZCRASH_SYMBOL_NAME_SIZE];
    bool found;
    uint64_t start_address;
} rzcrash_symbol_candidate;

/* Kept by the log writer for one log. The class-metadata source would keep
 * its mappings here; with no such source there is nothing to keep. */
typedef struct rzcrash_symbol_cache {
    uint32_t unused;
} rzcrash_symbol_cache;

rzcrash_status rzcrash_symbol_cache_init(rzcrash_symbol_cache *cache);
void rzcrash_symbol_cache_free(rzcrash_symbol_cache *cache);

/* A loaded ELF image: with bit 1 its symbol tables are searched. 0 after the
 * callback ran; else the symbol-table source's status (8 when it is off). */
rzcrash_status rzcrash_symbol_lookup(const rzcrash_image *image, uint32_t strategy, rzcrash_symbol_cache *cache,
                                     uint64_t pc, rzcrash_symbol_callback callback, void *context);

/* The same for a Mach-O image. */
rzcrash_status rzcrash_symbol_lookup_macho(const rzcrash_macho_image *image, uint32_t strategy,
                                           rzcrash_symbol_cache *cache, uint64_t pc,
                                           rzcrash_symbol_callback callback, void *context);

#ifdef __cplusplus
}
#endif
