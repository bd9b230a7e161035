// The signal handler registry. One shared action per signal walks the list of
// crash callbacks (newest first), followed by built-in callbacks that hand the
// signal to the action that was installed before ours. The lists are async-safe
// lists, so the action runs without locks on a 64 KiB alternate stack.
//
// The registry lives as long as the process: nothing empties or frees it at
// exit, because a crash in a static destructor, or on a thread racing exit(),
// still walks it.
//
// A callback that faults does not take the crash with it. The action runs with
// its own signal unblocked, so the fault comes back into the action, nested.
// Where the callback armed a recovery point (the crash log writer does around
// each part of the log), the nested action jumps back to it; otherwise it lets
// the rest of the chain see the original signal (the crash log is written
// with the original registers) and then ends the process with the original
// signal.
#include "RZCrashReporter/Source/CrashTime/RZCrashSignalHandler.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

#include <new>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashAsyncList.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashExitHold.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporterErrors.h"
#include "platform/base/ThreadSignalStack.h"
#include "platform/base/ThreadStopSignal.h"

namespace {

struct CallbackEntry {
    rzcrash_signal_handler_callback_func callback;
    void* context;
};

struct PreviousActionEntry {
    int signo;
    struct sigaction action;
};

// Zero-filled before any code runs: both lists are usable from the start.
struct SignalHandlerRegistry {
    rzcrash_async_list callbacks;
    rzcrash_async_list previousActions;
};
SignalHandlerRegistry signal_handler_registry;

pthread_mutex_t registrationLock = PTHREAD_MUTEX_INITIALIZER;

// Where the calling thread is in the chain: the signal that started it, and
// the node whose callback runs now. `frame` marks the outermost action's
// frame; an action entered below it on the same stack is a nested one.
struct ChainPosition {
    const void* frame;
    int signo;
    siginfo_t* info;
    ucontext_t* uap;
    rzcrash_async_list_node* node;
    sigjmp_buf* recovery;
};
// Static TLS: readable in a signal handler without allocation.
thread_local ChainPosition t_chain __attribute__((tls_model("initial-exec")));

void unblock(int signo) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the process with the signal's default action (not our own action,
// which would only come back here).
void die_with(int signo) {
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signo, &fallback, nullptr);
    unblock(signo);
    raise(signo);
}

// Finds the action that was installed before ours; the caller marks the list
// as being read around the call and the use of the result.
const PreviousActionEntry* findPreviousAction(int signo) {
    rzcrash_async_list* list = &signal_handler_registry.previousActions;
    for (rzcrash_async_list_node* node = rzcrash_async_list_next(list, nullptr); node != nullptr;
         node = rzcrash_async_list_next(list, node)) {
        auto* entry = static_cast<const PreviousActionEntry*>(rzcrash_async_list_node_value(node));
        if (entry->signo == signo) return entry;
    }
    return nullptr;
}

// The built-in last link of the chain: lets the rest of the chain run first,
// then acts as the previously installed action would have.
bool rzcrash_previous_action_callback(int signo, siginfo_t* info, ucontext_t* uap, void* context,
                                      rzcrash_signal_handler_callback* next) {
    (void)context;
    if (next != nullptr && rzcrash_signal_callback_next(next, signo, info, uap)) return true;

    rzcrash_async_list* list = &signal_handler_registry.previousActions;
    rzcrash_async_list_mark_reading(list, true);
    const PreviousActionEntry* entry = findPreviousAction(signo);
    bool handled = false;
    if (entry != nullptr) {
        if (entry->action.sa_flags & SA_SIGINFO) {
            entry->action.sa_sigaction(signo, info, uap);
            handled = true;
        } else if (entry->action.sa_handler == SIG_IGN) {
            handled = true;
        } else if (entry->action.sa_handler == SIG_DFL) {
            handled = false;
        } else {
            entry->action.sa_handler(signo);
            handled = true;
        }
    }
    rzcrash_async_list_mark_reading(list, false);
    return handled;
}

void removeAll(rzcrash_async_list* list) {
    rzcrash_async_list_mark_reading(list, true);
    rzcrash_async_list_node* node = rzcrash_async_list_next(list, nullptr);
    while (node != nullptr) {
        rzcrash_async_list_node* next = rzcrash_async_list_next(list, node);
        rzcrash_async_list_remove(list, node);
        node = next;
    }
    rzcrash_async_list_mark_reading(list, false);
}

}  // namespace

extern "C" bool rzcrash_signal_callback_next(rzcrash_signal_handler_callback* next, int signo, siginfo_t* info,
                                             ucontext_t* uap) {
    if (next == nullptr) return false;
    return next->callback(signo, info, uap, next->context);
}

extern "C" bool rzcrash_signal_callback_iterate(int signo, siginfo_t* info, ucontext_t* uap, void* current_node) {
    rzcrash_async_list* list = &signal_handler_registry.callbacks;
    rzcrash_async_list_mark_reading(list, true);
    auto* node = rzcrash_async_list_next(list, static_cast<rzcrash_async_list_node*>(current_node));
    if (node == nullptr) {
        rzcrash_async_list_mark_reading(list, false);
        return false;
    }
    rzcrash_signal_handler_callback continuation = {rzcrash_signal_callback_iterate, node};
    rzcrash_signal_handler_callback* next =
        rzcrash_async_list_next(list, node) != nullptr ? &continuation : nullptr;
    auto* entry = static_cast<const CallbackEntry*>(rzcrash_async_list_node_value(node));
    rzcrash_async_list_node* outer = t_chain.node;
    t_chain.node = node;
    bool handled = entry->callback(signo, info, uap, entry->context, next);
    t_chain.node = outer;
    rzcrash_async_list_mark_reading(list, false);
    return handled;
}

extern "C" void rzcrash_signal_action(int signo, siginfo_t* info, void* uap) {
    // Before anything else: an exit under way now waits for this crash.
    rzcrash_crash_handler_entered();
    char here;
    if (t_chain.frame != nullptr && static_cast<const void*>(&here) < t_chain.frame) {
        // A signal inside the chain on this thread: the running callback
        // faulted. The rest of the chain sees the original signal; the process
        // cannot go back into the broken callback and ends with that signal.
        // (The list's reader count stays raised: nothing is freed after this.)
        if (sigjmp_buf* recovery = t_chain.recovery) {
            t_chain.recovery = nullptr;
            rzcrash_crash_handler_left();
            siglongjmp(*recovery, 1);
        }
        rzcrash_async_list_node* failed = t_chain.node;
        if (failed != nullptr)
            rzcrash_signal_callback_iterate(t_chain.signo, t_chain.info, t_chain.uap, failed);
        die_with(t_chain.signo);
        return;
    }

    t_chain = {&here, signo, info, static_cast<ucontext_t*>(uap), nullptr, nullptr};
    // Blocked during its own handler, a fault of the same signal in a callback
    // would make the kernel kill the process at once, before any log.
    unblock(signo);
    bool handled = rzcrash_signal_callback_iterate(signo, info, static_cast<ucontext_t*>(uap), nullptr);
    t_chain.frame = nullptr;
    t_chain.recovery = nullptr;
    if (handled) {
        rzcrash_crash_handler_left();
        return;
    }
    // Nobody handled it. With our action still installed, raising again would
    // only come back here when the handler returns, for ever; the default
    // action makes the raised signal do what it would have done without us.
    die_with(signo);
}

extern "C" void rzcrash_signal_arm_fault_recovery(sigjmp_buf* recovery) {
    // Only inside the chain: elsewhere a fault is a crash of its own.
    t_chain.recovery = t_chain.frame != nullptr ? recovery : nullptr;
}

BITRZCrashSignalHandler* BITRZCrashSignalHandler::sharedHandler() {
    static BITRZCrashSignalHandler* shared = []() -> BITRZCrashSignalHandler* {
        void* stack = malloc(kAlternateStackSize);
        if (stack == nullptr) return nullptr;
        auto* handler = new (std::nothrow) BITRZCrashSignalHandler();
        if (handler == nullptr) {
            free(stack);
            return nullptr;
        }
        handler->sigstk_.ss_sp = stack;
        handler->sigstk_.ss_size = kAlternateStackSize;
        handler->sigstk_.ss_flags = 0;
        return handler;
    }();
    return shared;
}

bool BITRZCrashSignalHandler::registerHandlerWithSignal(int signo, platform::Error* error) {
    pthread_mutex_lock(&registrationLock);
    if (sigaltstack(&sigstk_, nullptr) != 0) {
        int saved = errno;
        pthread_mutex_unlock(&registrationLock);
        rzcrash_set_posix_error(error, saved, "Could not initialize alternative signal stack");
        return false;
    }

    CallbackEntry previousActionCallback{rzcrash_previous_action_callback, nullptr};
    rzcrash_async_list_append(&signal_handler_registry.callbacks, &previousActionCallback,
                              sizeof(previousActionCallback));

    rzcrash_async_list* previous = &signal_handler_registry.previousActions;
    rzcrash_async_list_mark_reading(previous, true);
    bool installed = findPreviousAction(signo) != nullptr;
    rzcrash_async_list_mark_reading(previous, false);
    if (installed) {
        pthread_mutex_unlock(&registrationLock);
        return true;
    }

    struct sigaction action{};
    action.sa_sigaction = rzcrash_signal_action;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // The end of the process stops every other thread with this signal. The
    // kernel blocks it as soon as it has set this handler up, so a thread
    // whose crash is on its way runs the handler (and the end waits for its
    // log) instead of stopping on top of it.
    sigaddset(&action.sa_mask, platform_thread_exit_freeze_signal());
    PreviousActionEntry entry{};
    entry.signo = signo;
    if (sigaction(signo, &action, &entry.action) != 0) {
        int saved = errno;
        pthread_mutex_unlock(&registrationLock);
        rzcrash_set_posix_error(error, saved, "Failed to register signal handler");
        return false;
    }
    // Our own action found in place (after resetHandlers emptied the lists)
    // must not become its own predecessor: chaining to it would recurse until
    // the stack ran out. It stands for the default action instead.
    if ((entry.action.sa_flags & SA_SIGINFO) && entry.action.sa_sigaction == rzcrash_signal_action) {
        entry.action = {};
        entry.action.sa_handler = SIG_DFL;
    }
    rzcrash_async_list_append(previous, &entry, sizeof(entry));
    pthread_mutex_unlock(&registrationLock);
    return true;
}

bool BITRZCrashSignalHandler::registerHandlerForSignal(int signo, rzcrash_signal_handler_callback_func callback,
                                                       void* context, platform::Error* error) {
    if (!registerHandlerWithSignal(signo, error)) return false;
    CallbackEntry entry{callback, context};
    rzcrash_async_list_prepend(&signal_handler_registry.callbacks, &entry, sizeof(entry));
    rzcrash_defer_exit_arm();
    return true;
}

void BITRZCrashSignalHandler::resetHandlers() {
    removeAll(&signal_handler_registry.previousActions);
    removeAll(&signal_handler_registry.callbacks);
}

bool BITRZCrashSignalHandler::installAlternateStackForCurrentThread(platform::Error* error) {
    int code = 0;
    if (platform::installThreadSignalStack(&code)) return true;
    rzcrash_set_posix_error(error, code, "Could not initialize alternative signal stack");
    return false;
}
