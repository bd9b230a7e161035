/*
 * Views of task memory. A view is the memory itself (the reporter reads only
 * its own process), so making one costs a readability probe instead of a copy:
 * one process_vm_readv of one byte per page tells how many leading pages can
 * be read, without faulting.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashTaskMemory.h"

#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

/* Pages probed by one system call. */
#define PROBE_BATCH 64

/* How many of the pages from page_start on are readable, stopping at the first
 * that is not. */
static uint64_t readable_pages(const rzcrash_task *task, uint64_t page_start, uint64_t pages) {
    /* Each remote entry is one byte at the start of a page, and the kernel stops at the first
       entry it can't read, so the byte count returned is a page count. For 130 pages the batches
       are 64, 64 and 2; if page 70 is unreadable, the second call returns 6 and the result is 70. */
    uint64_t done = 0;
    while (done < pages) {
        uint64_t batch = pages - done < PROBE_BATCH ? pages - done : PROBE_BATCH;
        struct iovec remote[PROBE_BATCH];
        uint8_t sink[PROBE_BATCH];
        for (uint64_t i = 0; i < batch; i++) {
            remote[i].iov_base = (void *)(uintptr_t)(page_start + (done + i) * RZCRASH_PAGE_SIZE);
            remote[i].iov_len = 1;
        }
        struct iovec local = {sink, (size_t)batch};
        ssize_t n = process_vm_readv(rzcrash_current_thread(), &local, 1, remote, (unsigned long)batch, 0);
        /* An interrupted call has not advanced done, so the same batch is simply probed again. */
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            /* Refused altogether (seccomp): probe page by page the slow way. */
            if (errno == ENOSYS || errno == EPERM) {
                /* This path keeps the same contract as the batch: the result counts the pages
                   before the first failure, including those of earlier batches. */
                for (uint64_t i = 0; i < batch; i++) {
                    uint8_t byte;
                    if (rzcrash_task_read_raw(task, page_start + (done + i) * RZCRASH_PAGE_SIZE, &byte, 1) !=
                        RZCRASH_READ_SUCCESS)
                        return done + i;
                }
                done += batch;
                continue;
            }
            /* Other errors, such as EFAULT, mean that not even the first page of this batch could
               be read, so only earlier batches count. */
            return done;
        }
        done += (uint64_t)n;
        /* A short count means the page after the last counted one failed; going on would count
           pages beyond a hole, and the view must be contiguous. */
        if ((uint64_t)n < batch) return done;
    }
    return done;
}

static void clear(rzcrash_task_memory *mobj) { rzcrash_memset(mobj, 0, sizeof(*mobj)); }

rzcrash_status rzcrash_task_memory_init(rzcrash_task_memory *mobj, const rzcrash_task *task, uint64_t task_address,
                                        uint64_t length, bool require_full) {
    /* Clearing first means that every failure below leaves a view of length 0, from which no byte
       can be read. */
    clear(mobj);
    if (length == 0) return RZCRASH_STATUS_NO_MEMORY;
    /* Refuses a range that wraps past the top of the address space; the end computations below
       rely on this. */
    if (task_address + length < task_address) return RZCRASH_STATUS_NO_MEMORY;

    /* A byte task is bounded by its region, so no kernel probe and no page rounding are needed:
       the mapped range is exactly the usable one. */
    if (task->kind == RZCRASH_TASK_BYTES) {
        uint64_t base = task->region_base;
        uint64_t end = base + task->region_length;
        if (task_address < base || task_address >= end) return RZCRASH_STATUS_NO_MEMORY;
        uint64_t available = end - task_address;
        if (available < length) {
            if (require_full) return RZCRASH_STATUS_NO_MEMORY;
            length = available;
        }
        mobj->mapped_base = task_address;
        mobj->mapped_length = length;
    } else {
        /* The probe works on whole pages. For address 0x1ff0 and length 0x20, page_start is
           0x1000, lead is 0xff0 and total is 0x2000, so two pages are probed. The cast to 64 bits
           comes before the complement; a 32-bit mask would clear the upper half of the address. */
        uint64_t page_start = task_address & ~(uint64_t)RZCRASH_PAGE_MASK;
        uint64_t lead = task_address - page_start;
        /* Keeps the rounding up on the next line from wrapping to a small total. */
        if (length > UINT64_MAX - lead - RZCRASH_PAGE_MASK) return RZCRASH_STATUS_NO_MEMORY;
        uint64_t total = (lead + length + RZCRASH_PAGE_MASK) & ~(uint64_t)RZCRASH_PAGE_MASK;
        uint64_t pages = total / RZCRASH_PAGE_SIZE;
        uint64_t readable = readable_pages(task, page_start, pages);
        if (readable == 0) return RZCRASH_STATUS_NO_MEMORY;
        if (readable < pages) {
            if (require_full) return RZCRASH_STATUS_NO_MEMORY;
            total = readable * RZCRASH_PAGE_SIZE;
        }
        mobj->mapped_base = page_start;
        mobj->mapped_length = total;
        /* Bites only after a cut. In the example above, with only the first page readable, total
           is 0x1000 and length becomes 0x10. At least one byte is left, since lead is smaller than
           a page. */
        if (length > total - lead) length = total - lead;
    }
    mobj->task = task;
    mobj->task_address = task_address;
    /* The view is the memory itself, so both addresses are equal and the slide below comes out as
       0. */
    mobj->local_address = task_address;
    mobj->length = length;
    mobj->slide = (int64_t)(task_address - mobj->local_address);
    return RZCRASH_STATUS_OK;
}

/* With the length back at 0, later reads through this view are refused instead of reaching memory
   that may be gone. */
void rzcrash_task_memory_free(rzcrash_task_memory *mobj) { clear(mobj); }

uint64_t rzcrash_task_memory_task_address(const rzcrash_task_memory *mobj) { return mobj->task_address; }

uint64_t rzcrash_task_memory_length(const rzcrash_task_memory *mobj) { return mobj->length; }

const rzcrash_task *rzcrash_task_memory_task(const rzcrash_task_memory *mobj) { return mobj->task; }

bool rzcrash_task_memory_verify(const rzcrash_task_memory *mobj, uint64_t local_pointer, int64_t offset,
                                uint64_t length) {
    uint64_t p;
    /* The offset is applied before the bounds are compared, so a pointer outside the view is
       accepted if the offset brings it back in. For a view of 0x10 bytes at 0x1000, 4 bytes at
       0x100c pass and 8 bytes there do not. */
    if (!rzcrash_address_add_offset(local_pointer, offset, &p)) return false;
    if (p < mobj->local_address) return false;
    if (p + length < p) return false;
    return p + length <= mobj->local_address + mobj->length;
}

const void *rzcrash_task_memory_remap(const rzcrash_task_memory *mobj, uint64_t task_address, int64_t offset,
                                      uint64_t length) {
    /* Unsigned arithmetic makes the subtraction right for a negative slide too. The addition of
       the offset at the end cannot wrap, because verify has already checked it. */
    uint64_t local = task_address - (uint64_t)mobj->slide;
    if (!rzcrash_task_memory_verify(mobj, local, offset, length)) return NULL;
    return (const void *)(uintptr_t)(local + (uint64_t)offset);
}

static rzcrash_status read_bytes(const rzcrash_task_memory *mobj, uint64_t task_address, int64_t offset,
                                 void *result, size_t length) {
    /* All fixed-width reads come through here. The copy allows any alignment, and on failure the
       caller's result is left unwritten. */
    const void *p = rzcrash_task_memory_remap(mobj, task_address, offset, length);
    if (p == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
    rzcrash_memcpy(result, p, length);
    return RZCRASH_STATUS_OK;
}

rzcrash_status rzcrash_task_memory_read_u8(const rzcrash_task_memory *mobj, uint64_t task_address, int64_t offset,
                                           uint8_t *result) {
    return read_bytes(mobj, task_address, offset, result, 1);
}

rzcrash_status rzcrash_task_memory_read_u16(const rzcrash_task_memory *mobj, const rzcrash_byte_order *byte_order,
                                            uint64_t task_address, int64_t offset, uint16_t *result) {
    rzcrash_status status = read_bytes(mobj, task_address, offset, result, 2);
    /* Swapped only after a successful read, because otherwise the result was never set by this
       call. The 32-bit and 64-bit reads below do the same. */
    if (status == RZCRASH_STATUS_OK) *result = byte_order->swap16(*result);
    return status;
}

rzcrash_status rzcrash_task_memory_read_u32(const rzcrash_task_memory *mobj, const rzcrash_byte_order *byte_order,
                                            uint64_t task_address, int64_t offset, uint32_t *result) {
    rzcrash_status status = read_bytes(mobj, task_address, offset, result, 4);
    if (status == RZCRASH_STATUS_OK) *result = byte_order->swap32(*result);
    return status;
}

rzcrash_status rzcrash_task_memory_read_u64(const rzcrash_task_memory *mobj, const rzcrash_byte_order *byte_order,
                                            uint64_t task_address, int64_t offset, uint64_t *result) {
    rzcrash_status status = read_bytes(mobj, task_address, offset, result, 8);
    if (status == RZCRASH_STATUS_OK) *result = byte_order->swap64(*result);
    return status;
}
