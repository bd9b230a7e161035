/*
 * The freeze is a handshake through static memory, like the crash's own stop
 * of the threads: the exit fills one slot per thread before it sends the
 * signal, the thread's handler marks its slot answered, counts the answer and
 * wakes the exit, then waits on a futex nobody wakes. The slots belong to the
 * process that began the freeze (its id is kept): a process forked meanwhile
 * finds them foreign and begins afresh.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashExitFreeze.h"

#include <errno.h>
#include <linux/futex.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"
#include "platform/base/ThreadStopSignal.h"

enum { SLOT_NOT_ASKED = 0, SLOT_ASKED = 1, SLOT_ANSWERED = 2, SLOT_GONE = 3 };

typedef struct freeze_slot {
    int32_t tid;
    uint32_t state;
} freeze_slot;

static struct {
    int32_t owner;    /* the process whose exit freezes it; 0: none */
    uint32_t answers; /* futex word: answers so far */
    uint32_t slot_count;
    freeze_slot slots[RZCRASH_EXIT_FREEZE_MAX_THREADS];
} freeze;

/* Never woken: frozen threads wait on it. */
static uint32_t never;

static const uint64_t kFaultSignals = (1ull << (SIGABRT - 1)) | (1ull << (SIGBUS - 1)) | (1ull << (SIGFPE - 1)) |
                                      (1ull << (SIGILL - 1)) | (1ull << (SIGSEGV - 1)) | (1ull << (SIGTRAP - 1));

static long futex(uint32_t *word, int op, uint32_t value, const struct timespec *timeout) {
    return syscall(SYS_futex, word, op, value, timeout, NULL, 0);
}

static freeze_slot *find_slot(int32_t tid) {
    const uint32_t count = __atomic_load_n(&freeze.slot_count, __ATOMIC_ACQUIRE);
    for (uint32_t i = 0; i < count && i < RZCRASH_EXIT_FREEZE_MAX_THREADS; i++)
        if (__atomic_load_n(&freeze.slots[i].tid, __ATOMIC_ACQUIRE) == tid) return &freeze.slots[i];
    return NULL;
}

/* Marks the calling thread's slot answered, once. */
static void answer(void) {
    freeze_slot *slot = find_slot((int32_t)syscall(SYS_gettid));
    uint32_t asked = SLOT_ASKED;
    if (slot == NULL ||
        !__atomic_compare_exchange_n(&slot->state, &asked, SLOT_ANSWERED, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return;
    __atomic_add_fetch(&freeze.answers, 1, __ATOMIC_ACQ_REL);
    futex(&freeze.answers, FUTEX_WAKE_PRIVATE, INT32_MAX, NULL);
}

void rzcrash_exit_freeze_park(void) {
    answer();
    /* The crash's stop signal still comes in here, and returns here. */
    for (;;) futex(&never, FUTEX_WAIT_PRIVATE, 0, NULL);
}

static void freeze_handler(int signo, siginfo_t *info, void *uap) {
    (void)signo;
    (void)uap;
    /* Only the exit's own tgkill, in the process that began the freeze. */
    const pid_t pid = getpid();
    if (info->si_code != SI_TKILL || info->si_pid != pid || __atomic_load_n(&freeze.owner, __ATOMIC_ACQUIRE) != pid)
        return;
    rzcrash_exit_freeze_park();
}

bool rzcrash_exit_freeze_prepare(void) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = freeze_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    /* The crash's stop signal stays open: a crash during the freeze stops
     * frozen threads as any other. */
    sigemptyset(&action.sa_mask);
    return sigaction(platform_thread_exit_freeze_signal(), &action, NULL) == 0;
}

bool rzcrash_exit_freeze_begin(void) {
    const int32_t pid = (int32_t)getpid();
    int32_t owner = __atomic_load_n(&freeze.owner, __ATOMIC_ACQUIRE);
    do {
        if (owner == pid) return false;
    } while (!__atomic_compare_exchange_n(&freeze.owner, &owner, pid, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    __atomic_store_n(&freeze.slot_count, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&freeze.answers, 0, __ATOMIC_RELEASE);
    return true;
}

/* Asks the thread to freeze: its slot first, so that the answer finds it. */
static freeze_slot *ask(pid_t pid, int32_t tid) {
    const int signo = platform_thread_exit_freeze_signal();
    freeze_slot *slot = find_slot(tid);
    if (slot == NULL) {
        const uint32_t count = __atomic_load_n(&freeze.slot_count, __ATOMIC_ACQUIRE);
        if (count >= RZCRASH_EXIT_FREEZE_MAX_THREADS) {
            syscall(SYS_tgkill, pid, tid, signo);
            return NULL;
        }
        slot = &freeze.slots[count];
        __atomic_store_n(&slot->state, SLOT_NOT_ASKED, __ATOMIC_RELEASE);
        __atomic_store_n(&slot->tid, tid, __ATOMIC_RELEASE);
        __atomic_store_n(&freeze.slot_count, count + 1, __ATOMIC_RELEASE);
    }
    if (__atomic_load_n(&slot->state, __ATOMIC_ACQUIRE) != SLOT_NOT_ASKED) return slot;
    __atomic_store_n(&slot->state, SLOT_ASKED, __ATOMIC_RELEASE);
    if (syscall(SYS_tgkill, pid, tid, signo) != 0) {
        /* A full signal queue is asked again at the next look; any other
         * failure is a thread that ended meanwhile. */
        const uint32_t state = errno == EAGAIN ? SLOT_NOT_ASKED : SLOT_GONE;
        uint32_t asked = SLOT_ASKED;
        __atomic_compare_exchange_n(&slot->state, &asked, state, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    return slot;
}

void rzcrash_exit_freeze_look(rzcrash_exit_look *look) {
    memset(look, 0, sizeof *look);
    look->answers = __atomic_load_n(&freeze.answers, __ATOMIC_ACQUIRE);
    rzcrash_thread_t threads[RZCRASH_EXIT_FREEZE_MAX_THREADS];
    size_t count = 0;
    if (rzcrash_task_threads(rzcrash_task_self(), threads, RZCRASH_EXIT_FREEZE_MAX_THREADS, &count) !=
        RZCRASH_STATUS_OK)
        return;
    if (count > RZCRASH_EXIT_FREEZE_MAX_THREADS) count = RZCRASH_EXIT_FREEZE_MAX_THREADS;
    const pid_t pid = getpid();
    const rzcrash_thread_t self = rzcrash_current_thread();
    const int freeze_signal = platform_thread_exit_freeze_signal();
    const int stop_signal = rzcrash_suspend_signal();
    for (size_t i = 0; i < count; i++) {
        if (threads[i] == self) continue;
        freeze_slot *slot = ask(pid, threads[i]);
        /* Read after the signal was sent: a thread seen not blocking it
         * answers, or runs a crash handler first, once it runs again. */
        rzcrash_thread_status status;
        if (!rzcrash_thread_read_status(threads[i], &status)) continue;
        if ((status.pending | status.shared_pending) & kFaultSignals) look->fault_queued = true;
        if (slot == NULL) continue;
        const uint32_t state = __atomic_load_n(&slot->state, __ATOMIC_ACQUIRE);
        if (state == SLOT_ANSWERED || state == SLOT_GONE || status.state == 'Z' || status.state == 'X') continue;
        if (state == SLOT_NOT_ASKED || !rzcrash_signal_in_mask(status.blocked, freeze_signal)) {
            look->unanswered++;
        } else if (rzcrash_signal_in_mask(status.blocked, stop_signal)) {
            /* It blocks the freeze and the stop signal alike, as a thread
             * that blocks every signal does: it cannot be stopped. */
        } else if (status.state == 'S') {
            /* Asleep in a handler that blocks the freeze: one that does not
             * return (a crash's callback that never does, say). */
        } else if (status.blocked & kFaultSignals) {
            /* A crash handler's frame (its action blocks the freeze, and the
             * fault's own signal while it runs) is set up: it runs or waits
             * for a processor (or is stopped by a debugger). */
            look->on_its_way = true;
        } else {
            /* In the freeze's own handler before its answer, or a thread that
             * blocks the freeze alone: waited for as one not yet answered. */
            look->unanswered++;
        }
    }
}

void rzcrash_exit_freeze_wait(uint32_t answers, int64_t timeout_ns) {
    if (timeout_ns <= 0) return;
    struct timespec timeout = {(time_t)(timeout_ns / 1000000000), (long)(timeout_ns % 1000000000)};
    futex(&freeze.answers, FUTEX_WAIT_PRIVATE, answers, &timeout);
}
