// BITRZCrashSignalHandler: the process-wide owner of the fatal-signal handlers.
// It installs one shared action per registered signal, running on a 64 KiB
// alternate stack, and lets every registered crash callback see the signal in
// turn; built-in callbacks then pass the signal on to whatever action was
// installed before (chaining). Its state is two async-safe lists, so the
// handler walks it without locks.
//
// Threads: registration from any thread (serialised by a mutex), normally the
// main thread at start-up. Crash time: rzcrash_signal_action,
// rzcrash_signal_callback_iterate and rzcrash_signal_callback_next are
// async-signal-safe; nothing else here is.
#pragma once

#include <setjmp.h>
#include <signal.h>
#include <stdbool.h>
#include <ucontext.h>

#ifdef __cplusplus
#include "platform/base/Error.h"
#include "platform/base/ThreadSignalStack.h"
extern "C" {
#endif

// A continuation: the rest of the callback chain, called through
// rzcrash_signal_callback_next.
typedef bool (*rzcrash_signal_continuation_func)(int signo, siginfo_t* info, ucontext_t* uap, void* context);
typedef struct rzcrash_signal_handler_callback {
    rzcrash_signal_continuation_func callback;
    void* context;
} rzcrash_signal_handler_callback;

// A crash callback: true when it handled the signal (the interrupted code then
// resumes). next is null for the last callback of the chain.
typedef bool (*rzcrash_signal_handler_callback_func)(int signo, siginfo_t* info, ucontext_t* uap, void* context,
                                                     rzcrash_signal_handler_callback* next);

// Lets the rest of the chain see the signal; false when next is null.
bool rzcrash_signal_callback_next(rzcrash_signal_handler_callback* next, int signo, siginfo_t* info,
                                  ucontext_t* uap);

// The shared action installed for every registered signal.
void rzcrash_signal_action(int signo, siginfo_t* info, void* uap);

// Calls the callback after current_node (the first for null); false at the end.
bool rzcrash_signal_callback_iterate(int signo, siginfo_t* info, ucontext_t* uap, void* current_node);

// While armed on the calling thread, a fault inside the callback chain does
// not end the process: it jumps to `recovery` (siglongjmp with 1), so that a
// callback can take back the step that faulted and go on. The jump disarms
// it; null disarms it too. Only inside the chain (in a callback). Crash time.
void rzcrash_signal_arm_fault_recovery(sigjmp_buf* recovery);

#ifdef __cplusplus
}

class BITRZCrashSignalHandler {
public:
    // Size of every alternate signal stack this class installs.
    static constexpr size_t kAlternateStackSize = platform::kThreadSignalStackSize;

    // The process-wide instance, created on first use and never freed; null
    // when its alternate stack could not be allocated.
    static BITRZCrashSignalHandler* sharedHandler();

    // Installs the shared action for the signal (once per signal; the action
    // found before is kept for chaining) and the alternate stack on the
    // calling thread. Errors: domain RZCrashReporterErrorDomain code 1 with
    // the POSIX error beneath.
    bool registerHandlerWithSignal(int signo, platform::Error* error);
    // The same, then puts the callback at the front of the chain. Callbacks are
    // not bound to a signal: each sees every registered signal.
    bool registerHandlerForSignal(int signo, rzcrash_signal_handler_callback_func callback, void* context,
                                  platform::Error* error);

    // Empties both lists (previous actions, callbacks); installed actions stay.
    static void resetHandlers();

    // An alternate stack is per thread: only the registering thread gets the
    // shared one. Every other thread of ours gets its own through
    // platform::installThreadSignalStack (platform/base/ThreadSignalStack.h);
    // this is the same, reporting failures as RZCrashReporterErrorDomain code 1.
    static bool installAlternateStackForCurrentThread(platform::Error* error);

    BITRZCrashSignalHandler(const BITRZCrashSignalHandler&) = delete;
    BITRZCrashSignalHandler& operator=(const BITRZCrashSignalHandler&) = delete;

private:
    BITRZCrashSignalHandler() = default;
    stack_t sigstk_{};
};
#endif
