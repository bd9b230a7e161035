/*
 * The Mach-O reader. Image bytes are outside input: every structure is
 * located through the load-command view and checked to lie wholly inside it
 * before a field is read; a malformed image stops the walk with a status.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/Mach/RZCrashMachOImage.h"

#include <stdlib.h>
#include <string.h>

/* Reads a Mach-O image out of a task's memory: set-up copies the header, picks byte order and
   width from its magic, maps the load commands and works out the slide from __TEXT. Everything
   after that rests on one command walk, which the segment, section and UUID lookups filter.
   Command pointers point into the mapped view, so they are valid only until the image is freed,
   while segment and section mappings are separate views that the caller releases. Strings are read
   lazily, on the first request for their length or pointer. Multi-byte fields stay in the image's
   byte order until they pass through the image's swap functions. */
static uint32_t u32_at(const rzcrash_macho_image *image, const void *p) {
    uint32_t v;
    rzcrash_memcpy(&v, p, 4);
    return image->byteorder->swap32(v);
}

/* The copy allows for an address that is not 8-byte aligned, and the swap follows it, so the
   result is in host order. */
static uint64_t u64_at(const rzcrash_macho_image *image, const void *p) {
    uint64_t v;
    rzcrash_memcpy(&v, p, 8);
    return image->byteorder->swap64(v);
}

/* A load command may sit at any byte (a cmdsize need not be a multiple of 4),
 * so its fields are read by offset, never through the struct. */
static uint32_t command_type(const rzcrash_macho_image *image, const rzcrash_load_command *cmd) {
    return u32_at(image, (const uint8_t *)cmd);
}

static uint32_t command_size(const rzcrash_macho_image *image, const rzcrash_load_command *cmd) {
    return u32_at(image, (const uint8_t *)cmd + 4);
}

static uint32_t segment_command_type(const rzcrash_macho_image *image) {
    return image->m64 ? RZCRASH_LC_SEGMENT_64 : RZCRASH_LC_SEGMENT;
}

/* Serves as the minimum cmdsize for a usable segment command and as the distance from the command
   to its first section record. */
static uint32_t segment_command_size(const rzcrash_macho_image *image) {
    return image->m64 ? RZCRASH_SEGMENT_COMMAND_64_SIZE : RZCRASH_SEGMENT_COMMAND_SIZE;
}

/* A command pointer is acceptable when its header and its whole cmdsize lie in
 * the view and cmdsize covers at least the header (anything smaller cannot
 * advance the walk). */
static bool command_fits(const rzcrash_macho_image *image, const rzcrash_load_command *cmd) {
    uint64_t p = (uint64_t)(uintptr_t)cmd;
    /* The eight header bytes are verified before cmdsize is read from them; only then can the full
       size be checked. */
    if (!rzcrash_task_memory_verify(&image->load_cmds, p, 0, RZCRASH_LOAD_COMMAND_SIZE)) return false;
    uint32_t size = command_size(image, cmd);
    if (size < RZCRASH_LOAD_COMMAND_SIZE) return false;
    return rzcrash_task_memory_verify(&image->load_cmds, p, 0, size);
}

/* Takes NULL to get the first command. NULL comes back both at the regular end and at a malformed
   command, so callers cannot tell these apart. The end is set by sizeofcmds; the header's ncmds is
   not consulted. */
const rzcrash_load_command *rzcrash_macho_image_next_command(const rzcrash_macho_image *image,
                                                             const rzcrash_load_command *previous) {
    const rzcrash_load_command *cmd;
    if (previous == NULL) {
        if (image->byteorder->swap32(image->header.sizeofcmds) < RZCRASH_LOAD_COMMAND_SIZE) return NULL;
        /* Translates the target address just past the header into a pointer in the local view.
           Later steps add to that pointer and need no translation. */
        cmd = (const rzcrash_load_command *)rzcrash_task_memory_remap(
            &image->load_cmds, image->header_addr + image->header_size, 0, RZCRASH_LOAD_COMMAND_SIZE);
        if (cmd == NULL) return NULL;
    } else {
        uint64_t p = (uint64_t)(uintptr_t)previous;
        /* The previous pointer comes from the caller, so it is verified again before its size is
           read. */
        if (!rzcrash_task_memory_verify(&image->load_cmds, p, 0, RZCRASH_LOAD_COMMAND_SIZE)) return NULL;
        uint32_t size = command_size(image, previous);
        /* A size below the header's would stand still (0) or step backwards
         * into the previous command's bytes: the walk ends. */
        if (size < RZCRASH_LOAD_COMMAND_SIZE) return NULL;
        uint64_t next;
        if (!rzcrash_address_add_offset(p, size, &next)) return NULL;
        /* Stepping exactly onto the end is the normal finish: with a view at 0x1000 of length 0x98
           and one command of 0x98 bytes, next is 0x1098 and the walk ends. */
        if (next >= image->load_cmds.local_address + image->load_cmds.length) return NULL;
        cmd = (const rzcrash_load_command *)(uintptr_t)next;
    }
    return command_fits(image, cmd) ? cmd : NULL;
}

/* The search starts after previous, so passing the last match back in yields the following one and
   NULL starts from the top. */
const rzcrash_load_command *rzcrash_macho_image_next_command_of_type(const rzcrash_macho_image *image,
                                                                     const rzcrash_load_command *previous,
                                                                     uint32_t expected_command) {
    const rzcrash_load_command *cmd = previous;
    while ((cmd = rzcrash_macho_image_next_command(image, cmd)) != NULL) {
        if (command_type(image, cmd) == expected_command) return cmd;
    }
    return NULL;
}

const rzcrash_load_command *rzcrash_macho_image_find_command(const rzcrash_macho_image *image,
                                                             uint32_t expected_command) {
    return rzcrash_macho_image_next_command_of_type(image, NULL, expected_command);
}

/* The segment name of a segment command known to be at least the command
 * structure's size; compared over 16 bytes like the loader does. */
static bool segment_named(const rzcrash_load_command *cmd, const char *segname) {
    return rzcrash_strncmp((const char *)cmd + 8, segname, 16) == 0;
}

/* Returns the first segment of that name, looking only at the segment command type that fits the
   image's width. */
const rzcrash_load_command *rzcrash_macho_image_find_segment(const rzcrash_macho_image *image,
                                                             const char *segname) {
    const rzcrash_load_command *cmd = NULL;
    while ((cmd = rzcrash_macho_image_next_command_of_type(image, cmd, segment_command_type(image))) != NULL) {
        /* A shorter command is skipped, not treated as the end. The name and the fields read later
           are inside the verified bytes only if cmdsize covers the whole structure. */
        if (command_size(image, cmd) < segment_command_size(image)) continue;
        if (segment_named(cmd, segname)) return cmd;
    }
    return NULL;
}

/* vmaddr, vmsize, fileoff, filesize of a segment command of either width. */
static void segment_fields(const rzcrash_macho_image *image, const rzcrash_load_command *cmd, uint64_t *vmaddr,
                           uint64_t *vmsize, uint64_t *fileoff, uint64_t *filesize, uint32_t *nsects) {
    /* Both layouts begin with the 8-byte command header and a 16-byte name, so vmaddr is at 24 in
       each. The offsets then part because the four address and size fields are 8 bytes wide in one
       and 4 in the other. The caller must have checked cmdsize against the structure size. */
    const uint8_t *p = (const uint8_t *)cmd;
    if (image->m64) {
        *vmaddr = u64_at(image, p + 24);
        *vmsize = u64_at(image, p + 32);
        *fileoff = u64_at(image, p + 40);
        *filesize = u64_at(image, p + 48);
        *nsects = u32_at(image, p + 64);
    } else {
        *vmaddr = u32_at(image, p + 24);
        *vmsize = u32_at(image, p + 28);
        *fileoff = u32_at(image, p + 32);
        *filesize = u32_at(image, p + 36);
        *nsects = u32_at(image, p + 48);
    }
}

/* Also runs on half-built images from the failure paths of init, which is why init zeroes the
   record first. Zeroing it again here leaves no stale name or view pointers behind. */
static void release(rzcrash_macho_image *image) {
    free(image->name);
    rzcrash_task_memory_free(&image->load_cmds);
    rzcrash_memset(image, 0, sizeof(*image));
}

/* The task pointer is kept, not copied, so the task must outlive the image. On failure the image
   has already been released and zeroed, and the caller has nothing to free. The name is duplicated
   on the heap, which rules this out inside a signal handler. */
rzcrash_status rzcrash_macho_image_init(rzcrash_macho_image *image, const rzcrash_task *task, const char *name,
                                        uint64_t header_addr) {
    rzcrash_memset(image, 0, sizeof(*image));
    image->task = task;
    image->header_addr = header_addr;
    image->name = name ? strdup(name) : NULL;

    if (rzcrash_task_read_raw(task, header_addr, &image->header, sizeof(image->header)) != RZCRASH_READ_SUCCESS) {
        release(image);
        return RZCRASH_STATUS_INTERNAL;
    }
    /* The magic is compared as read, unswapped: a reversed constant shows that the image has the
       other byte order. Byte order and width must be set here, before any other header field is
       interpreted. */
    switch (image->header.magic) {
        case RZCRASH_MH_MAGIC:
            image->byteorder = &rzcrash_byte_order_host;
            image->m64 = false;
            break;
        case RZCRASH_MH_MAGIC_64:
            image->byteorder = &rzcrash_byte_order_host;
            image->m64 = true;
            break;
        case RZCRASH_MH_CIGAM:
            image->byteorder = &rzcrash_byte_order_reversed;
            image->m64 = false;
            break;
        case RZCRASH_MH_CIGAM_64:
            image->byteorder = &rzcrash_byte_order_reversed;
            image->m64 = true;
            break;
        default: release(image); return RZCRASH_STATUS_INVALID_ARGUMENT;
    }
    image->header_size = image->m64 ? RZCRASH_MACH_HEADER_64_SIZE : RZCRASH_MACH_HEADER_SIZE;
    image->ncmds = image->byteorder->swap32(image->header.ncmds);

    /* Maps sizeofcmds bytes directly after the header. All later bounds checks on commands are
       made against this view. */
    rzcrash_status status =
        rzcrash_task_memory_init(&image->load_cmds, task, header_addr + image->header_size,
                                 image->byteorder->swap32(image->header.sizeofcmds), true);
    if (status != RZCRASH_STATUS_OK) {
        release(image);
        return status;
    }

    /* An image without a usable __TEXT segment is rejected, since both the slide and the address
       range come from it. */
    const rzcrash_load_command *text = rzcrash_macho_image_find_segment(image, "__TEXT");
    if (text == NULL) {
        release(image);
        return RZCRASH_STATUS_INVALID_ARGUMENT;
    }
    uint64_t fileoff, filesize;
    uint32_t nsects;
    segment_fields(image, text, &image->text_vmaddr, &image->text_size, &fileoff, &filesize, &nsects);
    /* The slide is how far the image was loaded from its linked address: a header at 0x104000000
       with a vmaddr of 0x100000000 gives 0x4000000. An image loaded below its linked address wraps
       around in unsigned arithmetic, and adding the slide to a vmaddr wraps back to the right
       address. */
    image->vmaddr_slide = header_addr - image->text_vmaddr;
    return RZCRASH_STATUS_OK;
}

void rzcrash_macho_image_free(rzcrash_macho_image *image) { release(image); }

/* The segment record is zeroed first, so it is defined even when the name is not found. On success
   the caller owns the mapping and hands it to rzcrash_macho_image_map_free. */
rzcrash_status rzcrash_macho_image_map_segment(const rzcrash_macho_image *image, const char *segname,
                                               rzcrash_macho_segment_map *seg) {
    rzcrash_memset(seg, 0, sizeof(*seg));
    const rzcrash_load_command *cmd = rzcrash_macho_image_find_segment(image, segname);
    if (cmd == NULL) return RZCRASH_STATUS_NOT_FOUND;
    uint64_t vmaddr, vmsize, fileoff, filesize;
    uint32_t nsects;
    segment_fields(image, cmd, &vmaddr, &vmsize, &fileoff, &filesize, &nsects);
    /* Linked address plus slide gives the address in the task: with a slide of 0x4000000, vmaddr
       0x100008000 is read at 0x104008000. */
    rzcrash_status status =
        rzcrash_task_memory_init(&seg->mobj, image->task, image->vmaddr_slide + vmaddr, vmsize, false);
    if (status != RZCRASH_STATUS_OK) return status;
    seg->fileoff = fileoff;
    seg->filesize = filesize;
    return RZCRASH_STATUS_OK;
}

void rzcrash_macho_image_map_free(rzcrash_macho_segment_map *seg) { rzcrash_task_memory_free(&seg->mobj); }

/* Finds the segment, then scans the section records that follow its command structure. The first
   record with the name decides the result, and the caller owns the resulting view. */
rzcrash_status rzcrash_macho_image_map_section(const rzcrash_macho_image *image, const char *segname,
                                               const char *sectname, rzcrash_task_memory *mobj) {
    const rzcrash_load_command *cmd = rzcrash_macho_image_find_segment(image, segname);
    if (cmd == NULL) return RZCRASH_STATUS_NOT_FOUND;
    uint64_t vmaddr, vmsize, fileoff, filesize;
    uint32_t nsects;
    segment_fields(image, cmd, &vmaddr, &vmsize, &fileoff, &filesize, &nsects);
    if (nsects == 0) return RZCRASH_STATUS_NOT_FOUND;

    uint64_t record_size = image->m64 ? RZCRASH_SECTION_64_SIZE : RZCRASH_SECTION_SIZE;
    uint64_t first = (uint64_t)(uintptr_t)cmd + segment_command_size(image);
    for (uint32_t i = 0; i < nsects; i++) {
        /* The index is widened before multiplying, so a large nsects cannot wrap the offset. With
           a 72-byte segment structure and 80-byte records, record 2 starts 232 bytes into the
           command. */
        uint64_t record = first + (uint64_t)i * record_size;
        /* The section count is image data, so each record is checked before it is read; an
           inflated count ends at the first record outside the view. */
        if (!rzcrash_task_memory_verify(&image->load_cmds, record, 0, record_size))
            return RZCRASH_STATUS_INVALID_ARGUMENT;
        const uint8_t *p = (const uint8_t *)(uintptr_t)record;
        /* A 16-character section name fills its field with no terminating NUL, so the comparison
           has to stop at 16 bytes. */
        if (rzcrash_strncmp((const char *)p, sectname, 16) != 0) continue;
        uint64_t addr, size;
        /* Two 16-byte names come first, which puts addr at 32 in both layouts; size follows it at
           40 or 36, depending on addr's width. */
        if (image->m64) {
            addr = u64_at(image, p + 32);
            size = u64_at(image, p + 40);
        } else {
            addr = u32_at(image, p + 32);
            size = u32_at(image, p + 36);
        }
        return rzcrash_task_memory_init(mobj, image->task, image->vmaddr_slide + addr, size, true);
    }
    return RZCRASH_STATUS_NOT_FOUND;
}

/* Tests the half-open range of text_size bytes from the header. Subtracting after the lower-bound
   test avoids computing an end address that could overflow. With a header at 0x1000 and a size of
   0x200, 0x11FF is inside and 0x1200 is not. */
bool rzcrash_macho_image_contains_address(const rzcrash_macho_image *image, uint64_t address) {
    return address >= image->header_addr && address - image->header_addr < image->text_size;
}

uint32_t rzcrash_macho_image_cpu_type(const rzcrash_macho_image *image) {
    return image->byteorder->swap32(image->header.cputype);
}

uint32_t rzcrash_macho_image_cpu_subtype(const rzcrash_macho_image *image) {
    return image->byteorder->swap32(image->header.cpusubtype);
}

const rzcrash_byte_order *rzcrash_macho_image_byte_order(const rzcrash_macho_image *image) {
    return image->byteorder;
}

/* The fields are still in the image's byte order, so callers must swap them with
   rzcrash_macho_image_byte_order. The pointer refers to storage inside the image record. */
const rzcrash_mach_header *rzcrash_macho_image_header(const rzcrash_macho_image *image) { return &image->header; }

uint32_t rzcrash_macho_image_header_size(const rzcrash_macho_image *image) { return image->header_size; }

rzcrash_status rzcrash_macho_image_uuid(const rzcrash_macho_image *image, uint8_t uuid[16]) {
    const rzcrash_load_command *cmd = rzcrash_macho_image_find_command(image, RZCRASH_LC_UUID);
    if (cmd == NULL) return RZCRASH_STATUS_NOT_FOUND;
    /* Must precede the copy: the walk guarantees only the bytes that cmdsize covers, and the UUID
       takes bytes 8 to 23. */
    if (command_size(image, cmd) < RZCRASH_UUID_COMMAND_SIZE) return RZCRASH_STATUS_INVALID_ARGUMENT;
    /* A UUID is a byte sequence, so it is copied without swapping whatever the image's byte order. */
    rzcrash_memcpy(uuid, (const uint8_t *)cmd + 8, 16);
    return RZCRASH_STATUS_OK;
}

/* ---- Strings ------------------------------------------------------------------------------ */

rzcrash_status rzcrash_macho_string_init(rzcrash_macho_string *string, const rzcrash_macho_image *image,
                                         uint64_t address) {
    /* Nothing is read from the task yet, so a bad address shows up only when the length or pointer
       is requested. The image is held by pointer and must outlive the string. */
    rzcrash_memset(string, 0, sizeof(*string));
    string->image = image;
    string->address = address;
    return RZCRASH_STATUS_OK;
}

/* Scans for the terminating NUL one byte at a time and widens the view whenever the scan leaves
   it. Once it has succeeded, later calls return at once with the cached length and view. */
static rzcrash_status string_load(rzcrash_macho_string *string) {
    if (string->loaded) return RZCRASH_STATUS_OK;
    uint64_t pages = 1;
    rzcrash_status status =
        rzcrash_task_memory_init(&string->mobj, string->image->task, string->address, RZCRASH_PAGE_SIZE, false);
    if (status != RZCRASH_STATUS_OK) return status;
    for (uint64_t offset = 0;; offset++) {
        const uint8_t *p = (const uint8_t *)rzcrash_task_memory_remap(&string->mobj, string->address,
                                                                      (int64_t)offset, 1);
        if (p == NULL) {
            /* Past the view: widen it by a page, from the string's start. */
            rzcrash_task_memory_free(&string->mobj);
            /* The new view again starts at the string's address, so the offset keeps its meaning
               and the scan resumes at the byte that was missing. One contiguous view is also what
               lets the pointer function hand out the whole string. */
            pages++;
            status = rzcrash_task_memory_init(&string->mobj, string->image->task, string->address,
                                              pages * RZCRASH_PAGE_SIZE, false);
            if (status != RZCRASH_STATUS_OK) return status;
            p = (const uint8_t *)rzcrash_task_memory_remap(&string->mobj, string->address, (int64_t)offset, 1);
            if (p == NULL) {
                /* Has to be released here: loaded is still false, and rzcrash_macho_string_free
                   skips strings that are not loaded. */
                rzcrash_task_memory_free(&string->mobj);
                return RZCRASH_STATUS_INVALID_ARGUMENT;
            }
        }
        if (*p == 0) {
            /* The offset of the NUL is the length without it: "abc" stops at offset 3, and an
               empty string gives 0. */
            string->length = offset;
            string->loaded = true;
            return RZCRASH_STATUS_OK;
        }
    }
}

/* The first call may do the mapping and the scan. On failure the output is left untouched. */
rzcrash_status rzcrash_macho_string_length(rzcrash_macho_string *string, uint64_t *length) {
    rzcrash_status status = string_load(string);
    if (status != RZCRASH_STATUS_OK) return status;
    *length = string->length;
    return RZCRASH_STATUS_OK;
}

rzcrash_status rzcrash_macho_string_pointer(rzcrash_macho_string *string, const char **pointer) {
    rzcrash_status status = string_load(string);
    if (status != RZCRASH_STATUS_OK) return status;
    /* Asks for one byte more than the length, so the terminating NUL is covered and the result can
       be used as a C string. The pointer refers to the string's own view and dies with
       rzcrash_macho_string_free. */
    const char *p = (const char *)rzcrash_task_memory_remap(&string->mobj, string->address, 0, string->length + 1);
    if (p == NULL) return RZCRASH_STATUS_ACCESS_DENIED;
    *pointer = p;
    return RZCRASH_STATUS_OK;
}

void rzcrash_macho_string_free(rzcrash_macho_string *string) {
    if (string->loaded) rzcrash_task_memory_free(&string->mobj);
    /* Clearing the flag turns a second free into a no-op and makes a later length or pointer
       request load the string afresh. */
    string->loaded = false;
}
