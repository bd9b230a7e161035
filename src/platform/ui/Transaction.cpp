// Transactions are a stack of frames; each frame may carry a duration, a timing
// function, the disable-actions flag and a completion group. The implicit frame,
// opened by the first change outside any explicit transaction, sits at the
// bottom and is committed by a zero-delay timer on the main run loop.
#include "platform/ui/Transaction.h"

#include <algorithm>

#include "platform/ui/AnimationEngine.h"
#include "platform/ui/AnimationTracking.h"

namespace platform::ui {

namespace detail {

void CompletionGroup::animationStopped(bool finished) {
    if (!finished) allFinished_ = false;
    if (pending_ > 0) --pending_;
    if (pending_ == 0 && closed_) fire();
}

void CompletionGroup::close(double emptyDelay) {
    if (closed_) return;
    closed_ = true;
    if (pending_ > 0) return;
    // Nothing was animated: the completion still comes later, never inside the call.
    auto completion = std::move(completion_);
    fired_ = true;
    completion_ = nullptr;
    // Once the app quits no completion runs: the screens it would finish are going.
    if (!completion || AnimationEngine::shared().isStopped()) return;
    if (emptyDelay > 0)
        RunLoop::main().postAfter(emptyDelay, [completion] { completion(true); });
    else
        RunLoop::main().post([completion] { completion(true); });
}

void CompletionGroup::fire() {
    if (fired_) return;
    fired_ = true;
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(allFinished_);
}

std::vector<std::shared_ptr<CompletionGroup>>& openCompletionGroups() {
    static auto* groups = new std::vector<std::shared_ptr<CompletionGroup>>();
    return *groups;
}

void pushCompletionGroup(std::shared_ptr<CompletionGroup> group) { openCompletionGroups().push_back(std::move(group)); }

void popCompletionGroup(const std::shared_ptr<CompletionGroup>& group) {
    auto& groups = openCompletionGroups();
    auto it = std::find(groups.rbegin(), groups.rend(), group);
    if (it != groups.rend()) groups.erase(std::next(it).base());
}

}  // namespace detail

namespace {

struct Frame {
    bool implicit = false;
    std::optional<double> duration;
    std::optional<std::optional<TimingFunction>> timing;
    std::optional<bool> disableActions;
    std::shared_ptr<detail::CompletionGroup> group;
};

struct State {
    std::vector<Frame> frames;
    uint64_t generation = 1;
    TimerRef implicitCommit;
};

State& state() {
    static State* s = new State();
    return *s;
}

void commitFrame() {
    State& s = state();
    if (s.frames.empty()) return;
    Frame frame = std::move(s.frames.back());
    s.frames.pop_back();
    if (frame.group) {
        detail::popCompletionGroup(frame.group);
        frame.group->close(0);
    }
    if (s.frames.empty()) ++s.generation;
}

Frame& currentFrame() {
    detail::ensureImplicitTransaction();
    return state().frames.back();
}

}  // namespace

namespace detail {

uint64_t transactionGeneration() { return state().generation; }

void ensureImplicitTransaction() {
    State& s = state();
    if (!s.frames.empty()) {
        // An implicit frame whose commit was dropped (the run loop was reset)
        // must not stay open for ever.
        if (s.frames.front().implicit && s.frames.size() == 1 &&
            !(s.implicitCommit && s.implicitCommit->isValid())) {
            s.implicitCommit = RunLoop::main().scheduleTimer(0, false, [](Timer&) { Transaction::flush(); });
        }
        return;
    }
    Frame frame;
    frame.implicit = true;
    s.frames.push_back(std::move(frame));
    s.implicitCommit = RunLoop::main().scheduleTimer(0, false, [](Timer&) { Transaction::flush(); });
}

}  // namespace detail

void Transaction::begin() { state().frames.push_back(Frame{}); }

void Transaction::commit() {
    State& s = state();
    if (s.frames.empty() || s.frames.back().implicit) return;  // unbalanced commit
    commitFrame();
}

void Transaction::flush() {
    State& s = state();
    if (s.frames.size() == 1 && s.frames.front().implicit) {
        if (s.implicitCommit) s.implicitCommit->invalidate();
        s.implicitCommit.reset();
        commitFrame();
    }
}

double Transaction::animationDuration() {
    auto& frames = state().frames;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->duration) return *it->duration;
    return 0.25;
}

void Transaction::setAnimationDuration(double seconds) { currentFrame().duration = seconds; }

std::optional<TimingFunction> Transaction::animationTimingFunction() {
    auto& frames = state().frames;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->timing) return *it->timing;
    return std::nullopt;
}

void Transaction::setAnimationTimingFunction(std::optional<TimingFunction> f) { currentFrame().timing = f; }

bool Transaction::disableActions() {
    auto& frames = state().frames;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->disableActions) return *it->disableActions;
    return false;
}

void Transaction::setDisableActions(bool disable) { currentFrame().disableActions = disable; }

void Transaction::setCompletionBlock(std::function<void()> block) {
    Frame& frame = currentFrame();
    if (frame.group) detail::popCompletionGroup(frame.group);
    if (!block) {
        frame.group.reset();
        return;
    }
    frame.group = std::make_shared<detail::CompletionGroup>([block](bool) { block(); });
    detail::pushCompletionGroup(frame.group);
}

int Transaction::depth() {
    int n = 0;
    for (auto& f : state().frames)
        if (!f.implicit) ++n;
    return n;
}

}  // namespace platform::ui
