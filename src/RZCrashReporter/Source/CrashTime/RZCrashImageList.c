/*
 * Loaded images from the dynamic loader's program headers. Reading an image's
 * headers and notes goes through the task, so a damaged image yields a status
 * rather than a fault; the records themselves are plain data that crash-time
 * readers use without further checks.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashImageList.h"

#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>


static uint32_t cpu_type_of_machine(uint16_t machine, uint32_t *subtype) {
    switch (machine) {
        case EM_X86_64: *subtype = RZCRASH_CPU_SUBTYPE_X86_64_ALL; return RZCRASH_CPU_TYPE_X86_64;
        case EM_386: *subtype = RZCRASH_CPU_SUBTYPE_X86_ALL; return RZCRASH_CPU_TYPE_X86;
        case EM_AARCH64: *subtype = RZCRASH_CPU_SUBTYPE_ARM64_ALL; return RZCRASH_CPU_TYPE_ARM64;
        case EM_ARM: *subtype = 0; return RZCRASH_CPU_TYPE_ARM;
        default: *subtype = 0; return 0;
    }
}

static uint32_t align4(uint32_t v) { return (v + 3u) & ~3u; }

/* Where image_from_phdrs reads headers and notes: through the task (headers
 * someone handed us, which may be bad), or straight from memory for what the
 * dynamic loader itself reports while it holds the images mapped. Reading
 * through the kernel costs a system call per header, which at start-up adds
 * up to a noticeable part of a short command's run. */
typedef struct header_source {
    const rzcrash_task *task; /* null: read directly */
} header_source;

static rzcrash_status source_read(const header_source *source, uint64_t address, int64_t offset, void *destination,
                                  size_t length) {
    if (source->task != NULL) return rzcrash_task_read(source->task, address, offset, destination, length);
    rzcrash_memcpy(destination, (const void *)(uintptr_t)(address + (uint64_t)offset), length);
    return RZCRASH_STATUS_OK;
}

/* Finds NT_GNU_BUILD_ID in one note segment; every header and payload is read
 * through the task and must lie inside the segment. */
static bool read_build_id(const header_source *task, uint64_t start, uint64_t size, rzcrash_image *image) {
    uint64_t offset = 0;
    while (offset <= size && size - offset >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr note;
        if (source_read(task, start, (int64_t)offset, &note, sizeof(note)) != RZCRASH_STATUS_OK) return false;
        uint64_t name_at = offset + sizeof(note);
        uint64_t desc_at = name_at + align4(note.n_namesz);
        uint64_t next = desc_at + align4(note.n_descsz);
        if (note.n_namesz > size || note.n_descsz > size || next > size) return false;
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4) {
            char name[4];
            if (source_read(task, start, (int64_t)name_at, name, 4) == RZCRASH_STATUS_OK &&
                memcmp(name, "GNU", 4) == 0) {
                uint32_t length = note.n_descsz;
                if (length > RZCRASH_IMAGE_MAX_BUILD_ID) length = RZCRASH_IMAGE_MAX_BUILD_ID;
                if (length == 0) return false;
                if (source_read(task, start, (int64_t)desc_at, image->build_id, length) != RZCRASH_STATUS_OK)
                    return false;
                image->build_id_length = length;
                rzcrash_memset(image->uuid, 0, sizeof(image->uuid));
                rzcrash_memcpy(image->uuid, image->build_id, length < 16 ? length : 16);
                image->has_uuid = true;
                return true;
            }
        }
        offset = next;
    }
    return false;
}

/* Fills an image record from program headers; false when they describe no
 * loadable segment or cannot be read. */
static bool image_from_phdrs(const header_source *task, uint64_t load_bias, const void *phdrs, uint32_t phnum,
                             bool identify, rzcrash_image *image) {
    bool have_load = false;
    uint64_t lowest_vaddr = 0, lowest_offset = 0, end = 0;
    for (uint32_t i = 0; i < phnum; i++) {
        Elf64_Phdr ph;
        if (source_read(task, (uint64_t)(uintptr_t)phdrs, (int64_t)i * (int64_t)sizeof(ph), &ph, sizeof(ph)) !=
            RZCRASH_STATUS_OK)
            return false;
        if (ph.p_type == PT_LOAD) {
            if (!have_load || ph.p_vaddr < lowest_vaddr) {
                lowest_vaddr = ph.p_vaddr;
                lowest_offset = ph.p_offset;
            }
            if (ph.p_vaddr + ph.p_memsz > end) end = ph.p_vaddr + ph.p_memsz;
            have_load = true;
            if (image->segment_count < RZCRASH_IMAGE_MAX_SEGMENTS) {
                rzcrash_image_segment *seg = &image->segments[image->segment_count++];
                seg->address = load_bias + ph.p_vaddr;
                seg->size = ph.p_memsz;
                seg->flags = ph.p_flags;
            }
        } else if (ph.p_type == PT_GNU_EH_FRAME) {
            image->eh_frame_hdr_address = load_bias + ph.p_vaddr;
            image->eh_frame_hdr_size = ph.p_memsz;
        } else if (ph.p_type == PT_NOTE && identify && !image->has_uuid) {
            read_build_id(task, load_bias + ph.p_vaddr, ph.p_memsz, image);
        }
    }
    if (!have_load) return false;
    /* The ELF header sits at the start of the file, mapped by the lowest
     * PT_LOAD (whose file offset is normally 0). */
    uint64_t first = lowest_vaddr >= lowest_offset ? lowest_vaddr - lowest_offset : lowest_vaddr;
    image->header_address = load_bias + first;
    image->size = load_bias + end - image->header_address;
    image->load_bias = load_bias;

    if (!identify) return true;
    /* The ELF header lies outside every segment when the lowest one does not
     * start at file offset 0: always read it through the kernel, in one read
     * (e_ident, e_type, e_machine). */
    const rzcrash_task *header_task = task->task != NULL ? task->task : rzcrash_task_self();
    unsigned char header[EI_NIDENT + 4];
    uint16_t machine = 0;
    if (rzcrash_task_read(header_task, image->header_address, 0, header, sizeof(header)) == RZCRASH_STATUS_OK &&
        memcmp(header, ELFMAG, SELFMAG) == 0) {
        rzcrash_memcpy(&machine, header + offsetof(Elf64_Ehdr, e_machine), 2);
        image->cpu_type = cpu_type_of_machine(machine, &image->cpu_subtype);
    } else {
#if defined(__x86_64__)
        image->cpu_type = cpu_type_of_machine(EM_X86_64, &image->cpu_subtype);
#endif
    }
    return true;
}

void rzcrash_image_list_init(rzcrash_image_list *list, const rzcrash_task *task) {
    list->task = task;
    list->list = (rzcrash_async_list *)calloc(1, sizeof(rzcrash_async_list));
    list->retired = NULL;
}

static rzcrash_status add_image(rzcrash_image_list *list, const header_source *source, uint64_t load_bias,
                                const void *phdrs, uint32_t phnum, const char *path) {
    if (list->list == NULL) return RZCRASH_STATUS_NO_MEMORY;
    rzcrash_image *image = (rzcrash_image *)calloc(1, sizeof(rzcrash_image));
    if (image == NULL) return RZCRASH_STATUS_NO_MEMORY;
    if (!image_from_phdrs(source, load_bias, phdrs, phnum, true, image)) {
        free(image);
        return RZCRASH_STATUS_INVALID_ARGUMENT;
    }
    image->name = strdup(path ? path : "");
    if (image->name == NULL) {
        free(image);
        return RZCRASH_STATUS_NO_MEMORY;
    }
    rzcrash_async_list_append(list->list, &image, sizeof(image));
    return RZCRASH_STATUS_OK;
}

rzcrash_status rzcrash_image_list_add(rzcrash_image_list *list, uint64_t load_bias, const void *phdrs,
                                      uint32_t phnum, const char *path) {
    header_source source = {list->task};
    return add_image(list, &source, load_bias, phdrs, phnum, path);
}

static rzcrash_image *image_of(rzcrash_async_list_node *node) {
    rzcrash_image *image;
    rzcrash_memcpy(&image, rzcrash_async_list_node_value(node), sizeof(image));
    return image;
}

void rzcrash_image_list_remove(rzcrash_image_list *list, uint64_t header_address) {
    if (list->list == NULL) return;
    rzcrash_async_list_mark_reading(list->list, true);
    for (rzcrash_async_list_node *node = rzcrash_async_list_next(list->list, NULL); node != NULL;
         node = rzcrash_async_list_next(list->list, node)) {
        rzcrash_image *image = image_of(node);
        if (image->header_address == header_address) {
            rzcrash_async_list_remove(list->list, node);
            rzcrash_image *head = __atomic_load_n(&list->retired, __ATOMIC_ACQUIRE);
            do {
                image->retired_next = head;
            } while (!__atomic_compare_exchange_n(&list->retired, &head, image, false, __ATOMIC_ACQ_REL,
                                                  __ATOMIC_ACQUIRE));
            break;
        }
    }
    rzcrash_async_list_mark_reading(list->list, false);
}

void rzcrash_image_list_mark_reading(rzcrash_image_list *list, bool enable) {
    if (list->list != NULL) rzcrash_async_list_mark_reading(list->list, enable);
}

rzcrash_image *rzcrash_image_list_next(rzcrash_image_list *list, rzcrash_image *current) {
    if (list->list == NULL) return NULL;
    rzcrash_async_list_node *from = NULL;
    if (current != NULL) from = (rzcrash_async_list_node *)__atomic_load_n(&current->node, __ATOMIC_ACQUIRE);
    /* A record never visited has no node yet: start again at the head. */
    rzcrash_async_list_node *node =
        (current != NULL && from != NULL) ? rzcrash_async_list_next(list->list, from) : rzcrash_async_list_next(list->list, NULL);
    if (node == NULL) return NULL;
    rzcrash_image *image = image_of(node);
    void *expected = NULL;
    __atomic_compare_exchange_n(&image->node, &expected, (void *)node, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    return image;
}

bool rzcrash_image_contains_address(const rzcrash_image *image, uint64_t address) {
    return address >= image->header_address && address - image->header_address < image->size;
}

rzcrash_image *rzcrash_image_list_find_address(rzcrash_image_list *list, uint64_t address) {
    for (rzcrash_image *image = rzcrash_image_list_next(list, NULL); image != NULL;
         image = rzcrash_image_list_next(list, image)) {
        if (rzcrash_image_contains_address(image, address)) return image;
    }
    return NULL;
}

/* ---- Refresh from the loader --------------------------------------------------------------- */

typedef struct refresh_context {
    rzcrash_image_list *list;
    uint64_t *seen;
    size_t seen_count;
    size_t seen_capacity;
    bool first;
    bool incomplete; /* out of memory: what is gone is not known */
} refresh_context;

static bool listed(rzcrash_image_list *list, uint64_t header_address) {
    bool found = false;
    rzcrash_async_list_mark_reading(list->list, true);
    for (rzcrash_async_list_node *node = rzcrash_async_list_next(list->list, NULL); node != NULL && !found;
         node = rzcrash_async_list_next(list->list, node))
        found = image_of(node)->header_address == header_address;
    rzcrash_async_list_mark_reading(list->list, false);
    return found;
}

static int refresh_one(struct dl_phdr_info *info, size_t size, void *data) {
    (void)size;
    refresh_context *ctx = (refresh_context *)data;
    bool main_program = ctx->first;
    ctx->first = false;
    rzcrash_image probe;
    rzcrash_memset(&probe, 0, sizeof(probe));
    header_source direct = {NULL};
    /* Only where the image lies: listed images need nothing more. */
    if (!image_from_phdrs(&direct, info->dlpi_addr, info->dlpi_phdr, info->dlpi_phnum, false, &probe)) return 0;
    if (ctx->seen_count == ctx->seen_capacity) {
        size_t capacity = ctx->seen_capacity ? ctx->seen_capacity * 2 : 64;
        uint64_t *grown = (uint64_t *)realloc(ctx->seen, capacity * sizeof(uint64_t));
        if (grown == NULL) {
            ctx->incomplete = true;
            return 1;
        }
        ctx->seen = grown;
        ctx->seen_capacity = capacity;
    }
    ctx->seen[ctx->seen_count++] = probe.header_address;
    if (listed(ctx->list, probe.header_address)) return 0;

    /* The loader names the main program "" (and some libraries by a relative
     * name): the executable's own path is what a reader wants to see. */
    char *executable = NULL;
    const char *name = info->dlpi_name;
    if (main_program || name == NULL || name[0] == 0) {
        executable = rzcrash_copy_executable_path();
        name = executable ? executable : "";
    }
    add_image(ctx->list, &direct, info->dlpi_addr, info->dlpi_phdr, info->dlpi_phnum, name);
    free(executable);
    return 0;
}

/* Two refreshes at once would both see an image as new and add it twice. */
static pthread_mutex_t refresh_lock = PTHREAD_MUTEX_INITIALIZER;

size_t rzcrash_image_list_refresh(rzcrash_image_list *list) {
    if (list->list == NULL) return 0;
    pthread_mutex_lock(&refresh_lock);
    refresh_context ctx = {list, NULL, 0, 0, true, false};
    dl_iterate_phdr(refresh_one, &ctx);

    /* Whatever is listed but no longer loaded goes. */
    uint64_t gone[64];
    size_t gone_count = 0;
    size_t count = 0;
    rzcrash_async_list_mark_reading(list->list, true);
    for (rzcrash_async_list_node *node = rzcrash_async_list_next(list->list, NULL); node != NULL;
         node = rzcrash_async_list_next(list->list, node)) {
        uint64_t header = image_of(node)->header_address;
        bool loaded = false;
        for (size_t i = 0; i < ctx.seen_count && !loaded; i++) loaded = ctx.seen[i] == header;
        if (!loaded && !ctx.incomplete && gone_count < sizeof(gone) / sizeof(gone[0])) gone[gone_count++] = header;
        else count++;
    }
    rzcrash_async_list_mark_reading(list->list, false);
    for (size_t i = 0; i < gone_count; i++) rzcrash_image_list_remove(list, gone[i]);
    free(ctx.seen);
    pthread_mutex_unlock(&refresh_lock);
    return count;
}

void rzcrash_image_list_destroy(rzcrash_image_list *list) {
    if (list->list == NULL) return;
    rzcrash_async_list_mark_reading(list->list, true);
    for (rzcrash_async_list_node *node = rzcrash_async_list_next(list->list, NULL); node != NULL;
         node = rzcrash_async_list_next(list->list, node)) {
        rzcrash_image *image = image_of(node);
        free(image->name);
        free(image);
    }
    rzcrash_async_list_mark_reading(list->list, false);
    rzcrash_async_list_destroy(list->list);
    free(list->list);
    list->list = NULL;
    while (list->retired != NULL) {
        rzcrash_image *image = list->retired;
        list->retired = image->retired_next;
        free(image->name);
        free(image);
    }
}

static rzcrash_image_list shared_list;
static pthread_once_t shared_once = PTHREAD_ONCE_INIT;

static void make_shared_list(void) {
    rzcrash_image_list_init(&shared_list, rzcrash_task_self());
    rzcrash_image_list_refresh(&shared_list);
}

rzcrash_image_list *rzcrash_shared_image_list(void) {
    pthread_once(&shared_once, make_shared_list);
    return &shared_list;
}
