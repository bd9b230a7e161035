/*
 * Names of signals and of their si_code values, per platform. The crash log
 * carries names, so the numbers of the platform that wrote it must be used:
 * on Linux SIGBUS is 7 and SIGUSR1 10, and SIGEMT and SIGINFO do not exist;
 * the Darwin table is kept for logs and tests that use Darwin numbering.
 *
 * Crash time: every function here is async-signal-safe (constant tables).
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum rzcrash_signal_platform {
    RZCRASH_SIGNAL_PLATFORM_DARWIN = 0,
    RZCRASH_SIGNAL_PLATFORM_LINUX = 1,
} rzcrash_signal_platform;

/* The platform this program runs on. */
rzcrash_signal_platform rzcrash_signal_host_platform(void);

/* Constant name ("SIGSEGV"), or null when the number has none. */
const char *rzcrash_signal_name_for_platform(rzcrash_signal_platform platform, int signo);
/* Constant name of a signal's code ("SEGV_MAPERR"), or null. On Linux the
 * codes that any signal may carry (SI_USER, SI_KERNEL, SI_QUEUE, SI_TIMER,
 * SI_MESGQ, SI_ASYNCIO, SI_SIGIO, SI_TKILL) are named too. */
const char *rzcrash_signal_code_name_for_platform(rzcrash_signal_platform platform, int signo, int code);

/* The same for the host platform. */
const char *rzcrash_signal_name(int signo);
const char *rzcrash_signal_code_name(int signo, int code);

/* Writes the name of a signal, or "#<number>" when it has none, into buffer
 * (NUL-terminated, cut to capacity; 13 bytes hold any int). Returns buffer. */
const char *rzcrash_signal_name_or_number(int signo, char *buffer, size_t capacity);
/* The same for a code: its name or "#<code>". */
const char *rzcrash_signal_code_name_or_number(int signo, int code, char *buffer, size_t capacity);

#ifdef __cplusplus
}
#endif
