/*
 * Signal and signal-code names per platform. Tables are searched from the top
 * and the first match wins (SIGIOT shares SIGABRT's number and is never
 * returned). The numbers are written out rather than taken from <signal.h>:
 * the Darwin table must stay Darwin's on any host.
 */
#include "RZCrashReporter/Source/CrashTime/RZCrashSignalNames.h"

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

/* Turns a signal number, and the si_code that came with it, into constant text for the crash log.
   The per-platform lookups pick one of the constant tables and scan it; the host versions are the
   same lookups with the platform fixed at compile time. The two _or_number functions sit on top:
   they copy the name found into the caller's buffer, or write the number there when the lookup
   gives null. Nothing here changes shared state, so the functions can be called in any order. */
typedef struct signal_name {
    int signo;
    const char *name;
} signal_name;

/* A code means something only together with its signal, so an entry is normally matched on both
   numbers. The generic Linux table leaves signo at 0 and is matched on the code alone. */
typedef struct signal_code_name {
    int signo;
    int code;
    const char *name;
} signal_code_name;

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static const signal_name darwin_signals[] = {
    {1, "SIGHUP"},     {2, "SIGINT"},   {3, "SIGQUIT"},   {4, "SIGILL"},    {5, "SIGTRAP"},  {6, "SIGABRT"},
    {6, "SIGIOT"},     {7, "SIGEMT"},   {8, "SIGFPE"},    {9, "SIGKILL"},   {10, "SIGBUS"},  {11, "SIGSEGV"},
    {12, "SIGSYS"},    {13, "SIGPIPE"}, {14, "SIGALRM"},  {15, "SIGTERM"},  {16, "SIGURG"},  {17, "SIGSTOP"},
    {18, "SIGTSTP"},   {19, "SIGCONT"}, {20, "SIGCHLD"},  {21, "SIGTTIN"},  {22, "SIGTTOU"}, {23, "SIGIO"},
    {24, "SIGXCPU"},   {25, "SIGXFSZ"}, {26, "SIGVTALRM"}, {27, "SIGPROF"}, {28, "SIGWINCH"}, {29, "SIGINFO"},
    {30, "SIGUSR1"},   {31, "SIGUSR2"},
};

/* Code numbers differ from Linux even where the names agree: code 1 of signal 8 is FPE_FLTDIV here
   and FPE_INTDIV in linux_codes. Signal 6 with code 0 has "#0" as its name, so the lookup returns
   that text instead of null. */
static const signal_code_name darwin_codes[] = {
    {4, 0, "ILL_NOOP"},    {4, 1, "ILL_ILLOPC"},  {4, 2, "ILL_ILLTRP"},  {4, 3, "ILL_PRVOPC"},
    {4, 4, "ILL_ILLOPN"},  {4, 5, "ILL_ILLADR"},  {4, 6, "ILL_PRVREG"},  {4, 7, "ILL_COPROC"},
    {4, 8, "ILL_BADSTK"},  {8, 0, "FPE_NOOP"},    {8, 1, "FPE_FLTDIV"},  {8, 2, "FPE_FLTOVF"},
    {8, 3, "FPE_FLTUND"},  {8, 4, "FPE_FLTRES"},  {8, 5, "FPE_FLTINV"},  {8, 6, "FPE_FLTSUB"},
    {8, 7, "FPE_INTDIV"},  {8, 8, "FPE_INTOVF"},  {11, 0, "SEGV_NOOP"},  {11, 1, "SEGV_MAPERR"},
    {11, 2, "SEGV_ACCERR"}, {10, 0, "BUS_NOOP"},  {10, 1, "BUS_ADRALN"}, {10, 2, "BUS_ADRERR"},
    {10, 3, "BUS_OBJERR"}, {5, 1, "TRAP_BRKPT"},  {5, 2, "TRAP_TRACE"},  {6, 0, "#0"},
};

/* Linux (x86-64 and the generic numbering) */
static const signal_name linux_signals[] = {
    {1, "SIGHUP"},     {2, "SIGINT"},    {3, "SIGQUIT"},   {4, "SIGILL"},    {5, "SIGTRAP"},   {6, "SIGABRT"},
    {6, "SIGIOT"},     {7, "SIGBUS"},    {8, "SIGFPE"},    {9, "SIGKILL"},   {10, "SIGUSR1"},  {11, "SIGSEGV"},
    {12, "SIGUSR2"},   {13, "SIGPIPE"},  {14, "SIGALRM"},  {15, "SIGTERM"},  {16, "SIGSTKFLT"}, {17, "SIGCHLD"},
    {18, "SIGCONT"},   {19, "SIGSTOP"},  {20, "SIGTSTP"},  {21, "SIGTTIN"},  {22, "SIGTTOU"},  {23, "SIGURG"},
    {24, "SIGXCPU"},   {25, "SIGXFSZ"},  {26, "SIGVTALRM"}, {27, "SIGPROF"}, {28, "SIGWINCH"}, {29, "SIGIO"},
    {29, "SIGPOLL"},   {30, "SIGPWR"},   {31, "SIGSYS"},
};

/* Holds codes above 0 only, since the lookup sends the rest to linux_generic_codes. Gaps, such as
   9 to 13 for signal 8, need no filler because entries are found by value, not by index. */
static const signal_code_name linux_codes[] = {
    {4, 1, "ILL_ILLOPC"},   {4, 2, "ILL_ILLOPN"},   {4, 3, "ILL_ILLADR"},   {4, 4, "ILL_ILLTRP"},
    {4, 5, "ILL_PRVOPC"},   {4, 6, "ILL_PRVREG"},   {4, 7, "ILL_COPROC"},   {4, 8, "ILL_BADSTK"},
    {4, 9, "ILL_BADIADDR"}, {8, 1, "FPE_INTDIV"},   {8, 2, "FPE_INTOVF"},   {8, 3, "FPE_FLTDIV"},
    {8, 4, "FPE_FLTOVF"},   {8, 5, "FPE_FLTUND"},   {8, 6, "FPE_FLTRES"},   {8, 7, "FPE_FLTINV"},
    {8, 8, "FPE_FLTSUB"},   {8, 14, "FPE_FLTUNK"},  {8, 15, "FPE_CONDTRAP"}, {11, 1, "SEGV_MAPERR"},
    {11, 2, "SEGV_ACCERR"}, {11, 3, "SEGV_BNDERR"}, {11, 4, "SEGV_PKUERR"}, {7, 1, "BUS_ADRALN"},
    {7, 2, "BUS_ADRERR"},   {7, 3, "BUS_OBJERR"},   {7, 4, "BUS_MCEERR_AR"}, {7, 5, "BUS_MCEERR_AO"},
    {5, 1, "TRAP_BRKPT"},   {5, 2, "TRAP_TRACE"},   {5, 3, "TRAP_BRANCH"},  {5, 4, "TRAP_HWBKPT"},
};

/* Codes any Linux signal may carry: who sent it rather than what faulted. */
static const signal_code_name linux_generic_codes[] = {
    {0, 0, "SI_USER"},    {0, 0x80, "SI_KERNEL"}, {0, -1, "SI_QUEUE"}, {0, -2, "SI_TIMER"},
    {0, -3, "SI_MESGQ"},  {0, -4, "SI_ASYNCIO"},  {0, -5, "SI_SIGIO"}, {0, -6, "SI_TKILL"},
};

rzcrash_signal_platform rzcrash_signal_host_platform(void) {
#if defined(__APPLE__)
    return RZCRASH_SIGNAL_PLATFORM_DARWIN;
#else
    return RZCRASH_SIGNAL_PLATFORM_LINUX;
#endif
}

static const char *find_name(const signal_name *table, size_t count, int signo) {
    for (size_t i = 0; i < count; i++)
        if (table[i].signo == signo) return table[i].name;
    return NULL;
}

/* With any_signal set, signo is ignored. Otherwise both numbers must match, so a known code under
   the wrong signal gives null. */
static const char *find_code(const signal_code_name *table, size_t count, int signo, int code, bool any_signal) {
    for (size_t i = 0; i < count; i++)
        if ((any_signal || table[i].signo == signo) && table[i].code == code) return table[i].name;
    return NULL;
}

const char *rzcrash_signal_name_for_platform(rzcrash_signal_platform platform, int signo) {
    if (platform == RZCRASH_SIGNAL_PLATFORM_DARWIN) return find_name(darwin_signals, COUNT(darwin_signals), signo);
    /* Any platform value other than Darwin lands here. Number 29 gives SIGIO, because that entry
       stands before SIGPOLL. */
    return find_name(linux_signals, COUNT(linux_signals), signo);
}

const char *rzcrash_signal_code_name_for_platform(rzcrash_signal_platform platform, int signo, int code) {
    if (platform == RZCRASH_SIGNAL_PLATFORM_DARWIN)
        return find_code(darwin_codes, COUNT(darwin_codes), signo, code, false);
    /* Codes above 0 (other than SI_KERNEL) are the signal's own; 0 and below
     * name the sender whatever the signal. */
    if (code > 0 && code != 0x80) return find_code(linux_codes, COUNT(linux_codes), signo, code, false);
    /* Signal 11 with code 1 was settled above as SEGV_MAPERR; with code 0x80 it comes here and
       gives SI_KERNEL, and with code -6 SI_TKILL. */
    return find_code(linux_generic_codes, COUNT(linux_generic_codes), signo, code, true);
}

const char *rzcrash_signal_name(int signo) {
    return rzcrash_signal_name_for_platform(rzcrash_signal_host_platform(), signo);
}

const char *rzcrash_signal_code_name(int signo, int code) {
    return rzcrash_signal_code_name_for_platform(rzcrash_signal_host_platform(), signo, code);
}

/* The longest int, -2147483648, takes 11 characters, which with the '#' and the NUL makes 13. A
   capacity of 1 has room for the NUL only, so the text is empty; a capacity of 0 leaves the buffer
   untouched. */
static const char *number_text(int value, char *buffer, size_t capacity) {
    if (capacity == 0) return buffer;
    buffer[0] = '#';
    if (capacity > 1) rzcrash_format_int(buffer + 1, capacity - 1, value);
    else buffer[0] = 0;
    return buffer;
}

static const char *copy_text(const char *text, char *buffer, size_t capacity) {
    if (capacity == 0) return buffer;
    size_t i = 0;
    /* The i + 1 keeps the last byte for the NUL: SIGSEGV copied into 4 bytes becomes SIG. */
    for (; text[i] && i + 1 < capacity; i++) buffer[i] = text[i];
    buffer[i] = 0;
    return buffer;
}

const char *rzcrash_signal_name_or_number(int signo, char *buffer, size_t capacity) {
    const char *name = rzcrash_signal_name(signo);
    return name ? copy_text(name, buffer, capacity) : number_text(signo, buffer, capacity);
}

/* The fallback prints the code, not the signal: on Linux, signal 11 with code 99 has no entry and
   becomes #99. */
const char *rzcrash_signal_code_name_or_number(int signo, int code, char *buffer, size_t capacity) {
    const char *name = rzcrash_signal_code_name(signo, code);
    return name ? copy_text(name, buffer, capacity) : number_text(code, buffer, capacity);
}
