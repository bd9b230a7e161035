// One malloc'd stack per thread, remembered in a thread-specific key whose
// destructor switches the stack off and frees it when the thread exits.
#include "platform/base/ThreadSignalStack.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>

#include <cstdlib>

#include "platform/base/ThreadStopSignal.h"

namespace platform {

namespace {

pthread_key_t stackKey;
pthread_once_t stackKeyOnce = PTHREAD_ONCE_INIT;

void releaseStack(void* stack) {
    // Only our own stack is switched off: another may have replaced it.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack && !(current.ss_flags & SS_ONSTACK)) {
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
    }
    free(stack);
}

void makeStackKey() { pthread_key_create(&stackKey, releaseStack); }

// Set once the calling thread is known to have a stack; spares the system call.
thread_local bool t_hasStack = false;
thread_local bool t_signalsUnblocked = false;

void unblockCrashSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP, platform_thread_stop_signal(),
                      platform_thread_exit_freeze_signal()})
        sigaddset(&set, signo);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    t_signalsUnblocked = true;
}

bool fail(int* errorNumber, int code) {
    if (errorNumber != nullptr) *errorNumber = code;
    return false;
}

}  // namespace

bool installThreadSignalStack(int* errorNumber) {
    if (!t_signalsUnblocked) unblockCrashSignals();
    if (t_hasStack) return true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
        t_hasStack = true;
        return true;
    }
    pthread_once(&stackKeyOnce, makeStackKey);
    void* stack = malloc(kThreadSignalStackSize);
    if (stack == nullptr) return fail(errorNumber, ENOMEM);
    stack_t sigstk{};
    sigstk.ss_sp = stack;
    sigstk.ss_size = kThreadSignalStackSize;
    if (sigaltstack(&sigstk, nullptr) != 0) {
        int saved = errno;
        free(stack);
        return fail(errorNumber, saved);
    }
    pthread_setspecific(stackKey, stack);
    t_hasStack = true;
    return true;
}

}  // namespace platform
