// Internal to the kit: the bookkeeping that turns "every animation added while a
// view animation block or a transaction with a completion block was open has
// stopped" into one completion call, and the transaction state layers consult.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/RunLoop.h"

namespace platform::ui::detail {

class CompletionGroup {
public:
    explicit CompletionGroup(std::function<void(bool finished)> completion) : completion_(std::move(completion)) {}

    void animationAdded() { ++pending_; }
    // An animation of the group stopped; the last one closes the group.
    void animationStopped(bool finished);
    // The block or transaction has ended. With nothing pending the completion
    // runs after emptyDelay seconds (0: on the next pass of the run loop).
    void close(double emptyDelay);
    bool hasFired() const { return fired_; }

private:
    void fire();
    std::function<void(bool)> completion_;
    int pending_ = 0;
    bool allFinished_ = true;
    bool closed_ = false;
    bool fired_ = false;
};

// The groups open right now, outermost first: an animation added to a layer
// joins every one of them.
std::vector<std::shared_ptr<CompletionGroup>>& openCompletionGroups();
void pushCompletionGroup(std::shared_ptr<CompletionGroup> group);
void popCompletionGroup(const std::shared_ptr<CompletionGroup>& group);

// Counts commits of outermost transactions; a free-standing layer does not
// animate implicitly before the transaction it was created in has committed.
uint64_t transactionGeneration();
// Opens the implicit transaction (committed on the next pass of the run loop)
// when no transaction is open.
void ensureImplicitTransaction();

}  // namespace platform::ui::detail
