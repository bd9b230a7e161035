/*
 * The hold is a classic BPF program over the system call's number: exit_group
 * (also as the x32 ABI numbers it) becomes SECCOMP_RET_KILL_THREAD, which ends
 * the calling thread the way its own exit would; every other call passes.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashExitHold.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define RZCRASH_AUDIT_ARCH AUDIT_ARCH_X86_64
#define RZCRASH_X32_BIT 0x40000000u
#elif defined(__aarch64__)
#define RZCRASH_AUDIT_ARCH AUDIT_ARCH_AARCH64
#define RZCRASH_X32_BIT 0u
#endif

bool rzcrash_hold_process_exit(void) {
#if defined(RZCRASH_AUDIT_ARCH) && defined(SYS_seccomp)
    static const struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RZCRASH_AUDIT_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RZCRASH_X32_BIT | SYS_exit_group, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_THREAD),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const struct sock_fprog filter = {(unsigned short)(sizeof(program) / sizeof(program[0])),
                                      (struct sock_filter *)program};
    /* Unprivileged filters need it; the process is ending, it gains nothing. */
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
#else
    return false;
#endif
}
