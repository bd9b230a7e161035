// Controls track the touch that began in them through the responder calls; the
// touch dispatcher keeps single-tap recognisers of ancestors away from them so
// that the control's own action wins.
#include "platform/ui/Control.h"

#include <algorithm>

namespace platform::ui {

Control::Control(const Rect& frame) : View(frame) {}
Control::~Control() = default;

// An empty action or an empty mask is dropped here, so the send loop can call a stored action
// without testing it. Nothing looks for duplicates: adding the same target twice makes its action
// run twice.
void Control::addTarget(const void* target, Action action, ControlEvents events) {
    if (!action || events == 0) return;
    actions_.push_back({target, std::move(action), events});
}

// Clears bits rather than whole registrations: an action added for TouchDown and TouchUpInside,
// then removed for TouchDown, still runs on TouchUpInside. Registrations left with no bits are
// erased afterwards.
void Control::removeTarget(const void* target, ControlEvents events) {
    for (auto& r : actions_)
        if (!target || r.target == target) r.events &= ~events;
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](auto& r) { return r.events == 0; }),
                   actions_.end());
}

ControlEvents Control::allControlEvents() const {
    ControlEvents all = 0;
    for (auto& r : actions_) all |= r.events;
    return all;
}

void Control::sendActionsForControlEvents(ControlEvents events, const Event* event) {
    // Actions may add or remove targets, which would invalidate a loop over actions_ itself. The
    // loop runs on a copy, so such changes take effect from the next send.
    auto actions = actions_;
    auto self = weak_from_this().lock();  // an action may remove the control
    for (auto& r : actions)
        if (r.events & events) r.action(*this, event);
}

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        tracking_ = false;
        setHighlighted(false);
    }
}

void Control::setSelected(bool selected) { selected_ = selected; }
void Control::setHighlighted(bool highlighted) { highlighted_ = highlighted; }

// Built afresh from the three flags, which may combine: highlighted and selected gives 1 | 4 = 5.
// Normal is the absence of bits, so test for it by equality, not with a mask.
ControlState Control::state() const {
    ControlState s = ControlStates::Normal;
    if (highlighted_) s |= ControlStates::Highlighted;
    if (!enabled_) s |= ControlStates::Disabled;
    if (selected_) s |= ControlStates::Selected;
    return s;
}

void Control::valueChangedByUser(bool changed, const Event* event, bool sendNow) {
    if (!changed) return;
    if (sendNow) {
        sendActionsForControlEvents(ControlEvent::ValueChanged, event);
    } else {
        valueChangeHeldBack_ = true;
    }
}

// The flag is cleared even when nothing is sent, and before the actions run, so a held-back change
// cannot go out twice.
void Control::finishValueTracking(const Event* event, bool stillChanged) {
    const bool send = valueChangeHeldBack_ && stillChanged;
    valueChangeHeldBack_ = false;
    if (send) sendActionsForControlEvents(ControlEvent::ValueChanged, event);
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment alignment) {
    if (contentHorizontalAlignment_ == alignment) return;
    contentHorizontalAlignment_ = alignment;
    setNeedsLayout();
}

bool Control::beginTrackingWithTouch(const Touch&, const Event*) { return true; }
bool Control::continueTrackingWithTouch(const Touch&, const Event*) { return true; }
void Control::endTrackingWithTouch(const Touch*, const Event*) {}
void Control::cancelTrackingWithEvent(const Event*) {}

// A negative inset grows the rectangle: bounds from 0 to 100 across accept x from -70 to 170.
bool Control::isInsideTrackingArea(Point p) const {
    return bounds().insetBy(-kTrackingMargin, -kTrackingMargin).contains(p);
}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    if (!enabled_ || touches.empty()) {
        View::touchesBegan(touches, event);
        return;
    }
    const Touch& touch = *touches.front();
    touchInside_ = true;
    // A change held back in an earlier touch that was not finished must not leak into this one.
    valueChangeHeldBack_ = false;
    // The hook's answer sets tracking_ alone; a refusal still highlights the control and sends
    // TouchDown.
    tracking_ = beginTrackingWithTouch(touch, &event);
    setHighlighted(true);
    ControlEvents events = ControlEvent::TouchDown;
    if (touch.tapCount() > 1) events |= ControlEvent::TouchDownRepeat;
    sendActionsForControlEvents(events, &event);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    if (!enabled_ || touches.empty()) {
        View::touchesMoved(touches, event);
        return;
    }
    const Touch& touch = *touches.front();
    bool inside = isInsideTrackingArea(touch.locationInView(this));
    bool wasInside = touchInside_;
    touchInside_ = inside;
    // Once the hook answers false it is not asked again during this touch, while highlighting and
    // drag events go on.
    if (tracking_) tracking_ = continueTrackingWithTouch(touch, &event);
    setHighlighted(inside);
    ControlEvents events = inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
    // Enter and exit accompany the plain drag event in one send: crossing outwards gives
    // TouchDragOutside | TouchDragExit, so an action registered for both runs once.
    if (inside != wasInside) events |= inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
    sendActionsForControlEvents(events, &event);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!enabled_ || touches.empty()) {
        View::touchesEnded(touches, event);
        return;
    }
    const Touch& touch = *touches.front();
    bool inside = isInsideTrackingArea(touch.locationInView(this));
    touchInside_ = inside;
    // The flags are settled before the hook and the actions run, so both already see the control
    // as no longer tracking or highlighted.
    setHighlighted(false);
    tracking_ = false;
    endTrackingWithTouch(&touch, &event);
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside, &event);
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
    // No test for an empty set is needed here, since no touch is read from it.
    if (!enabled_) {
        View::touchesCancelled(touches, event);
        return;
    }
    setHighlighted(false);
    tracking_ = false;
    touchInside_ = false;
    cancelTrackingWithEvent(&event);
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
}

}  // namespace platform::ui
