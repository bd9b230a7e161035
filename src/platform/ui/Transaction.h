// Transactions group layer changes: their duration and timing function are what
// the implicit animations of free-standing layers use, disableActions switches
// those animations off, and the completion block runs once every animation added
// after it was set (inside this transaction or one nested in it) has stopped,
// or on the next pass of the run loop when there was none.
//
// begin()/commit() nest. A change made outside any explicit transaction opens an
// implicit one, committed on the next pass of the main run loop.
//
// Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "platform/ui/Animation.h"

namespace platform::ui {

class Transaction {
public:
    static void begin();
    static void commit();
    // Commits the implicit transaction now, if there is one.
    static void flush();

    // Innermost value set in the open transactions; 0.25 s by default.
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    // None: the platform's default timing.
    static std::optional<TimingFunction> animationTimingFunction();
    static void setAnimationTimingFunction(std::optional<TimingFunction> f);
    static bool disableActions();
    static void setDisableActions(bool disable);
    static void setCompletionBlock(std::function<void()> block);

    // Open explicit transactions (tests).
    static int depth();

    Transaction() = delete;
};

// Begins a transaction for the lifetime of the object.
class ScopedTransaction {
public:
    ScopedTransaction() { Transaction::begin(); }
    ~ScopedTransaction() { Transaction::commit(); }
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;
};

}  // namespace platform::ui
