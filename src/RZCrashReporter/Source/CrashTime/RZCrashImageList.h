/*
 * The process-wide list of loaded images (the executable, shared libraries,
 * the vDSO), which the crash log lists and the stack walkers and symbol lookup
 * search by address.
 *
 * Images come from the dynamic loader's program headers (dl_iterate_phdr):
 * each record keeps the image's base (the address of its ELF header), its
 * extent (from the base to the end of its last PT_LOAD segment), its path,
 * its build id (the first 16 bytes serve as the image's UUID), its
 * PT_GNU_EH_FRAME range and its PT_LOAD segments. Linux tells no one when a
 * library is loaded or unloaded, so the list is brought up to date by
 * rzcrash_image_list_refresh (at enable, and by anyone who loads libraries
 * later).
 *
 * The list is an async-safe list of pointers to image records. Records are
 * never freed while the list lives: a crash-time reader may still hold one.
 *
 * Crash time: rzcrash_image_list_mark_reading, rzcrash_image_list_next and
 * rzcrash_image_list_find_address are async-signal-safe (the caller marks
 * reading around them). init, add, remove, refresh and destroy are not.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashAsyncList.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RZCRASH_IMAGE_MAX_SEGMENTS 16
#define RZCRASH_IMAGE_MAX_BUILD_ID 64

typedef struct rzcrash_image_segment {
    uint64_t address; /* run-time address (load bias + p_vaddr) */
    uint64_t size;    /* p_memsz */
    uint32_t flags;   /* p_flags: PF_X 1, PF_W 2, PF_R 4 */
} rzcrash_image_segment;

typedef struct rzcrash_image {
    /* Address of the image's ELF header in memory (the lowest PT_LOAD,
     * page-aligned): the base from which frames are measured. */
    uint64_t header_address;
    /* Bytes from header_address to the end of the last PT_LOAD segment; an
     * address belongs to the image when header_address <= a < + size. */
    uint64_t size;
    /* What the loader adds to link-time addresses (dlpi_addr). */
    uint64_t load_bias;
    /* Heap copy of the path (the executable's full path for the main
     * program); never null for a listed image. */
    char *name;
    /* Build id from the PT_NOTE segments (NT_GNU_BUILD_ID). */
    uint8_t build_id[RZCRASH_IMAGE_MAX_BUILD_ID];
    uint32_t build_id_length;
    /* The image UUID: the first 16 bytes of the build id, zero-padded. */
    bool has_uuid;
    uint8_t uuid[16];
    /* Mach cpu numbers of the image's machine (RZCRASH_CPU_TYPE_...). */
    uint32_t cpu_type;
    uint32_t cpu_subtype;
    /* PT_GNU_EH_FRAME (.eh_frame_hdr), run-time address; 0 when absent. */
    uint64_t eh_frame_hdr_address;
    uint64_t eh_frame_hdr_size;
    uint32_t segment_count;
    rzcrash_image_segment segments[RZCRASH_IMAGE_MAX_SEGMENTS];
    /* The list node that carries this record (set on first visit by next). */
    void *node;
    /* Next record removed from the list (kept until the list is destroyed). */
    struct rzcrash_image *retired_next;
} rzcrash_image;

typedef struct rzcrash_image_list {
    const rzcrash_task *task;
    rzcrash_async_list *list;
    /* Records of removed images: still readable by whoever holds one, freed
     * by destroy. */
    rzcrash_image *retired;
} rzcrash_image_list;

/* Set-up time. */
void rzcrash_image_list_init(rzcrash_image_list *list, const rzcrash_task *task);
/* Adds an image from its program headers (as dl_iterate_phdr reports them:
 * load bias, headers, count). The headers and notes are read through the
 * list's task, so a bad header never faults. 5 when there is no PT_LOAD or
 * the headers are unreadable; nothing is added then. */
rzcrash_status rzcrash_image_list_add(rzcrash_image_list *list, uint64_t load_bias, const void *phdrs,
                                      uint32_t phnum, const char *path);
/* Removes the image whose header is at header_address (the record stays
 * allocated); nothing when it is not listed. */
void rzcrash_image_list_remove(rzcrash_image_list *list, uint64_t header_address);
/* Adds the images loaded now that are not listed and removes listed images
 * that are gone. Returns the number of images listed afterwards. */
size_t rzcrash_image_list_refresh(rzcrash_image_list *list);
/* Frees everything. Only for a list nobody uses any more. */
void rzcrash_image_list_destroy(rzcrash_image_list *list);

/* Crash-time safe. */
void rzcrash_image_list_mark_reading(rzcrash_image_list *list, bool enable);
rzcrash_image *rzcrash_image_list_next(rzcrash_image_list *list, rzcrash_image *current);
rzcrash_image *rzcrash_image_list_find_address(rzcrash_image_list *list, uint64_t address);
bool rzcrash_image_contains_address(const rzcrash_image *image, uint64_t address);

/* The process-wide list, created on first use (set-up time: the first call
 * fills it from the loader); afterwards the same pointer, crash-time safe. */
rzcrash_image_list *rzcrash_shared_image_list(void);

#ifdef __cplusplus
}
#endif
