/*
 * The hold is a classic BPF program over the system call's number: exit_group
 * (also as the x32 ABI numbers it) becomes SECCOMP_RET_KILL_THREAD, which ends
 * the calling thread the way its own exit would; every other call passes, and
 * so does an exit_group made past the hold on purpose (RZCRASH_EXIT_PASS):
 * that of an exit whose crash did not end the process within its deadline.
 * The deferred exit's own end passes the hold only when the hold stood
 * before it decided to end the process; a crash that takes hold after that
 * decision ends the deferred exit's thread instead, and the process by its
 * own signal.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashExitHold.h"

#include <errno.h>
#include <link.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashExitFreeze.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashThreads.h"

/* exit_group with this as its second argument (which the call ignores) is
 * an end made past the filters on purpose, and passes both; with the second,
 * it passes the deferred exit's filter only. */
#define RZCRASH_EXIT_PASS 0x525a4558u
#define RZCRASH_EXIT_PASS_DEFERRED 0x525a4544u

#if defined(__x86_64__)
#define RZCRASH_AUDIT_ARCH AUDIT_ARCH_X86_64
#define RZCRASH_X32_BIT 0x40000000u
#elif defined(__aarch64__)
#define RZCRASH_AUDIT_ARCH AUDIT_ARCH_AARCH64
#define RZCRASH_X32_BIT 0u
#endif

/* A crash placed the hold. */
static int g_held;
/* The status of the exit under way, once its guard noted it. */
static int g_exit_status;
static int g_exit_status_noted;

/* Gives the filter to every thread. A process allowed to (CAP_SYS_ADMIN)
 * needs no NoNewPrivs, and then leaves none to the programs it starts from
 * here on; any other needs it for the filter. */
static bool install_on_every_thread(const struct sock_fprog *filter) {
#if defined(SYS_seccomp)
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, filter) == 0) return true;
    if (errno != EACCES) return false;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, filter) == 0;
#else
    (void)filter;
    return false;
#endif
}

bool rzcrash_hold_process_exit(void) {
#if defined(RZCRASH_AUDIT_ARCH) && defined(SYS_seccomp)
    static const struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RZCRASH_AUDIT_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RZCRASH_X32_BIT | SYS_exit_group, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RZCRASH_EXIT_PASS, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_THREAD),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const struct sock_fprog filter = {(unsigned short)(sizeof(program) / sizeof(program[0])),
                                      (struct sock_filter *)program};
    if (!install_on_every_thread(&filter)) return false;
    __atomic_store_n(&g_held, 1, __ATOMIC_SEQ_CST);
    return true;
#else
    return false;
#endif
}

bool rzcrash_process_exit_held(void) { return __atomic_load_n(&g_held, __ATOMIC_SEQ_CST) != 0; }

void rzcrash_note_exit_status(int status) {
    __atomic_store_n(&g_exit_status, status, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_exit_status_noted, 1, __ATOMIC_SEQ_CST);
}

void rzcrash_exit_past_the_hold(void) {
    if (!__atomic_load_n(&g_exit_status_noted, __ATOMIC_SEQ_CST)) return;
    syscall(SYS_exit_group, (long)__atomic_load_n(&g_exit_status, __ATOMIC_SEQ_CST), (long)RZCRASH_EXIT_PASS);
}

/* The si_code of a signal a seccomp filter raised. */
#ifndef SYS_SECCOMP
#define SYS_SECCOMP 1
#endif

static int g_armed;
static int g_handlers_running;
/* When the crash handler entered last (CLOCK_MONOTONIC, ns); 0: never. */
static int64_t g_last_entry;
/* The same, stored once that handler is counted as running. */
static int64_t g_last_counted_entry;
static volatile unsigned char *g_entry_mark;
static volatile unsigned char *g_entry_gate;
static volatile int64_t *g_exit_end_stamp;
static volatile unsigned char *g_exit_wait_mark;

static int64_t monotonic_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

/* Under AddressSanitizer the leak check runs after the exit guard, in a task
 * it clones: under the filter that task's own end would trap and kill it.
 * Such builds end as they always did (their signal tests run in Release). */
#if defined(__SANITIZE_ADDRESS__)
#define RZCRASH_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RZCRASH_LEAK_CHECK_AT_EXIT 1
#endif
#endif

#if defined(RZCRASH_AUDIT_ARCH) && defined(SYS_seccomp) && !defined(RZCRASH_LEAK_CHECK_AT_EXIT) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define RZCRASH_DEFERRED_EXIT 1
#endif

#ifdef RZCRASH_DEFERRED_EXIT
/* The exit waits for a crash it has seen. */
static void pause_for(long nanoseconds) {
    volatile unsigned char *mark = __atomic_load_n(&g_exit_wait_mark, __ATOMIC_RELAXED);
    if (mark != NULL) *mark = 1;
    struct timespec pause = {0, nanoseconds};
    nanosleep(&pause, NULL);
}
#endif

/* Where the C library's code lies (the executable part of the object that
 * holds _exit): every exit() and _exit() of this process ends there. A
 * program started from here is laid out anew, so its own end is no longer
 * the deferred exit's. Found when the reporter arms, never at exit. */
static uint64_t g_exit_code_start;
static uint64_t g_exit_code_end = UINT64_MAX;

static int find_exit_code(struct dl_phdr_info *info, size_t size, void *unused) {
    (void)size;
    (void)unused;
    const uintptr_t exit_address = (uintptr_t)&_exit;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
        if (segment->p_type != PT_LOAD || !(segment->p_flags & PF_X)) continue;
        const uintptr_t start = info->dlpi_addr + segment->p_vaddr;
        if (exit_address < start || exit_address - start >= segment->p_memsz) continue;
        g_exit_code_start = start;
        g_exit_code_end = start + segment->p_memsz;
        return 1;
    }
    return 0;
}

void rzcrash_defer_exit_arm(void) {
    static int prepared;
    if (__atomic_exchange_n(&prepared, 1, __ATOMIC_SEQ_CST)) return;
    dl_iterate_phdr(find_exit_code, NULL);
#ifdef RZCRASH_DEFERRED_EXIT
    /* Without its handler the freeze signal would end the process. */
    if (!rzcrash_exit_freeze_prepare()) return;
#endif
    __atomic_store_n(&g_armed, 1, __ATOMIC_SEQ_CST);
}

void rzcrash_set_crash_entry_mark(volatile unsigned char *mark, volatile unsigned char *gate) {
    __atomic_store_n(&g_entry_gate, gate, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_entry_mark, mark, __ATOMIC_SEQ_CST);
}

void rzcrash_set_exit_end_stamp(volatile int64_t *stamp) {
    __atomic_store_n(&g_exit_end_stamp, stamp, __ATOMIC_SEQ_CST);
}

void rzcrash_set_exit_wait_mark(volatile unsigned char *mark) {
    __atomic_store_n(&g_exit_wait_mark, mark, __ATOMIC_SEQ_CST);
}

bool rzcrash_crash_deadline_passed(void) {
    const int64_t entered = __atomic_load_n(&g_last_entry, __ATOMIC_SEQ_CST);
    return entered != 0 && monotonic_now() - entered >= (int64_t)RZCRASH_CRASH_DEADLINE_MS * 1000000;
}

void rzcrash_crash_handler_entered(void) {
    /* The time first: whoever sees the count raised sees this entry's time
     * (or a later one), never only that of a handler long gone. */
    const int64_t now = monotonic_now();
    __atomic_store_n(&g_last_entry, now, __ATOMIC_SEQ_CST);
    __atomic_fetch_add(&g_handlers_running, 1, __ATOMIC_SEQ_CST);
    /* And after the count: whoever sees this entry here sees it counted. */
    __atomic_store_n(&g_last_counted_entry, now, __ATOMIC_SEQ_CST);
    volatile unsigned char *mark = __atomic_load_n(&g_entry_mark, __ATOMIC_RELAXED);
    if (mark != NULL) *mark = 1;
    volatile unsigned char *gate = __atomic_load_n(&g_entry_gate, __ATOMIC_RELAXED);
    /* Held asleep, not spinning: on a busy machine a thread spinning here
     * (on sched_yield() or not) could keep its processor for seconds, away
     * from the very thread that opens the gate. */
    if (gate != NULL)
        while (*gate == 0) {
            struct timespec pause = {0, 100000};
            nanosleep(&pause, NULL);
        }
}

void rzcrash_crash_handler_left(void) { __atomic_fetch_sub(&g_handlers_running, 1, __ATOMIC_SEQ_CST); }

#ifdef RZCRASH_DEFERRED_EXIT
/* ---- Faults on their way ------------------------------------------------------------
 *
 * From a fault to its handler's first instruction the kernel may take a
 * while on a busy machine (the faulting thread waits for a processor with
 * its signal queued, or with its handler's frame set up), and the exit must
 * not end the process meanwhile. The exit stops every other thread first
 * (RZCrashExitFreeze.h): then no fault can begin any more, and each look
 * shows what is still on its way. */

/* A crash handler runs and has not had its time. */
static bool crash_handler_runs(void) {
    return __atomic_load_n(&g_handlers_running, __ATOMIC_SEQ_CST) > 0 && !rzcrash_crash_deadline_passed();
}

/* Returns once every other thread is stopped (or cannot be: it blocks every
 * signal, or has not answered within RZCRASH_SUSPEND_PATIENT_TIMEOUT_MS, as
 * a thread stuck in the kernel may not) and no crash handler runs or is on
 * its way. A crash handler is waited for up to the crash's deadline from its
 * entry; a thread on its way into a handler, up to the same deadline from
 * when it was first seen. A fault signal seen queued is on its way until a
 * crash handler has begun since: taken off the queue, it shows nowhere until
 * its handler's frame is set up. It is waited for up to the same deadline
 * too (one that a thread blocks for ever, or another handler takes, is no
 * crash of ours). */
static void wait_for_crashes_on_their_way(void) {
    const int64_t deadline = (int64_t)RZCRASH_CRASH_DEADLINE_MS * 1000000;
    const int64_t began = monotonic_now();
    int64_t queued_since = 0, on_its_way_since = 0;
    for (;;) {
        /* The handlers are looked at after the threads too: one that began
         * while the threads were read is seen, so that little but the end
         * itself follows the last look. */
        rzcrash_exit_look look = {0};
        if (!crash_handler_runs()) rzcrash_exit_freeze_look(&look);
        /* Before the count: a handler whose entry this shows is counted in
         * the look at the count that follows. Read after it, the entry of a
         * handler not yet counted would let a fault seen queued go as handled
         * while its handler has only begun. */
        const int64_t entered = __atomic_load_n(&g_last_counted_entry, __ATOMIC_SEQ_CST);
        if (crash_handler_runs()) {
            pause_for(1000000);
            continue;
        }
        const int64_t now = monotonic_now();
        if (look.fault_queued && (queued_since == 0 || entered >= queued_since)) queued_since = now;
        if (queued_since != 0 && entered < queued_since && now - queued_since < deadline) {
            pause_for(100000);
            continue;
        }
        if (!look.on_its_way) on_its_way_since = 0;
        else if (on_its_way_since == 0) on_its_way_since = now;
        if (look.on_its_way && now - on_its_way_since < deadline) {
            pause_for(100000);
            continue;
        }
        const int64_t answer_time = (int64_t)RZCRASH_SUSPEND_PATIENT_TIMEOUT_MS * 1000000 - (now - began);
        if (look.unanswered > 0 && answer_time > 0) {
            rzcrash_exit_freeze_wait(look.answers, answer_time < 1000000 ? answer_time : 1000000);
            continue;
        }
        return;
    }
}

static struct sigaction g_previous_sigsys;

static void deferred_exit(int signo, siginfo_t *info, void *uap) {
    if (info->si_code == SYS_SECCOMP && info->si_syscall == SYS_exit_group) {
        ucontext_t *context = (ucontext_t *)uap;
#if defined(__x86_64__)
        long status = (long)context->uc_mcontext.gregs[REG_RDI];
#else
        long status = (long)context->uc_mcontext.regs[0];
#endif
        /* Another thread's exit stops this one and ends the process. */
        if (!rzcrash_exit_freeze_begin()) rzcrash_exit_freeze_park();
        /* A crash being handled, or on its way, ends the process itself,
         * with its log; one whose handler never came back within its time
         * does not. */
        wait_for_crashes_on_their_way();
        volatile int64_t *stamp = __atomic_load_n(&g_exit_end_stamp, __ATOMIC_SEQ_CST);
        if (stamp != NULL) *stamp = monotonic_now();
        /* A crash that takes hold between the last look and the end (this
         * thread may wait for a processor right here) ends this thread only. */
        const long pass = rzcrash_process_exit_held() ? RZCRASH_EXIT_PASS : RZCRASH_EXIT_PASS_DEFERRED;
        syscall(SYS_exit_group, status, pass);
    }
    /* Not ours: whoever handled SIGSYS before. */
    if ((g_previous_sigsys.sa_flags & SA_SIGINFO) && g_previous_sigsys.sa_sigaction != NULL) {
        g_previous_sigsys.sa_sigaction(signo, info, uap);
    } else if (g_previous_sigsys.sa_handler != SIG_DFL && g_previous_sigsys.sa_handler != SIG_IGN) {
        g_previous_sigsys.sa_handler(signo);
    } else {
        signal(signo, SIG_DFL);
        raise(signo);
    }
}
#endif

bool rzcrash_defer_exit_to_crashes(void) {
#ifdef RZCRASH_DEFERRED_EXIT
    if (!__atomic_load_n(&g_armed, __ATOMIC_SEQ_CST)) return false;
    /* The kernel kills a thread that blocks the trap's signal: the exiting
     * thread (the caller) takes it. */
    sigset_t trap;
    sigemptyset(&trap);
    sigaddset(&trap, SIGSYS);
    pthread_sigmask(SIG_UNBLOCK, &trap, NULL);
    /* Once: a second exit() must not take our own action for the previous one. */
    static int deferred;
    if (__atomic_exchange_n(&deferred, 1, __ATOMIC_SEQ_CST)) return true;
    /* exit_group traps when made from the C library's code (where exit()
     * and _exit() end) and not past the filters on purpose. The address is
     * compared as two 32-bit words, high first. */
    const uint32_t start_high = (uint32_t)(g_exit_code_start >> 32), start_low = (uint32_t)g_exit_code_start;
    const uint32_t end_high = (uint32_t)(g_exit_code_end >> 32), end_low = (uint32_t)g_exit_code_end;
    const uint32_t ip_low = offsetof(struct seccomp_data, instruction_pointer);
    const uint32_t ip_high = ip_low + 4;
    const struct sock_filter program[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RZCRASH_AUDIT_ARCH, 1, 0),
        /* 2 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 3 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 1, 0),
        /* 5 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 6 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
        /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RZCRASH_EXIT_PASS, 1, 0),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RZCRASH_EXIT_PASS_DEFERRED, 0, 1),
        /* 9 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 10: at or past the start? */
        /* 10 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ip_high),
        /* 11 */ BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, start_high, 3, 0),
        /* 12 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, start_high, 0, 7),
        /* 13 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ip_low),
        /* 14 */ BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, start_low, 0, 5),
        /* 15: before the end? */
        /* 15 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ip_high),
        /* 16 */ BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, end_high, 0, 4),
        /* 17 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, end_high, 0, 2),
        /* 18 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ip_low),
        /* 19 */ BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, end_low, 0, 1),
        /* 20 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 21 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    const struct sock_fprog filter = {(unsigned short)(sizeof(program) / sizeof(program[0])),
                                      (struct sock_filter *)program};
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = deferred_exit;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, &g_previous_sigsys) != 0) return false;
    if (!install_on_every_thread(&filter)) {
        int saved = errno;
        sigaction(SIGSYS, &g_previous_sigsys, NULL);
        errno = saved;
        return false;
    }
    return true;
#else
    return false;
#endif
}
