/*
 * Crash-time building blocks. Everything above the "set-up time" line runs in
 * signal handlers: only stack memory and raw system calls, no stdio, no malloc.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

/* ---- Status texts ----------------------------------------------------------- */

const char *rzcrash_status_message(rzcrash_status status) {
    switch (status) {
        case RZCRASH_STATUS_OK: return "No error";
        case RZCRASH_STATUS_UNKNOWN: return "Unknown error";
        case RZCRASH_STATUS_OUTPUT: return "Output file can not be opened (or written to)";
        case RZCRASH_STATUS_NO_MEMORY: return "No memory available";
        case RZCRASH_STATUS_NOT_SUPPORTED: return "Operation not supported";
        case RZCRASH_STATUS_INVALID_ARGUMENT: return "Invalid argument";
        case RZCRASH_STATUS_INTERNAL: return "Internal error";
        case RZCRASH_STATUS_ACCESS_DENIED: return "Access denied";
        case RZCRASH_STATUS_NOT_FOUND: return "Not found";
        case RZCRASH_STATUS_INVALID_DATA: return "The input data is in an unknown or invalid format.";
        /* A status is a plain uint32_t, so values outside the enum can arrive here. */
        default: return "Unhandled error code";
    }
}

/* ---- Byte order ----------------------------------------------------------------- */

static uint16_t same16(uint16_t v) { return v; }
static uint32_t same32(uint32_t v) { return v; }
static uint64_t same64(uint64_t v) { return v; }
static uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }
static uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
static uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }

/* Both tables have the same shape, so a reader calls through the pointer without asking which
   order it has. Reversed turns 0x1234 into 0x3412, and applying it twice gives the value back. */
const rzcrash_byte_order rzcrash_byte_order_host = {same16, same32, same64};
const rzcrash_byte_order rzcrash_byte_order_reversed = {swap16, swap32, swap64};

/* ---- Tasks ------------------------------------------------------------------------ */

static const rzcrash_task self_task = {RZCRASH_TASK_SELF, 0, 0};

const rzcrash_task *rzcrash_task_self(void) { return &self_task; }

/* Keeps only the address and length, so the bytes must stay alive and in place as long as the task
   is read. */
void rzcrash_task_init_bytes(rzcrash_task *task, const void *bytes, uint64_t length) {
    task->kind = RZCRASH_TASK_BYTES;
    task->region_base = (uint64_t)(uintptr_t)bytes;
    task->region_length = length;
}

/* Set once process_vm_readv has been refused (seccomp, old kernel); reads
 * then go through a pipe, which the kernel also fills without faulting. */
static int process_vm_readv_refused = 0;

#define PROBE_PAGE_SIZE 4096u

/* Why the page at address cannot be read: mincore answers ENOMEM for a range
 * that is not mapped at all; a mapped page that still cannot be read is
 * protected. */
static int classify_unreadable(uint64_t address) {
    /* One byte is enough for a query of one page. Its content is ignored; only the success or
       errno of mincore counts. */
    unsigned char vec = 0;
    /* mincore wants a page-aligned start: 0x12345 becomes 0x12000. */
    void *page = (void *)(uintptr_t)(address & ~(uint64_t)(PROBE_PAGE_SIZE - 1));
    if (mincore(page, PROBE_PAGE_SIZE, &vec) == 0) return RZCRASH_READ_PROTECTION_FAILURE;
    if (errno == ENOMEM) return RZCRASH_READ_INVALID_ADDRESS;
    return RZCRASH_READ_FAILURE;
}

/* Lets the kernel do the risky access: write fails with an error on unreadable memory where a
   direct load would raise a signal. The bytes are then read back from the pipe into destination,
   which may hold a leading part when the result is a failure. */
static int read_through_pipe(uint64_t address, uint8_t *destination, size_t length) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return RZCRASH_READ_FAILURE;
    int result = RZCRASH_READ_SUCCESS;
    size_t done = 0;
    while (done < length) {
        size_t chunk = length - done;
        /* One thread both fills and drains the pipe, so a chunk has to fit into it whole. The
           inner loop empties the pipe before the next write; without that, a long read could block
           on itself. */
        if (chunk > PROBE_PAGE_SIZE) chunk = PROBE_PAGE_SIZE;
        ssize_t written = write(fds[1], (const void *)(uintptr_t)(address + done), chunk);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            result = classify_unreadable(address + done);
            break;
        }
        size_t got = 0;
        while (got < (size_t)written) {
            ssize_t n = read(fds[0], destination + done + got, (size_t)written - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += (size_t)n;
        }
        if (got != (size_t)written) {
            result = RZCRASH_READ_FAILURE;
            break;
        }
        /* Advances by what was written, not by chunk, so a short write loses nothing. */
        done += got;
    }
    close(fds[0]);
    close(fds[1]);
    return result;
}

int rzcrash_task_read_raw(const rzcrash_task *task, uint64_t address, void *destination, size_t length) {
    if (length == 0) return RZCRASH_READ_SUCCESS;
    /* Refuses ranges that wrap: 0xFFFFFFFFFFFFFFF8 plus 16 gives 8, which is below the address. A
       range that ends exactly at 2^64 sums to 0 and is refused too. */
    if (address + length < address) return RZCRASH_READ_INVALID_ADDRESS;
    if (task->kind == RZCRASH_TASK_BYTES) {
        uint64_t base = task->region_base;
        /* Works with differences because region_base + region_length could overflow. With base
           1000 and length 100, reading 8 bytes at 1092 passes as 8 bytes remain, while 1093 leaves
           7 and fails. The order matters: address - base means something only after the first
           test. */
        if (address < base || address - base > task->region_length || length > task->region_length - (address - base))
            return RZCRASH_READ_INVALID_ADDRESS;
        rzcrash_memcpy(destination, (const void *)(uintptr_t)address, length);
        return RZCRASH_READ_SUCCESS;
    }
    /* Relaxed order is enough because the flag guards no other data. A thread that misses the
       change is refused by the kernel itself and stores the same 1. */
    if (!__atomic_load_n(&process_vm_readv_refused, __ATOMIC_RELAXED)) {
        uint8_t *out = (uint8_t *)destination;
        size_t done = 0;
        while (done < length) {
            struct iovec local = {out + done, length - done};
            /* Both ends move by done, so a short transfer resumes where it stopped and a later
               failure is classified at the first byte not yet copied. */
            struct iovec remote = {(void *)(uintptr_t)(address + done), length - done};
            ssize_t n = process_vm_readv(rzcrash_current_thread(), &local, 1, &remote, 1, 0);
            if (n > 0) {
                done += (size_t)n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
                __atomic_store_n(&process_vm_readv_refused, 1, __ATOMIC_RELAXED);
                /* The pipe carries on after the bytes already copied instead of starting over. */
                return read_through_pipe(address + done, out + done, length - done);
            }
            return classify_unreadable(address + done);
        }
        return RZCRASH_READ_SUCCESS;
    }
    return read_through_pipe(address, (uint8_t *)destination, length);
}

bool rzcrash_address_add_offset(uint64_t base, int64_t offset, uint64_t *result) {
    if (offset > 0) {
        /* ~offset equals 2^64 - 1 - offset, the largest base that still fits. For offset 16 that
           is 0xFFFFFFFFFFFFFFEF. */
        if (~(uint64_t)offset < base) return false;
    } else if (offset < 0) {
        /* Adding 1 before the negation keeps INT64_MIN in range: -(INT64_MIN + 1) + 1 is 2^63,
           whereas negating it directly would overflow. */
        uint64_t magnitude = (uint64_t)(-(offset + 1)) + 1;
        if (magnitude > base) return false;
    }
    /* The cast relies on unsigned wrap-around: base 100 with offset -4 adds 2^64 - 4 and gives 96. */
    if (result) *result = base + (uint64_t)offset;
    return true;
}

rzcrash_status rzcrash_task_read(const rzcrash_task *task, uint64_t address, int64_t offset, void *destination,
                                 size_t length) {
    uint64_t target;
    if (!rzcrash_address_add_offset(address, offset, &target)) return RZCRASH_STATUS_NO_MEMORY;
    switch (rzcrash_task_read_raw(task, target, destination, length)) {
        case RZCRASH_READ_SUCCESS: return RZCRASH_STATUS_OK;
        case RZCRASH_READ_PROTECTION_FAILURE: return RZCRASH_STATUS_ACCESS_DENIED;
        case RZCRASH_READ_INVALID_ADDRESS: return RZCRASH_STATUS_NOT_FOUND;
        default: return RZCRASH_STATUS_UNKNOWN;
    }
}

rzcrash_status rzcrash_task_read_u8(const rzcrash_task *task, uint64_t address, int64_t offset, uint8_t *result) {
    return rzcrash_task_read(task, address, offset, result, 1);
}

/* Reads the raw bytes straight into result and converts them in place, so address needs no
   alignment. The conversion is skipped on failure, when result may not have been filled; callers
   must check the status before using it. The wider readers work the same way. */
rzcrash_status rzcrash_task_read_u16(const rzcrash_task *task, const rzcrash_byte_order *byte_order,
                                     uint64_t address, int64_t offset, uint16_t *result) {
    rzcrash_status status = rzcrash_task_read(task, address, offset, result, 2);
    if (status == RZCRASH_STATUS_OK) *result = byte_order->swap16(*result);
    return status;
}

rzcrash_status rzcrash_task_read_u32(const rzcrash_task *task, const rzcrash_byte_order *byte_order,
                                     uint64_t address, int64_t offset, uint32_t *result) {
    rzcrash_status status = rzcrash_task_read(task, address, offset, result, 4);
    if (status == RZCRASH_STATUS_OK) *result = byte_order->swap32(*result);
    return status;
}

rzcrash_status rzcrash_task_read_u64(const rzcrash_task *task, const rzcrash_byte_order *byte_order,
                                     uint64_t address, int64_t offset, uint64_t *result) {
    rzcrash_status status = rzcrash_task_read(task, address, offset, result, 8);
    if (status == RZCRASH_STATUS_OK) *result = byte_order->swap64(*result);
    return status;
}

/* ---- Threads ------------------------------------------------------------------------ */

rzcrash_thread_t rzcrash_current_thread(void) { return (rzcrash_thread_t)syscall(SYS_gettid); }

/* ---- Strings and memory ----------------------------------------------------------- */

int rzcrash_strcmp(const char *a, const char *b) {
    /* Unsigned bytes make the order independent of the sign of char: 0xC3 against 'z' gives 195 -
       122 = 73, not a negative number. */
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    /* Testing *p alone is enough, since a NUL in b differs from any other byte and ends the loop
       as well. */
    while (*p && *p == *q) {
        p++;
        q++;
    }
    return (int)*p - (int)*q;
}

int rzcrash_strncmp(const char *a, const char *b, size_t n) {
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    for (; n > 0; n--, p++, q++) {
        if (*p != *q) return (int)*p - (int)*q;
        /* Equal bytes that are NUL end both strings, so nothing behind the terminator is read even
           when n is larger. */
        if (*p == 0) return 0;
    }
    return 0;
}

/* Byte loops on purpose: the compiler must not turn them into library calls,
 * which may be resolved lazily (the loader locks) or instrumented. */
void rzcrash_memcpy(void *destination, const void *source, size_t length) {
    /* The volatile destination is what holds the compiler to single byte stores. The copy runs
       upwards, so destination must not start inside the source range. */
    volatile uint8_t *d = (volatile uint8_t *)destination;
    const uint8_t *s = (const uint8_t *)source;
    for (size_t i = 0; i < length; i++) d[i] = s[i];
}

void *rzcrash_memset(void *destination, int value, size_t length) {
    volatile uint8_t *d = (volatile uint8_t *)destination;
    /* Only the low eight bits of value are used: -1 fills with 0xFF. */
    for (size_t i = 0; i < length; i++) d[i] = (uint8_t)value;
    return destination;
}

size_t rzcrash_strlen(const char *s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

ssize_t rzcrash_write_all(int descriptor, const void *data, size_t length) {
    const uint8_t *p = (const uint8_t *)data;
    size_t remaining = length;
    while (remaining > 0) {
        /* write may take fewer bytes than offered: if 60 of 100 are accepted, the next round
           offers the other 40. After a failure the bytes already taken stay written. */
        ssize_t n = write(descriptor, p, remaining);
        if (n < 1) {
            /* A write that accepts nothing without an error would repeat
             * forever; only an interrupted call is tried again. */
            if (n < 0 && errno == EINTR) continue;
            return -1;
        }
        p += n;
        remaining -= (size_t)n;
    }
    return (ssize_t)length;
}

size_t rzcrash_format_int(char *buffer, size_t capacity, int64_t value) {
    if (capacity == 0) return 0;
    /* The largest magnitude, 2^63, has 19 digits. They are produced from the last to the first,
       hence the reversed copy below. */
    char digits[24];
    size_t count = 0;
    /* Same detour as in rzcrash_address_add_offset, so that INT64_MIN can be negated. */
    uint64_t magnitude = value < 0 ? (uint64_t)(-(value + 1)) + 1 : (uint64_t)value;
    /* Runs at least once, so that 0 gives the digit "0". */
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    size_t out = 0;
    /* out + 1 < capacity reserves the byte for the NUL. With capacity 4, -123 becomes "-12" and 3
       is returned: a cut number loses its last digits. */
    if (value < 0 && out + 1 < capacity) buffer[out++] = '-';
    while (count > 0 && out + 1 < capacity) buffer[out++] = digits[--count];
    buffer[out] = 0;
    return out;
}

/* ---- Output file ---------------------------------------------------------------------- */

void rzcrash_output_file_init(rzcrash_output_file *file, int descriptor, uint64_t limit) {
    file->descriptor = descriptor;
    file->limit = limit;
    file->total_bytes = 0;
    /* Rewind uses position as an absolute file offset, so the descriptor must stand at the start
       of the file here. */
    file->position = 0;
    file->buffered_bytes = 0;
    file->failed = false;
}

bool rzcrash_output_file_write(rzcrash_output_file *file, const void *data, size_t length) {
    /* The second comparison catches a sum that wraps past 2^64 and would look small. With limit
       100 and 90 bytes counted, 10 more pass and 11 are refused. */
    if (file->limit != 0 &&
        (file->total_bytes + length > file->limit || file->total_bytes + length < file->total_bytes)) {
        file->failed = true;
        return false;
    }
    /* Makes room first: with 250 bytes waiting, 10 more do not fit into 256, so the 250 go out and
       the 10 start an empty buffer. */
    if (file->buffered_bytes + length > sizeof(file->buffer)) {
        if (rzcrash_write_all(file->descriptor, file->buffer, file->buffered_bytes) < 0) {
            file->failed = true;
            return false;
        }
        file->buffered_bytes = 0;
    }
    /* Still too large for the now empty buffer: the data goes directly to the descriptor, behind
       the bytes just flushed, so the order is kept. */
    if (file->buffered_bytes + length > sizeof(file->buffer)) {
        if (rzcrash_write_all(file->descriptor, data, length) < 0) {
            file->failed = true;
            return false;
        }
    } else {
        /* The copy reads the caller's bytes, which may fault (a writer's
         * recovery point then takes the part back): only bytes that are in the
         * buffer count as accepted. */
        rzcrash_memcpy(file->buffer + file->buffered_bytes, data, length);
        file->buffered_bytes += length;
    }
    /* Counted last, so that a fault in the copy leaves position where it was and a rewind to it
       stays valid. */
    file->position += length;
    if (file->limit != 0) file->total_bytes += length;
    return true;
}

bool rzcrash_output_file_flush(rzcrash_output_file *file) {
    if (file->buffered_bytes == 0) return true;
    if (rzcrash_write_all(file->descriptor, file->buffer, file->buffered_bytes) < 0) return false;
    /* Cleared only once the whole buffer has been written. */
    file->buffered_bytes = 0;
    return true;
}

bool rzcrash_output_file_close(rzcrash_output_file *file) {
    if (!rzcrash_output_file_flush(file)) return false;
    return close(file->descriptor) == 0;
}

bool rzcrash_output_file_rewind(rzcrash_output_file *file, uint64_t position) {
    if (position > file->position) return false;
    uint64_t taken_back = file->position - position;
    /* File offset at which the first buffered byte will land. At position 700 with 200 bytes
       buffered it is 500: going back to 600 just drops 100 bytes from the buffer, while going back
       to 400 empties it, zeroes 400 to 499 and seeks to 400. */
    uint64_t on_disk = file->position - file->buffered_bytes;
    if (position >= on_disk) {
        /* Still in the buffer: nothing reached the disk. */
        file->buffered_bytes -= taken_back;
    } else {
        /* Static, so the zeros take no room on the stack of a signal handler. */
        static const uint8_t zeros[RZCRASH_OUTPUT_FILE_BUFFER_SIZE];
        file->buffered_bytes = 0;
        for (uint64_t at = position; at < on_disk;) {
            size_t chunk = on_disk - at < sizeof(zeros) ? (size_t)(on_disk - at) : sizeof(zeros);
            /* pwrite does not move the file offset, which is why the seek below is needed even
               after the zeros are written. */
            ssize_t n = pwrite(file->descriptor, zeros, chunk, (off_t)at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += (uint64_t)n;
        }
        if (lseek(file->descriptor, (off_t)position, SEEK_SET) != (off_t)position) return false;
    }
    file->position = position;
    /* position also counts bytes accepted while no limit was set, so more can be taken back than
       total_bytes holds; the clamp stops it from wrapping below 0. */
    if (file->limit != 0) file->total_bytes -= taken_back < file->total_bytes ? taken_back : file->total_bytes;
    return true;
}

/* ---- Set-up time ------------------------------------------------------------------------ */

char *rzcrash_sysctl_copy_string(const char *name) {
    struct utsname u;
    const char *value = NULL;
    if (uname(&u) != 0) return NULL;
    if (strcmp(name, "kern.osrelease") == 0) value = u.release;
    else if (strcmp(name, "kern.osversion") == 0) value = u.version;
    else if (strcmp(name, "kern.ostype") == 0) value = u.sysname;
    else if (strcmp(name, "hw.machine") == 0) value = u.machine;
    if (value == NULL) {
        errno = ENOENT;
        return NULL;
    }
    /* value points into u on this stack frame, so only a copy can outlive the return. */
    char *copy = strdup(value);
    if (copy == NULL) errno = ENOMEM;
    return copy;
}

/* Cores: distinct (physical id, core id) pairs of /proc/cpuinfo; machines
 * that do not report them (virtual ones often) count logical processors.
 * Counted once per process: reading the file asks every processor for its
 * clock, which on a busy (virtual) machine takes long. */
static int32_t count_physical_cores_once(void);
/* Threads that call during the first count wait for it and then see its result. A failed count is
   kept as well and not tried again. */
static pthread_once_t cores_once = PTHREAD_ONCE_INIT;
static int32_t cores_counted = -1;
static void count_cores(void) { cores_counted = count_physical_cores_once(); }
static int32_t count_physical_cores(void) {
    pthread_once(&cores_once, count_cores);
    return cores_counted;
}
static int32_t count_physical_cores_once(void) {
    FILE *f = fopen("/proc/cpuinfo", "re");
    if (f == NULL) return -1;
    enum { kMaxCores = 1024 };
    long pairs[kMaxCores][2];
    int count = 0;
    /* Stays -1 for core lines that come before any physical id, so those still form pairs. */
    long physical = -1;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        long value;
        /* A space in the format matches any run of white space, including the tab before the
           colon. The physical id is remembered because the core id follows on a later line. */
        if (sscanf(line, "physical id : %ld", &value) == 1) {
            physical = value;
        } else if (sscanf(line, "core id : %ld", &value) == 1) {
            bool seen = false;
            /* Hardware threads of one core repeat its pair and are counted once: two packages with
               cores 0 and 1 give four pairs, however many threads each core runs. Pairs beyond
               kMaxCores are dropped, so the count ends at 1024. */
            for (int i = 0; i < count; i++) seen = seen || (pairs[i][0] == physical && pairs[i][1] == value);
            if (!seen && count < kMaxCores) {
                pairs[count][0] = physical;
                pairs[count][1] = value;
                count++;
            }
        }
    }
    fclose(f);
    /* 0 when no core id was listed, which the caller treats like a failure. */
    return count;
}

bool rzcrash_sysctl_read_int(const char *name, int32_t *result) {
    /* long because sysconf returns one; it is narrowed only when stored, so that the failure tests
       see the full value. */
    long value;
    if (strcmp(name, "hw.cputype") == 0) {
#if defined(__x86_64__)
        value = RZCRASH_CPU_TYPE_X86_64;
#elif defined(__aarch64__)
        value = RZCRASH_CPU_TYPE_ARM64;
#elif defined(__i386__)
        value = RZCRASH_CPU_TYPE_X86;
#else
        return false;
#endif
    } else if (strcmp(name, "hw.cpusubtype") == 0) {
#if defined(__x86_64__)
        value = RZCRASH_CPU_SUBTYPE_X86_64_ALL;
#elif defined(__aarch64__)
        value = RZCRASH_CPU_SUBTYPE_ARM64_ALL;
#elif defined(__i386__)
        value = RZCRASH_CPU_SUBTYPE_X86_ALL;
#else
        return false;
#endif
    } else if (strcmp(name, "hw.logicalcpu_max") == 0) {
        value = sysconf(_SC_NPROCESSORS_CONF);
        if (value < 1) return false;
    } else if (strcmp(name, "hw.physicalcpu_max") == 0) {
        value = count_physical_cores();
        /* Reached with -1 (file not opened) or 0 (no core ids listed); the configured processors
           stand in for the cores. */
        if (value < 1) value = sysconf(_SC_NPROCESSORS_CONF);
        if (value < 1) return false;
    } else if (strcmp(name, "sysctl.proc_native") == 0) {
        value = 1;
    } else {
        errno = ENOENT;
        return false;
    }
    *result = (int32_t)value;
    return true;
}

char *rzcrash_copy_executable_path(void) {
    size_t capacity = 256;
    for (;;) {
        char *buffer = (char *)malloc(capacity);
        if (buffer == NULL) return NULL;
        ssize_t n = readlink("/proc/self/exe", buffer, capacity);
        if (n < 0) {
            free(buffer);
            return NULL;
        }
        /* readlink adds no NUL and cuts a long path silently, so a full buffer may hold only part
           of it. A path of 255 characters fits into 256 with its NUL; one of 256 is read again
           with 512. */
        if ((size_t)n < capacity) {
            buffer[n] = 0;
            return buffer;
        }
        free(buffer);
        capacity *= 2;
        /* The size doubles up to and including 1 MiB; beyond that the search gives up. */
        if (capacity > (1u << 20)) return NULL;
    }
}

size_t rzcrash_utf8_prefix_length(const uint8_t *bytes, size_t length) {
    size_t i = 0;
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    while (i < length) {
        uint8_t lead = bytes[i];
        if (lead == 0) break;
        if (lead < 0x80) {
            i++;
            continue;
        }
        size_t follow;
        /* The high bits of the lead byte tell how many bytes follow: 0xC3 & 0xE0 is 0xC0, so one.
           A stray continuation byte such as 0x80 matches none of the masks and ends the prefix. */
        if ((lead & 0xE0) == 0xC0) follow = 1;
        else if ((lead & 0xF0) == 0xE0) follow = 2;
        else if ((lead & 0xF8) == 0xF0) follow = 3;
        else break;
        /* i < length holds here, so the subtraction cannot wrap. For 61 C3 A9 E2 82 the result is
           3: E2 needs two more bytes and only one is left. */
        if (length - i - 1 < follow) break;
        bool ok = true;
        for (size_t k = 1; k <= follow; k++) {
            uint8_t c = bytes[i + k];
            if (c == 0 || (c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
        }
        if (!ok) break;
        /* Moves only past a complete sequence, so a cut at the returned length never splits a
           character. */
        i += follow + 1;
    }
    return i;
}

size_t rzcrash_utf8_prefix_length_cstr(const char *string) {
    return rzcrash_utf8_prefix_length((const uint8_t *)string, strlen(string));
}
