/*
 * Holds the state shared by recognisers and leaves the decisions about it to the shared
 * TouchDispatcher. Subclasses react in the touch handlers, which do nothing here, and ask for a
 * new state with setState(). The dispatcher is a friend, so it can reach the private members,
 * sendActions() among them, which runs the registered actions.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

const char* toString(GestureRecognizerState state) {
    switch (state) {
        case GestureRecognizerState::Possible: return "Possible";
        case GestureRecognizerState::Began: return "Began";
        case GestureRecognizerState::Changed: return "Changed";
        case GestureRecognizerState::Ended: return "Ended";
        case GestureRecognizerState::Cancelled: return "Cancelled";
        case GestureRecognizerState::Failed: return "Failed";
    }
    // Recognized shares the value of Ended, so it prints as "Ended" and cannot have a case of its
    // own.
    return "?";
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(const void* target, Action action) {
    // An empty std::function throws when called, so it is never stored.
    if (action) targets_.emplace_back(target, std::move(action));
}

void GestureRecognizer::removeTarget(const void* target) {
    if (!target) {
        targets_.clear();
        return;
    }
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](auto& t) { return t.first == target; }),
                   targets_.end());
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // The flag is already cleared when the dispatcher hears of it; enabling sends no notice.
    if (!enabled) TouchDispatcher::shared().recognizerDisabled(*this);
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    // Waiting for itself could never end, so that is ignored.
    if (other && other.get() != this) requiredToFail_.push_back(other);
}

Point GestureRecognizer::locationInView(const View* view) const {
    // Follows the first tracked touch; without one, the last stored window location answers.
    if (!touches_.empty()) return touches_.front()->locationInView(view);
    if (!view) return lastLocationInWindow_;
    return view->convertPointFromView(lastLocationInWindow_, nullptr);
}

size_t GestureRecognizer::numberOfTouches() const { return touches_.size(); }

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
    if (index < touches_.size()) return touches_[index]->locationInView(view);
    return locationInView(view);
}

bool GestureRecognizer::canPreventGestureRecognizer(const GestureRecognizer&) const { return true; }
bool GestureRecognizer::canBePreventedByGestureRecognizer(const GestureRecognizer&) const { return true; }

// Only a request: state_ is not written here.
void GestureRecognizer::setState(GestureRecognizerState state) { TouchDispatcher::shared().requestState(*this, state); }

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {}
void GestureRecognizer::reset() {}

void GestureRecognizer::sendActions() {
    // Iterates over a copy, so an action may add or remove targets. One removed meanwhile still
    // runs this time.
    auto targets = targets_;
    for (auto& t : targets) t.second(*this);
}

}  // namespace platform::ui
