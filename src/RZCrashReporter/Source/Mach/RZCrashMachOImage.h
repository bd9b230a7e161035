/*
 * Reading Mach-O images in task memory: the header, the load commands, the
 * segments and sections by name, and NUL-terminated strings. The bytes are
 * outside input: every access is bounds-checked against a task memory view
 * (RZCrashTaskMemory.h) and a malformed image yields a status, never a read
 * past its bytes. Values pass through the image's byte order; 32-bit and
 * 64-bit images are both read.
 *
 * Crash time: everything is async-signal-safe except rzcrash_macho_image_init
 * and rzcrash_macho_image_free (they copy and free the image's name).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashTaskMemory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Header magic numbers (the first word, read in host order). */
#define RZCRASH_MH_MAGIC 0xFEEDFACEu
#define RZCRASH_MH_MAGIC_64 0xFEEDFACFu
#define RZCRASH_MH_CIGAM 0xCEFAEDFEu
#define RZCRASH_MH_CIGAM_64 0xCFFAEDFEu

/* Load command types read here and by the log writer and symbol readers. */
#define RZCRASH_LC_SEGMENT 0x1u
#define RZCRASH_LC_SYMTAB 0x2u
#define RZCRASH_LC_DYSYMTAB 0xBu
#define RZCRASH_LC_SEGMENT_64 0x19u
#define RZCRASH_LC_UUID 0x1Bu

/* Sizes of the structures walked (the platform's published layouts). */
#define RZCRASH_MACH_HEADER_SIZE 28u
#define RZCRASH_MACH_HEADER_64_SIZE 32u
#define RZCRASH_LOAD_COMMAND_SIZE 8u
#define RZCRASH_SEGMENT_COMMAND_SIZE 56u
#define RZCRASH_SEGMENT_COMMAND_64_SIZE 72u
#define RZCRASH_SECTION_SIZE 68u
#define RZCRASH_SECTION_64_SIZE 80u
#define RZCRASH_UUID_COMMAND_SIZE 24u

/* The first 28 bytes of a Mach-O header, as read (image byte order). */
typedef struct rzcrash_mach_header {
    uint32_t magic;
    uint32_t cputype;
    uint32_t cpusubtype;
    uint32_t filetype;
    uint32_t ncmds;
    uint32_t sizeofcmds;
    uint32_t flags;
} rzcrash_mach_header;

/* Load command header as it lies in memory (image byte order). */
typedef struct rzcrash_load_command {
    uint32_t cmd;
    uint32_t cmdsize;
} rzcrash_load_command;

typedef struct rzcrash_macho_image {
    const rzcrash_task *task;
    /* Task address of the Mach-O header. */
    uint64_t header_addr;
    /* header_addr - the __TEXT segment's vmaddr (wrapping). */
    uint64_t vmaddr_slide;
    /* Heap copy of the image's path (null when the copy failed). */
    char *name;
    rzcrash_mach_header header;
    uint32_t header_size;
    uint32_t ncmds;
    /* View of the sizeofcmds bytes after the header. */
    rzcrash_task_memory load_cmds;
    uint64_t text_vmaddr;
    uint64_t text_size;
    bool m64;
    const rzcrash_byte_order *byteorder;
} rzcrash_macho_image;

typedef struct rzcrash_macho_segment_map {
    rzcrash_task_memory mobj;
    uint64_t fileoff;
    uint64_t filesize;
} rzcrash_macho_segment_map;

typedef struct rzcrash_macho_string {
    const rzcrash_macho_image *image;
    uint64_t address;
    rzcrash_task_memory mobj;
    bool loaded;
    uint64_t length;
} rzcrash_macho_string;

/* Reads the header at header_addr: 6 when it cannot be read, 5 for an unknown
 * magic or a missing or malformed __TEXT segment, the view's status when the
 * load commands are not readable. A failed init leaves nothing to free. */
rzcrash_status rzcrash_macho_image_init(rzcrash_macho_image *image, const rzcrash_task *task, const char *name,
                                        uint64_t header_addr);
void rzcrash_macho_image_free(rzcrash_macho_image *image);

/* Load commands are local pointers into the image's load_cmds view, valid
 * while the image lives. The walk ends at a command that does not lie wholly
 * inside the view and at a command whose cmdsize is below 8 (a cmdsize of 0
 * would otherwise stand still). */
const rzcrash_load_command *rzcrash_macho_image_next_command(const rzcrash_macho_image *image,
                                                             const rzcrash_load_command *previous);
const rzcrash_load_command *rzcrash_macho_image_next_command_of_type(const rzcrash_macho_image *image,
                                                                     const rzcrash_load_command *previous,
                                                                     uint32_t expected_command);
const rzcrash_load_command *rzcrash_macho_image_find_command(const rzcrash_macho_image *image,
                                                             uint32_t expected_command);
/* The first segment command of the image's width with that name (16 bytes). */
const rzcrash_load_command *rzcrash_macho_image_find_segment(const rzcrash_macho_image *image,
                                                             const char *segname);

/* 8 when there is no such segment; else a view of slide + vmaddr, vmsize
 * bytes, cut to the readable prefix. Free with rzcrash_macho_image_map_free. */
rzcrash_status rzcrash_macho_image_map_segment(const rzcrash_macho_image *image, const char *segname,
                                               rzcrash_macho_segment_map *seg);
void rzcrash_macho_image_map_free(rzcrash_macho_segment_map *seg);
/* 8 for a missing segment, no sections or no section of that name, 5 for a
 * section record outside the load commands; else a view of the whole section
 * (3 when it is not all readable). */
rzcrash_status rzcrash_macho_image_map_section(const rzcrash_macho_image *image, const char *segname,
                                               const char *sectname, rzcrash_task_memory *mobj);

bool rzcrash_macho_image_contains_address(const rzcrash_macho_image *image, uint64_t address);
uint32_t rzcrash_macho_image_cpu_type(const rzcrash_macho_image *image);
uint32_t rzcrash_macho_image_cpu_subtype(const rzcrash_macho_image *image);
const rzcrash_byte_order *rzcrash_macho_image_byte_order(const rzcrash_macho_image *image);
const rzcrash_mach_header *rzcrash_macho_image_header(const rzcrash_macho_image *image);
uint32_t rzcrash_macho_image_header_size(const rzcrash_macho_image *image);

/* The 16 UUID bytes of the image's LC_UUID command: 8 when it has none, 5
 * when the command is too short. */
rzcrash_status rzcrash_macho_image_uuid(const rzcrash_macho_image *image, uint8_t uuid[16]);

/* Strings: mapped lazily, page by page, until the NUL (5 when readable memory
 * ends first). */
rzcrash_status rzcrash_macho_string_init(rzcrash_macho_string *string, const rzcrash_macho_image *image,
                                         uint64_t address);
rzcrash_status rzcrash_macho_string_length(rzcrash_macho_string *string, uint64_t *length);
rzcrash_status rzcrash_macho_string_pointer(rzcrash_macho_string *string, const char **pointer);
void rzcrash_macho_string_free(rzcrash_macho_string *string);

#ifdef __cplusplus
}
#endif
