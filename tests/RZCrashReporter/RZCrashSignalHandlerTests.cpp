// The signal handler registry. The registry is process-wide and its actions stay
// installed, so every case runs in a child process of its own (death tests in
// the thread-safe style, which start the child afresh).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "RZCrashReporter/Source/Setup/RZCrashReporterErrors.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashSignalHandler.h"

namespace {

// Async-signal-safe trace of what ran, printed by the child before it exits.
char trace[256];
size_t traceLength = 0;

// Signal handlers call this, so it copies byte by byte into a fixed array and uses no library
// call. At most 255 characters fit; longer text is cut without notice, and the trace always ends
// in a zero.
void note(const char* text) {
    for (size_t i = 0; text[i] && traceLength + 1 < sizeof trace; i++) trace[traceLength++] = text[i];
    trace[traceLength] = 0;
}

// The trace goes to descriptor 2 because EXPECT_EXIT matches its pattern against the child's
// stderr. _exit skips the exit handlers, and 99 marks a trace that could not be written.
void finish(int code) {
    if (write(2, trace, traceLength) < 0) _exit(99);
    _exit(code);
}

void previousSigaction(int, siginfo_t*, void*) { note("[previous]"); }
void previousHandler(int) { note("[plain]"); }

// The context is the tag given at registration. It is noted before the next callback runs, so the
// trace shows the order of entry, and the result is whatever the rest of the chain answers.
bool passOn(int signo, siginfo_t* info, ucontext_t* uap, void* context, rzcrash_signal_handler_callback* next) {
    note(static_cast<const char*>(context));
    return rzcrash_signal_callback_next(next, signo, info, uap);
}

// Returning true without calling the next callback claims the signal, so nothing older gets to
// run.
bool swallow(int, siginfo_t*, ucontext_t*, void* context, rzcrash_signal_handler_callback*) {
    note(static_cast<const char*>(context));
    return true;
}

// Writes its tag at once instead of noting it: the process is about to die by the signal, so
// finish would never print the trace.
bool markAndDecline(int, siginfo_t*, ucontext_t*, void* context, rzcrash_signal_handler_callback*) {
    const char* text = static_cast<const char*>(context);
    if (write(2, text, strlen(text)) < 0) _exit(98);
    return false;
}

// SA_SIGINFO tells the system which of the two handler forms was stored, so the flag and the
// member are set together.
void installPrevious(int signo, bool withInfo) {
    struct sigaction action{};
    if (withInfo) {
        action.sa_sigaction = previousSigaction;
        action.sa_flags = SA_SIGINFO;
    } else {
        action.sa_handler = previousHandler;
    }
    sigaction(signo, &action, nullptr);
}

// Used with SIG_IGN and SIG_DFL, which are special values and not functions that could be called.
void setDisposition(int signo, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigaction(signo, &action, nullptr);
}

BITRZCrashSignalHandler& registry() {
    BITRZCrashSignalHandler* handler = BITRZCrashSignalHandler::sharedHandler();
    if (handler == nullptr) _exit(97);
    return *handler;
}

class RZCrashSignalHandler : public ::testing::Test {
protected:
    // Google Test restores its flags after each test, so the style is set again before every one.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RZCrashSignalHandler, InstallsTheSharedActionOnTheAlternateStack) {
    // Exit code 1 means that registration failed, 2 that the installed state differs. An ss_flags
    // of 0 says that the alternate stack is enabled and not in use at the moment.
    EXPECT_EXIT(
        {
            if (!registry().registerHandlerWithSignal(SIGUSR1, nullptr)) finish(1);
            struct sigaction installed{};
            sigaction(SIGUSR1, nullptr, &installed);
            stack_t stack{};
            sigaltstack(nullptr, &stack);
            bool ok = (installed.sa_flags & (SA_SIGINFO | SA_ONSTACK)) == (SA_SIGINFO | SA_ONSTACK) &&
                      installed.sa_sigaction == rzcrash_signal_action &&
                      stack.ss_size == BITRZCrashSignalHandler::kAlternateStackSize && stack.ss_flags == 0;
            finish(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// The signal enters at [second], which passes on to [first], which passes on to [previous]. Then
// raise returns and [resumed] is noted. The anchors in the pattern rule out a second run of any of
// them.
TEST_F(RZCrashSignalHandler, ChainRunsNewestFirstThenThePreviousActionOnce) {
    EXPECT_EXIT(
        {
            installPrevious(SIGUSR1, true);
            registry().registerHandlerForSignal(SIGUSR1, passOn, const_cast<char*>("[first]"), nullptr);
            registry().registerHandlerForSignal(SIGUSR1, passOn, const_cast<char*>("[second]"), nullptr);
            raise(SIGUSR1);
            note("[resumed]");
            finish(0);
        },
        ::testing::ExitedWithCode(0), "^\\[second\\]\\[first\\]\\[previous\\]\\[resumed\\]$");
}

// The earlier action was stored without SA_SIGINFO, so it must be called through the form that
// takes only the signal number.
TEST_F(RZCrashSignalHandler, PlainPreviousHandlerIsCalledWithTheSignal) {
    EXPECT_EXIT(
        {
            installPrevious(SIGUSR2, false);
            registry().registerHandlerForSignal(SIGUSR2, passOn, const_cast<char*>("[cb]"), nullptr);
            raise(SIGUSR2);
            finish(0);
        },
        ::testing::ExitedWithCode(0), "^\\[cb\\]\\[plain\\]$");
}

// The newest callback answers true, so neither [older] nor [previous] may show up in the trace.
TEST_F(RZCrashSignalHandler, CallbackThatHandlesTheSignalEndsTheChain) {
    EXPECT_EXIT(
        {
            installPrevious(SIGUSR1, true);
            registry().registerHandlerForSignal(SIGUSR1, passOn, const_cast<char*>("[older]"), nullptr);
            registry().registerHandlerForSignal(SIGUSR1, swallow, const_cast<char*>("[swallow]"), nullptr);
            raise(SIGUSR1);
            finish(0);
        },
        ::testing::ExitedWithCode(0), "^\\[swallow\\]$");
}

// SIG_IGN cannot be called, so the end of the chain has to recognise it and answer true. If it
// counted as unhandled, the default action would end the process before [alive].
TEST_F(RZCrashSignalHandler, IgnoredPreviousActionCountsAsHandled) {
    EXPECT_EXIT(
        {
            setDisposition(SIGUSR1, SIG_IGN);
            registry().registerHandlerForSignal(SIGUSR1, passOn, const_cast<char*>("[cb]"), nullptr);
            raise(SIGUSR1);
            note("[alive]");
            finish(0);
        },
        ::testing::ExitedWithCode(0), "^\\[cb\\]\\[alive\\]$");
}

// With the default action before ours nobody handles the signal: the process
// must end by that signal instead of re-entering the shared action for ever.
TEST_F(RZCrashSignalHandler, UnhandledSignalEndsTheProcessWithTheDefaultAction) {
    // The callback answers false, so raise must not return; reaching finish(0) would be a normal
    // exit and fail the test.
    EXPECT_EXIT(
        {
            setDisposition(SIGUSR2, SIG_DFL);
            registry().registerHandlerForSignal(SIGUSR2, markAndDecline, const_cast<char*>("[declined]"), nullptr);
            raise(SIGUSR2);
            finish(0);
        },
        ::testing::KilledBySignal(SIGUSR2), "\\[declined\\]");
}

// The second registration finds the shared action already installed. The action saved the first
// time must stay the predecessor, so one raise gives one [previous].
TEST_F(RZCrashSignalHandler, RegisteringTwiceKeepsOnePreviousAction) {
    EXPECT_EXIT(
        {
            installPrevious(SIGUSR1, true);
            registry().registerHandlerWithSignal(SIGUSR1, nullptr);
            registry().registerHandlerWithSignal(SIGUSR1, nullptr);
            raise(SIGUSR1);
            finish(0);
        },
        ::testing::ExitedWithCode(0), "^\\[previous\\]$");
}

TEST_F(RZCrashSignalHandler, FailedRegistrationReportsAndReleasesTheLock) {
    // SIGKILL cannot be caught, so the system refuses it with EINVAL. The codes 1 to 3 tell which
    // step went wrong; a lock still held would make the last registration hang instead of fail.
    EXPECT_EXIT(
        {
            platform::Error error;
            if (registry().registerHandlerWithSignal(SIGKILL, &error)) finish(1);
            platform::Error beneath;
            if (error.domain != RZCrashReporterErrorDomain || error.code != 1 ||
                error.localizedDescription() != "Failed to register signal handler" ||
                !rzcrash_underlying_error(error, &beneath) || beneath.domain != "NSPOSIXErrorDomain" ||
                beneath.code != EINVAL)
                finish(2);
            // The registration lock was released on the failure path.
            if (!registry().registerHandlerWithSignal(SIGUSR1, nullptr)) finish(3);
            finish(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// After resetHandlers the actions stay installed with empty lists; registering
// again finds our own action in place, which must not become its own
// predecessor (that chain would recurse until the stack ran out).
TEST_F(RZCrashSignalHandler, ResetEmptiesTheListsAndReRegistrationDoesNotChainToItself) {
    // Both removed callbacks would claim the signal and let the child exit normally. Only [fresh]
    // may answer; it declines, so the child must die by SIGUSR1.
    EXPECT_EXIT(
        {
            installPrevious(SIGUSR1, true);
            registry().registerHandlerForSignal(SIGUSR1, swallow, const_cast<char*>("[gone]"), nullptr);
            registry().registerHandlerForSignal(SIGUSR1, swallow, const_cast<char*>("[gone too]"), nullptr);
            BITRZCrashSignalHandler::resetHandlers();
            registry().registerHandlerForSignal(SIGUSR1, markAndDecline, const_cast<char*>("[fresh]"), nullptr);
            raise(SIGUSR1);
            finish(0);
        },
        ::testing::KilledBySignal(SIGUSR1), "^\\[fresh\\]$");
}

// Stays false. Being volatile, it is read at every level, so the compiler cannot conclude that the
// recursion has no end and reshape it.
volatile bool stopRecursion = false;

// The volatile pad and the addition after the call keep each level's frame on the stack. At 512
// bytes or more a level, a stack of 8 MiB is used up within 16,384 calls.
__attribute__((noinline)) int recurse(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    if (stopRecursion) return 0;
    return recurse(depth + 1) + pad[0];
}

// Once the normal stack is full there is no room for a handler's frame, and the system would end
// the process with the same SIGSEGV. The tag is therefore the real proof that the callback ran.
TEST_F(RZCrashSignalHandler, StackOverflowReachesTheCallbacksOnTheAlternateStack) {
    EXPECT_EXIT(
        {
            registry().registerHandlerForSignal(SIGSEGV, markAndDecline, const_cast<char*>("[overflow seen]"),
                                                nullptr);
            recurse(0);
            finish(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "\\[overflow seen\\]");
}

// An alternate stack belongs to one thread and a new thread starts without one, so the stack from
// registration does not help the worker.
TEST_F(RZCrashSignalHandler, WorkerThreadsGetAlternateStacksOfTheirOwn) {
    EXPECT_EXIT(
        {
            registry().registerHandlerForSignal(SIGSEGV, markAndDecline, const_cast<char*>("[worker overflow]"),
                                                nullptr);
            std::thread worker([] {
                // Has to run on the worker itself, before the overflow. The codes 5 and 6 separate
                // a failed installation from a stack of the wrong size.
                if (!BITRZCrashSignalHandler::installAlternateStackForCurrentThread(nullptr)) _exit(5);
                stack_t stack{};
                sigaltstack(nullptr, &stack);
                if (stack.ss_size != BITRZCrashSignalHandler::kAlternateStackSize) _exit(6);
                // The unhandled signal ends the whole process and not only this thread, so the
                // join below never returns.
                recurse(0);
            });
            worker.join();
            finish(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "\\[worker overflow\\]");
}

}  // namespace
