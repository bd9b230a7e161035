/*
 * The hold is a classic BPF program over the system call's number: exit_group
 * (also as the x32 ABI numbers it) becomes SECCOMP_RET_KILL_THREAD, which ends
 * the calling thread the way its own exit would; every other call passes, and
 * so does an exit_group made past the hold on purpose (RZCRASH_EXIT_PASS):
 * the deferred exit's, once no crash handler runs, and that of an exit whose
 * crash did not end the process within its deadline.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashExitHold.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

/* exit_group with this as its second argument (which the call ignores) is
 * an end made past the filters on purpose, and passes both. */
#define RZCRASH_EXIT_PASS 0x525a4558u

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
    /* Unprivileged filters need it; the process is ending, it gains nothing. */
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) != 0) return false;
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
static volatile unsigned char *g_entry_mark;
static volatile unsigned char *g_entry_gate;

void rzcrash_defer_exit_arm(void) { __atomic_store_n(&g_armed, 1, __ATOMIC_SEQ_CST); }

void rzcrash_set_crash_entry_mark(volatile unsigned char *mark, volatile unsigned char *gate) {
    __atomic_store_n(&g_entry_gate, gate, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_entry_mark, mark, __ATOMIC_SEQ_CST);
}

static int64_t monotonic_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

bool rzcrash_crash_deadline_passed(void) {
    const int64_t entered = __atomic_load_n(&g_last_entry, __ATOMIC_SEQ_CST);
    return entered != 0 && monotonic_now() - entered >= (int64_t)RZCRASH_CRASH_DEADLINE_MS * 1000000;
}

void rzcrash_crash_handler_entered(void) {
    /* The time first: whoever sees the count raised sees this entry's time
     * (or a later one), never only that of a handler long gone. */
    __atomic_store_n(&g_last_entry, monotonic_now(), __ATOMIC_SEQ_CST);
    __atomic_fetch_add(&g_handlers_running, 1, __ATOMIC_SEQ_CST);
    volatile unsigned char *mark = __atomic_load_n(&g_entry_mark, __ATOMIC_RELAXED);
    if (mark != NULL) *mark = 1;
    volatile unsigned char *gate = __atomic_load_n(&g_entry_gate, __ATOMIC_RELAXED);
    if (gate != NULL)
        while (*gate == 0) sched_yield();
}

void rzcrash_crash_handler_left(void) { __atomic_fetch_sub(&g_handlers_running, 1, __ATOMIC_SEQ_CST); }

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

#if defined(RZCRASH_AUDIT_ARCH) && defined(SYS_seccomp) && !defined(RZCRASH_LEAK_CHECK_AT_EXIT)
static struct sigaction g_previous_sigsys;

static void deferred_exit(int signo, siginfo_t *info, void *uap) {
#if defined(__x86_64__) || defined(__aarch64__)
    if (info->si_code == SYS_SECCOMP && info->si_syscall == SYS_exit_group) {
        ucontext_t *context = (ucontext_t *)uap;
#if defined(__x86_64__)
        long status = (long)context->uc_mcontext.gregs[REG_RDI];
#else
        long status = (long)context->uc_mcontext.regs[0];
#endif
        /* A crash being handled ends the process itself, with its log; one
         * whose handler never came back within its time does not. */
        while (__atomic_load_n(&g_handlers_running, __ATOMIC_SEQ_CST) > 0 && !rzcrash_crash_deadline_passed()) {
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, NULL);
        }
        syscall(SYS_exit_group, status, (long)RZCRASH_EXIT_PASS);
    }
#endif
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
#if defined(RZCRASH_AUDIT_ARCH) && defined(SYS_seccomp) && !defined(RZCRASH_LEAK_CHECK_AT_EXIT)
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
    static const struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RZCRASH_AUDIT_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RZCRASH_EXIT_PASS, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    const struct sock_fprog filter = {(unsigned short)(sizeof(program) / sizeof(program[0])),
                                      (struct sock_filter *)program};
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = deferred_exit;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, &g_previous_sigsys) != 0) return false;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) != 0) {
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
