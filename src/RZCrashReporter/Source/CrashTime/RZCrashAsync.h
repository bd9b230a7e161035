/*
 * The small pieces that crash-time code is built from: status codes, byte
 * order conversion, memory reads that never fault, string and memory helpers,
 * the calling thread's id and the buffered output file of the crash log.
 *
 * Crash time: everything here is async-signal-safe (stack memory, the caller's
 * buffers, raw system calls; no allocation, no locks) EXCEPT the functions in
 * the "set-up time" block at the end, which allocate and may only run while
 * the process is healthy.
 *
 * Memory reads: the crash reporter only ever reads its own process. A task is
 * a small record that says where bytes come from: the own process, read
 * through the kernel (process_vm_readv, with mincore to tell unmapped from
 * protected pages, and a pipe as fallback where process_vm_readv is refused),
 * or a fixed byte range (Mach-O fixtures, fuzz inputs), where every read
 * outside the range fails instead of touching neighbouring memory. The own
 * process is named to the kernel by the calling thread's id: the process's
 * id names its first thread, and once that one has exited (a main thread
 * gone through exit() while a crash is written) its memory is gone to the
 * kernel.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes -------------------------------------------------------- */

typedef enum {
    RZCRASH_STATUS_OK = 0,
    RZCRASH_STATUS_UNKNOWN = 1,
    RZCRASH_STATUS_OUTPUT = 2,
    RZCRASH_STATUS_NO_MEMORY = 3,
    RZCRASH_STATUS_NOT_SUPPORTED = 4,
    RZCRASH_STATUS_INVALID_ARGUMENT = 5,
    RZCRASH_STATUS_INTERNAL = 6,
    RZCRASH_STATUS_ACCESS_DENIED = 7,
    RZCRASH_STATUS_NOT_FOUND = 8,
    RZCRASH_STATUS_INVALID_DATA = 9,
} rzcrash_status_value;

/* 0 is success, anything else a failure (see rzcrash_status_value). */
typedef uint32_t rzcrash_status;

/* Constant text of a status; "Unhandled error code" above 9. Crash-time safe. */
const char *rzcrash_status_message(rzcrash_status status);

/* ---- Byte order ------------------------------------------------------------ */

typedef struct rzcrash_byte_order {
    uint16_t (*swap16)(uint16_t);
    uint32_t (*swap32)(uint32_t);
    uint64_t (*swap64)(uint64_t);
} rzcrash_byte_order;

/* The two shared instances, compared by identity. */
extern const rzcrash_byte_order rzcrash_byte_order_host;
extern const rzcrash_byte_order rzcrash_byte_order_reversed;

/* ---- Tasks and memory reads ------------------------------------------------ */

/* Where a task's bytes come from. Plain value; see rzcrash_task_self and
 * rzcrash_task_init_bytes. */
typedef struct rzcrash_task {
    /* 0: the own process (whatever its pid is at the time of the read, so a
     * forked child reads itself). 1: only the bytes [region_base,
     * region_base + region_length) of the own address space. */
    uint32_t kind;
    uint64_t region_base;
    uint64_t region_length;
} rzcrash_task;

#define RZCRASH_TASK_SELF 0u
#define RZCRASH_TASK_BYTES 1u

/* The own process. Crash-time safe (returns a constant record). */
const rzcrash_task *rzcrash_task_self(void);

/* A task whose memory is exactly these bytes at their own address: task
 * addresses equal local addresses, and nothing outside the range is readable. */
void rzcrash_task_init_bytes(rzcrash_task *task, const void *bytes, uint64_t length);

/* Result codes of rzcrash_task_read_raw (stand-ins for the kernel's). */
#define RZCRASH_READ_SUCCESS 0
#define RZCRASH_READ_INVALID_ADDRESS 1   /* unmapped, or outside a byte task */
#define RZCRASH_READ_PROTECTION_FAILURE 2 /* mapped but not readable */
#define RZCRASH_READ_FAILURE 5           /* anything else */

/* Reads length bytes at address into destination; returns one of the
 * RZCRASH_READ_ codes. Never faults. Crash-time safe. */
int rzcrash_task_read_raw(const rzcrash_task *task, uint64_t address, void *destination, size_t length);

/* Guarded read of address + offset: 3 when the sum leaves 0 .. 2^64-1,
 * 7 for a protected page, 8 for an unmapped one, 1 otherwise. Crash-time safe. */
rzcrash_status rzcrash_task_read(const rzcrash_task *task, uint64_t address, int64_t offset, void *destination,
                                 size_t length);
rzcrash_status rzcrash_task_read_u8(const rzcrash_task *task, uint64_t address, int64_t offset, uint8_t *result);
rzcrash_status rzcrash_task_read_u16(const rzcrash_task *task, const rzcrash_byte_order *byte_order,
                                     uint64_t address, int64_t offset, uint16_t *result);
rzcrash_status rzcrash_task_read_u32(const rzcrash_task *task, const rzcrash_byte_order *byte_order,
                                     uint64_t address, int64_t offset, uint32_t *result);
rzcrash_status rzcrash_task_read_u64(const rzcrash_task *task, const rzcrash_byte_order *byte_order,
                                     uint64_t address, int64_t offset, uint64_t *result);

/* True and *result = base + offset when the sum stays in 0 .. 2^64-1; result
 * may be null. Crash-time safe. */
bool rzcrash_address_add_offset(uint64_t base, int64_t offset, uint64_t *result);

/* ---- Threads ---------------------------------------------------------------- */

/* A thread of the process: its kernel thread id (the numbers under
 * /proc/self/task). */
typedef int32_t rzcrash_thread_t;

/* The calling thread's kernel id (raw gettid). Crash-time safe. */
rzcrash_thread_t rzcrash_current_thread(void);

/* ---- Strings and memory (no library calls; crash-time safe) --------------- */

int rzcrash_strcmp(const char *a, const char *b);
int rzcrash_strncmp(const char *a, const char *b, size_t n);
void rzcrash_memcpy(void *destination, const void *source, size_t length);
void *rzcrash_memset(void *destination, int value, size_t length);
/* Length of a NUL-terminated string. */
size_t rzcrash_strlen(const char *s);

/* Writes the whole buffer: length, or -1 on failure. A write that makes no
 * progress (returns 0) counts as a failure instead of being retried forever;
 * EINTR is retried. A zero length returns 0 at once. Crash-time safe. */
ssize_t rzcrash_write_all(int descriptor, const void *data, size_t length);

/* Formats a signed decimal number into buffer (NUL-terminated, cut to
 * capacity); returns the number of characters written. Crash-time safe. */
size_t rzcrash_format_int(char *buffer, size_t capacity, int64_t value);

/* ---- Output file -------------------------------------------------------------- */

#define RZCRASH_OUTPUT_FILE_BUFFER_SIZE 256

/* The buffered file of the crash log; lives in its writer's stack frame. One
 * writer owns it; no locking. All operations crash-time safe. */
typedef struct rzcrash_output_file {
    int32_t descriptor;
    uint64_t limit;          /* 0: no limit */
    uint64_t total_bytes;    /* bytes accepted, counted while a limit is set */
    uint64_t position;       /* bytes accepted, always counted: where the next write goes */
    uint64_t buffered_bytes; /* bytes waiting in buffer */
    bool failed;             /* a write was refused or lost: the file is not whole */
    uint8_t buffer[RZCRASH_OUTPUT_FILE_BUFFER_SIZE];
} rzcrash_output_file;

void rzcrash_output_file_init(rzcrash_output_file *file, int descriptor, uint64_t limit);
/* False when the write would cross the limit (nothing accepted; the file stays
 * usable) or the descriptor refuses the bytes. */
bool rzcrash_output_file_write(rzcrash_output_file *file, const void *data, size_t length);
bool rzcrash_output_file_flush(rzcrash_output_file *file);
/* Flush, then close; a failed flush leaves the descriptor open. */
bool rzcrash_output_file_close(rzcrash_output_file *file);
/* Takes back every byte accepted since `position` (an earlier value of
 * file->position): what reached the disk is overwritten with zeros, so that
 * nothing stale follows what is written next, and the next write goes to
 * `position`. False when the descriptor cannot be repositioned. */
bool rzcrash_output_file_rewind(rzcrash_output_file *file, uint64_t position);

/* ---- Set-up time only (allocate; never at crash time) ----------------------- */

/* The host facts the log writer asks for by their traditional sysctl names,
 * answered from Linux sources: "kern.osrelease" (uname release),
 * "kern.osversion" (uname version), "kern.ostype" (uname sysname),
 * "hw.machine" (uname machine). Heap string (free it) or null with errno set
 * (ENOENT for a name that is not known here). */
char *rzcrash_sysctl_copy_string(const char *name);

/* Integer facts: "hw.cputype" and "hw.cpusubtype" (the Mach cpu numbers of
 * the running architecture), "hw.physicalcpu_max" (cores, from
 * /proc/cpuinfo), "hw.logicalcpu_max" (configured processors),
 * "sysctl.proc_native" (1). False and *result untouched otherwise. */
bool rzcrash_sysctl_read_int(const char *name, int32_t *result);

/* The running executable's path (readlink of /proc/self/exe), heap string or
 * null. */
char *rzcrash_copy_executable_path(void);

/* Count of leading bytes that are well-formed UTF-8 (a leading byte-order mark
 * counts); stops at a NUL, a malformed or a truncated sequence. */
size_t rzcrash_utf8_prefix_length(const uint8_t *bytes, size_t length);
size_t rzcrash_utf8_prefix_length_cstr(const char *string);

/* Mach cpu numbers, as the log's Processor message and the images carry them. */
#define RZCRASH_CPU_ARCH_ABI64 0x01000000
#define RZCRASH_CPU_TYPE_X86 7
#define RZCRASH_CPU_TYPE_X86_64 (RZCRASH_CPU_TYPE_X86 | RZCRASH_CPU_ARCH_ABI64)
#define RZCRASH_CPU_TYPE_ARM 12
#define RZCRASH_CPU_TYPE_ARM64 (RZCRASH_CPU_TYPE_ARM | RZCRASH_CPU_ARCH_ABI64)
#define RZCRASH_CPU_SUBTYPE_X86_ALL 3
#define RZCRASH_CPU_SUBTYPE_X86_64_ALL 3
#define RZCRASH_CPU_SUBTYPE_ARM64_ALL 0

#ifdef __cplusplus
}
#endif
