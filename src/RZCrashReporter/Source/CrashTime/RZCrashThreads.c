/*
 * Listing and stopping the process's threads without allocation or locks.
 *
 * A stop is a handshake through static memory: the suspender fills one slot
 * per thread, sends each its stop signal and waits on a futex for the answers;
 * each stopped thread copies its registers from its signal frame into its
 * slot, counts itself as answered and waits on another futex until the
 * suspender releases its generation. Generations make late answers harmless:
 * a signal that arrives after its suspension ended finds no requested slot
 * and returns at once.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashExitDeadline.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreadState.h"
#include "platform/base/ThreadStopSignal.h"

/* ---- Listing ---------------------------------------------------------------------------- */

struct rz_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

static bool parse_tid(const char *name, rzcrash_thread_t *tid) {
    int64_t value = 0;
    if (*name == 0) return false;
    for (; *name; name++) {
        if (*name < '0' || *name > '9') return false;
        value = value * 10 + (*name - '0');
        if (value > INT32_MAX) return false;
    }
    *tid = (rzcrash_thread_t)value;
    return true;
}

rzcrash_status rzcrash_task_threads(const rzcrash_task *task, rzcrash_thread_t *threads, size_t capacity,
                                    size_t *count) {
    *count = 0;
    if (task->kind != RZCRASH_TASK_SELF) return RZCRASH_STATUS_NOT_SUPPORTED;
    int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return RZCRASH_STATUS_UNKNOWN;
    /* 8-byte alignment for the records' 64-bit fields. */
    uint64_t buffer[128];
    rzcrash_status status = RZCRASH_STATUS_OK;
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            status = RZCRASH_STATUS_UNKNOWN;
            break;
        }
        if (n == 0) break;
        const char *p = (const char *)buffer;
        long offset = 0;
        while (offset < n) {
            const struct rz_dirent64 *entry = (const struct rz_dirent64 *)(p + offset);
            if (entry->d_reclen == 0) break;
            rzcrash_thread_t tid;
            if (parse_tid(entry->d_name, &tid)) {
                if (*count < capacity) threads[*count] = tid;
                (*count)++;
            }
            offset += entry->d_reclen;
        }
    }
    close(fd);
    return status;
}

/* ---- Stopping ------------------------------------------------------------------------------ */

enum { SLOT_EMPTY = 0, SLOT_REQUESTED = 1, SLOT_CAPTURING = 2, SLOT_CAPTURED = 3 };

typedef struct suspend_slot {
    int32_t tid;
    uint32_t state;
    /* Set by the suspender alone, when it stops waiting: only these threads
     * count as stopped for the rest of the suspension. */
    uint32_t usable;
    rzcrash_x86_64_registers registers;
} suspend_slot;

static struct {
    uint32_t active;     /* 1 while a suspension runs */
    uint32_t generation; /* number of the current (or last) suspension */
    uint32_t released;   /* futex word: the newest generation let go */
    uint32_t answered;   /* futex word: answers of the current suspension */
    uint32_t slot_count;
    uint32_t inflight;   /* handlers between their first look and their answer */
    int32_t held;        /* a thread that stays stopped after the release (0: none) */
    suspend_slot slots[RZCRASH_MAX_SUSPENDED_THREADS];
} session;

static int handler_installed;

int rzcrash_suspend_signal(void) { return platform_thread_stop_signal(); }

static long futex(uint32_t *word, int op, uint32_t value, const struct timespec *timeout) {
    return syscall(SYS_futex, word, op, value, timeout, NULL, 0);
}

static int32_t self_tid(void) { return (int32_t)syscall(SYS_gettid); }

/* The hexadecimal mask after `key` (a line's start, "\nSigBlk:") in a status text. */
static bool status_mask(const char *text, size_t length, const char *key, uint64_t *mask) {
    const size_t key_length = rzcrash_strlen(key);
    for (size_t i = 0; i + key_length <= length; i++) {
        if (rzcrash_strncmp(text + i, key, key_length) != 0) continue;
        const char *p = text + i + key_length;
        while (*p == ' ' || *p == '\t') p++;
        uint64_t value = 0;
        int digits = 0;
        for (;; p++, digits++) {
            int d = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10 : -1;
            if (d < 0) break;
            value = (value << 4) | (uint64_t)d;
        }
        if (digits == 0) return false;
        *mask = value;
        return true;
    }
    return false;
}

bool rzcrash_thread_read_status(rzcrash_thread_t thread, rzcrash_thread_status *status) {
    static const char prefix[] = "/proc/self/task/";
    static const char suffix[] = "/status";
    char path[sizeof prefix + 12 + sizeof suffix];
    size_t length = sizeof prefix - 1;
    rzcrash_memcpy(path, prefix, length);
    length += rzcrash_format_int(path + length, 12, thread);
    rzcrash_memcpy(path + length, suffix, sizeof suffix);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[4096];
    size_t used = 0;
    while (used < sizeof text - 1) {
        ssize_t n = read(fd, text + used, sizeof text - 1 - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += (size_t)n;
    }
    close(fd);
    text[used] = 0;
    /* The kernel writes the signal lines under the thread's signal lock:
     * what is queued and what is blocked belong to one moment. */
    if (!status_mask(text, used, "\nSigPnd:", &status->pending) ||
        !status_mask(text, used, "\nShdPnd:", &status->shared_pending) ||
        !status_mask(text, used, "\nSigBlk:", &status->blocked))
        return false;
    status->state = '?';
    static const char key[] = "\nState:";
    for (size_t i = 0; i + sizeof key - 1 <= used; i++) {
        if (rzcrash_strncmp(text + i, key, sizeof key - 1) != 0) continue;
        const char *p = text + i + sizeof key - 1;
        while (*p == ' ' || *p == '\t') p++;
        if (*p != 0) status->state = *p;
        break;
    }
    return true;
}

bool rzcrash_thread_blocks_suspend_signal(rzcrash_thread_t thread) {
    rzcrash_thread_status status;
    if (!rzcrash_thread_read_status(thread, &status)) return false;
    return rzcrash_signal_in_mask(status.blocked, rzcrash_suspend_signal());
}

static void stop_handler(int signo, siginfo_t *info, void *uap) {
    (void)signo;
    int saved_errno = errno;
    /* Only the suspender's own tgkill counts; anything else is not ours. */
    if (info->si_code != SI_TKILL || info->si_pid != getpid()) {
        errno = saved_errno;
        return;
    }
    /* Counted before looking, so that resume can wait for every handler that
     * might still claim a slot of its suspension. */
    __atomic_add_fetch(&session.inflight, 1, __ATOMIC_ACQ_REL);
    suspend_slot *slot = NULL;
    if (__atomic_load_n(&session.active, __ATOMIC_ACQUIRE)) {
        int32_t self = (int32_t)syscall(SYS_gettid);
        uint32_t count = __atomic_load_n(&session.slot_count, __ATOMIC_ACQUIRE);
        for (uint32_t i = 0; i < count && i < RZCRASH_MAX_SUSPENDED_THREADS; i++) {
            if (__atomic_load_n(&session.slots[i].tid, __ATOMIC_ACQUIRE) == self) {
                slot = &session.slots[i];
                break;
            }
        }
    }
    uint32_t expected = SLOT_REQUESTED;
    if (slot == NULL || !__atomic_compare_exchange_n(&slot->state, &expected, SLOT_CAPTURING, false,
                                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        __atomic_sub_fetch(&session.inflight, 1, __ATOMIC_ACQ_REL);
        errno = saved_errno;
        return;
    }
    uint32_t generation = __atomic_load_n(&session.generation, __ATOMIC_ACQUIRE);
    rzcrash_thread_state state;
    rzcrash_thread_state_from_mcontext(&state, &((ucontext_t *)uap)->uc_mcontext);
    rzcrash_memcpy(&slot->registers, &state.regs.x86_64, sizeof(slot->registers));
    __atomic_store_n(&slot->state, SLOT_CAPTURED, __ATOMIC_RELEASE);
    __atomic_add_fetch(&session.answered, 1, __ATOMIC_ACQ_REL);
    __atomic_sub_fetch(&session.inflight, 1, __ATOMIC_ACQ_REL);
    futex(&session.answered, FUTEX_WAKE_PRIVATE, INT32_MAX, NULL);

    for (;;) {
        uint32_t released = __atomic_load_n(&session.released, __ATOMIC_ACQUIRE);
        if ((int32_t)(released - generation) >= 0) break;
        futex(&session.released, FUTEX_WAIT_PRIVATE, released, NULL);
    }
    /* Held: the process ends while this thread waits here. A crash whose
     * handler never came back (see RZCRASH_CRASH_DEADLINE_MS) does not end it:
     * the exit this thread was on ends it then, past the hold. */
    while (__atomic_load_n(&session.held, __ATOMIC_ACQUIRE) == self_tid()) {
        if (rzcrash_crash_deadline_passed()) {
            rzcrash_exit_past_the_hold();
            break;
        }
        uint32_t never = 0;
        struct timespec pause = {0, 100000000};
        futex(&never, FUTEX_WAIT_PRIVATE, 0, &pause);
    }
    errno = saved_errno;
}

rzcrash_status rzcrash_threads_prepare(void) {
    if (__atomic_load_n(&handler_installed, __ATOMIC_ACQUIRE)) return RZCRASH_STATUS_OK;
    struct sigaction action;
    rzcrash_memset(&action, 0, sizeof(action));
    action.sa_sigaction = stop_handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(rzcrash_suspend_signal(), &action, NULL) != 0) return RZCRASH_STATUS_INTERNAL;
    __atomic_store_n(&handler_installed, 1, __ATOMIC_RELEASE);
    return RZCRASH_STATUS_OK;
}

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* Past the deadline: whether a thread that has not answered yet will, as soon
 * as it gets a processor. A busy machine can keep a runnable thread off every
 * processor for longer than the deadline, and its stack would be missing from
 * the log for no reason of its own. It is in the middle of its answer, or it
 * runs or waits to run (or waits for the disk) and the signal is not held back
 * by its mask (queued and unblocked, or taken already: the handler's first
 * lines). One asleep, stopped or gone, or that blocks the queued signal (for
 * good, as some libraries' threads do), is not waited for. */
static bool answer_on_its_way(const suspend_slot *slot) {
    uint32_t state = __atomic_load_n(&slot->state, __ATOMIC_ACQUIRE);
    if (state == SLOT_CAPTURING) return true;
    if (state != SLOT_REQUESTED) return false;
    rzcrash_thread_status status;
    if (!rzcrash_thread_read_status(slot->tid, &status)) return false;
    if (status.state != 'R' && status.state != 'D') return false;
    const int signo = rzcrash_suspend_signal();
    return !(rzcrash_signal_in_mask(status.pending, signo) && rzcrash_signal_in_mask(status.blocked, signo));
}

rzcrash_status rzcrash_threads_suspend(const rzcrash_thread_t *threads, size_t count, rzcrash_thread_t except) {
    return rzcrash_threads_suspend_patiently(threads, count, except, 0);
}

rzcrash_status rzcrash_threads_suspend_patiently(const rzcrash_thread_t *threads, size_t count,
                                                 rzcrash_thread_t except, rzcrash_thread_t patient) {
    uint32_t idle = 0;
    if (!__atomic_compare_exchange_n(&session.active, &idle, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return RZCRASH_STATUS_INTERNAL;
    if (rzcrash_threads_prepare() != RZCRASH_STATUS_OK) {
        __atomic_store_n(&session.active, 0, __ATOMIC_RELEASE);
        return RZCRASH_STATUS_INTERNAL;
    }
    __atomic_add_fetch(&session.generation, 1, __ATOMIC_ACQ_REL);
    __atomic_store_n(&session.answered, 0, __ATOMIC_RELEASE);
    uint32_t used = 0;
    for (size_t i = 0; i < count && used < RZCRASH_MAX_SUSPENDED_THREADS; i++) {
        if (threads[i] == except) continue;
        suspend_slot *slot = &session.slots[used++];
        rzcrash_memset(&slot->registers, 0, sizeof(slot->registers));
        __atomic_store_n(&slot->usable, 0, __ATOMIC_RELEASE);
        __atomic_store_n(&slot->state, SLOT_REQUESTED, __ATOMIC_RELEASE);
        __atomic_store_n(&slot->tid, threads[i], __ATOMIC_RELEASE);
    }
    __atomic_store_n(&session.slot_count, used, __ATOMIC_RELEASE);

    /* One deadline for all: threads that block the signal (for good, as
     * some libraries' threads do, or for a moment) cost it once, not each. */
    pid_t pid = getpid();
    uint32_t expected = 0;
    bool wait_for_patient = false;
    for (uint32_t i = 0; i < used; i++) {
        int32_t tid = session.slots[i].tid;
        if (syscall(SYS_tgkill, pid, tid, rzcrash_suspend_signal()) == 0) {
            expected++;
            if (tid == patient && !rzcrash_thread_blocks_suspend_signal(tid)) wait_for_patient = true;
        } else {
            /* Gone already (or not ours): nothing will answer for it. */
            __atomic_store_n(&session.slots[i].state, SLOT_EMPTY, __ATOMIC_RELEASE);
        }
    }

    int64_t start = now_ns();
    int64_t deadline = start + (int64_t)RZCRASH_SUSPEND_TIMEOUT_MS * 1000000;
    int64_t patient_deadline = start + (int64_t)RZCRASH_SUSPEND_PATIENT_TIMEOUT_MS * 1000000;
    for (;;) {
        uint32_t answered = __atomic_load_n(&session.answered, __ATOMIC_ACQUIRE);
        if (answered >= expected) break;
        int64_t now = now_ns();
        if (now >= deadline) {
            if (now >= patient_deadline) break;
            bool waiting = false;
            for (uint32_t i = 0; i < used && !waiting; i++) {
                const suspend_slot *slot = &session.slots[i];
                if (slot->tid == patient && wait_for_patient)
                    waiting = __atomic_load_n(&slot->state, __ATOMIC_ACQUIRE) != SLOT_CAPTURED;
                else
                    waiting = answer_on_its_way(slot);
            }
            if (!waiting) break;
        }
        int64_t until = now < deadline ? deadline : patient_deadline;
        int64_t left = until - now;
        /* Past the deadline the threads still waited for are looked at now and then. */
        if (now >= deadline && left > 10000000) left = 10000000;
        struct timespec timeout = {(time_t)(left / 1000000000), (long)(left % 1000000000)};
        futex(&session.answered, FUTEX_WAIT_PRIVATE, answered, &timeout);
    }

    /* The stopped set is fixed now. A signal delayed past the deadline would
     * otherwise stop its thread in the middle of the write, and the writer,
     * which measures every message before writing it, would see registers in
     * one pass and none in the other: a corrupt log. Late signals find their
     * slot closed; a thread caught half-way through its answer stays out. */
    for (uint32_t i = 0; i < used; i++) {
        uint32_t requested = SLOT_REQUESTED;
        __atomic_compare_exchange_n(&session.slots[i].state, &requested, SLOT_EMPTY, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE);
        if (__atomic_load_n(&session.slots[i].state, __ATOMIC_ACQUIRE) == SLOT_CAPTURED)
            __atomic_store_n(&session.slots[i].usable, 1, __ATOMIC_RELEASE);
    }
    return RZCRASH_STATUS_OK;
}

static const suspend_slot *captured_slot(rzcrash_thread_t thread) {
    if (!__atomic_load_n(&session.active, __ATOMIC_ACQUIRE)) return NULL;
    uint32_t count = __atomic_load_n(&session.slot_count, __ATOMIC_ACQUIRE);
    for (uint32_t i = 0; i < count; i++) {
        const suspend_slot *slot = &session.slots[i];
        if (slot->tid == thread && __atomic_load_n(&slot->usable, __ATOMIC_ACQUIRE)) return slot;
    }
    return NULL;
}

bool rzcrash_threads_is_suspended(rzcrash_thread_t thread) { return captured_slot(thread) != NULL; }

rzcrash_status rzcrash_thread_state_from_thread(rzcrash_thread_state *state, rzcrash_thread_t thread) {
    const suspend_slot *slot = captured_slot(thread);
    if (slot == NULL) return RZCRASH_STATUS_INTERNAL;
    rzcrash_thread_state_from_x86_64(state, &slot->registers);
    return RZCRASH_STATUS_OK;
}

void rzcrash_threads_resume(void) { rzcrash_threads_resume_holding(0); }

void rzcrash_threads_resume_holding(rzcrash_thread_t held) {
    if (!__atomic_load_n(&session.active, __ATOMIC_ACQUIRE)) return;
    /* Unanswered slots were closed when suspend stopped waiting. A handler
     * that claimed its slot just before finishes its answer before the slots
     * may be reused (bounded: a handler that never gets to run cannot hold
     * the crash up). */
    for (int spins = 0; __atomic_load_n(&session.inflight, __ATOMIC_ACQUIRE) != 0 && spins < 1000; spins++) {
        struct timespec pause = {0, 100000};
        nanosleep(&pause, NULL);
    }
    __atomic_store_n(&session.slot_count, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&session.held, held, __ATOMIC_RELEASE);
    __atomic_store_n(&session.released, __atomic_load_n(&session.generation, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
    futex(&session.released, FUTEX_WAKE_PRIVATE, INT32_MAX, NULL);
    __atomic_store_n(&session.active, 0, __ATOMIC_RELEASE);
}
