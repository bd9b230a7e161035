/*
 * Steps a number up or down as a finger presses the right or left half, and repeats the step by
 * timer while it is held. Touches, timer and accessibility actions all go through stepBy, which
 * checks the limits, and hand its result to valueChangedByUser. trackingHalf_ (-1, +1, or 0 for
 * none) ties a running repeat to the half that started it; whatever ends the press stops the timer
 * and sets it to 0. The labels are made late, by install, once a shared_ptr owns the stepper.
 */
#include "platform/ui/Stepper.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Format.h"
#include "platform/ui/Label.h"

namespace platform::ui {

// Only the frame's origin counts; the size is fixed at 94 by 29, the same as sizeThatFits gives.
Stepper::Stepper(const Rect& frame) : Control(Rect(frame.origin, Size{94, 29})) {
    layer()->setCornerRadius(4);
    layer()->setBorderWidth(1);
    layer()->setBorderColor(Color::tint());
}

Stepper::~Stepper() {
    if (repeatTimer_) repeatTimer_->invalidate();
}

// minusLabel_ doubles as the mark that the subviews exist. It is set before updateAppearance is
// called, as that method calls install while the label is missing and the two would otherwise call
// each other without end.
void Stepper::install() {
    if (minusLabel_ || weak_from_this().expired()) return;
    minusLabel_ = std::make_shared<Label>();
    plusLabel_ = std::make_shared<Label>();
    for (auto& label : {minusLabel_, plusLabel_}) {
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(Font::systemFont(20));
        addSubview(label);
    }
    minusLabel_->setText("\u2212");
    plusLabel_->setText("+");
    divider_ = std::make_shared<View>();
    divider_->setBackgroundColor(Color::tint());
    divider_->setUserInteractionEnabled(false);
    addSubview(divider_);
    updateAppearance();
}

// Clamps to the range but does not round to a multiple of the step.
void Stepper::setValue(double value) {
    value_ = std::max(minimum_, std::min(maximum_, value));
    updateAppearance();
}

void Stepper::setMinimumValue(double value) {
    minimum_ = value;
    if (maximum_ < minimum_) maximum_ = minimum_;
    setValue(value_);
}

void Stepper::setMaximumValue(double value) {
    maximum_ = value;
    if (minimum_ > maximum_) minimum_ = maximum_;
    setValue(value_);
}

// Zero and negative steps are ignored, since stepBy relies on the direction alone for the sign.
void Stepper::setStepValue(double step) {
    if (step > 0) step_ = step;
}

void Stepper::setWraps(bool wraps) {
    wraps_ = wraps;
    updateAppearance();
}

void Stepper::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    // Also cancels a repeat still waiting for its first delay.
    if (!enabled) stopRepeating();
    updateAppearance();
}

bool Stepper::canDecrement() const { return isEnabled() && (wraps_ || value_ > minimum_); }
bool Stepper::canIncrement() const { return isEnabled() && (wraps_ || value_ < maximum_); }

void Stepper::updateAppearance() {
    if (!minusLabel_) {
        install();
        return;
    }
    minusLabel_->setTextColor(canDecrement() ? Color::tint() : Color::tint().withAlpha(0.3));
    plusLabel_->setTextColor(canIncrement() ? Color::tint() : Color::tint().withAlpha(0.3));
}

Size Stepper::sizeThatFits(Size) const { return {94, 29}; }

void Stepper::layoutSubviews() {
    install();
    const Rect b = bounds();
    // Rounded down, so the plus half gets the odd point: a width of 95 splits into 47 and 48.
    const double half = std::floor(b.width() / 2);
    minusLabel_->setFrame(Rect(b.minX(), b.minY(), half, b.height()));
    plusLabel_->setFrame(Rect(b.minX() + half, b.minY(), b.width() - half, b.height()));
    divider_->setFrame(Rect(b.minX() + half - 0.5, b.minY(), 1, b.height()));
}

int Stepper::halfAt(Point p) const {
    const Rect b = bounds();
    if (!b.contains(p)) return 0;
    // The exact middle belongs to the plus half.
    return p.x < b.midX() ? -1 : +1;
}

bool Stepper::stepBy(int direction) {
    if (direction < 0 ? !canDecrement() : !canIncrement()) return false;
    // With a range of 0 to 100, a step of 30 and a value of 90, stepping up gives 120: wrapping
    // goes to 0, otherwise the clamp below stops at 100.
    double next = value_ + direction * step_;
    if (wraps_) {
        // The tolerance absorbs rounding errors: 0.1 added three times gives slightly more than
        // 0.3, which with a maximum of 0.3 should land on the limit and not wrap.
        if (next > maximum_ + 1e-9) next = minimum_;
        else if (next < minimum_ - 1e-9) next = maximum_;
    }
    next = std::max(minimum_, std::min(maximum_, next));
    if (next == value_) return false;
    value_ = next;
    updateAppearance();
    return true;
}

void Stepper::stopRepeating() {
    if (repeatTimer_) repeatTimer_->invalidate();
    repeatTimer_.reset();
}

bool Stepper::beginTrackingWithTouch(const Touch& touch, const Event* event) {
    trackingHalf_ = halfAt(touch.locationInView(this));
    if (trackingHalf_ == 0) return false;
    // A press at a limit reports no change but is still tracked.
    valueChangedByUser(stepBy(trackingHalf_), event, continuous_);
    if (autorepeat_) {
        // The timers hold the stepper weakly, so a pending repeat does not keep it alive.
        std::weak_ptr<View> weak = weak_from_this();
        const int half = trackingHalf_;
        repeatTimer_ = RunLoop::main().scheduleTimer(kAutorepeatDelay, false, [weak, half](Timer&) {
            auto self = std::static_pointer_cast<Stepper>(weak.lock());
            if (!self || self->trackingHalf_ != half) return;
            // The one-shot timer is replaced by the repeating one in the same member, so
            // stopRepeating reaches whichever is current.
            self->repeatTimer_ = RunLoop::main().scheduleTimer(kAutorepeatInterval, true, [weak, half](Timer& t) {
                auto me = std::static_pointer_cast<Stepper>(weak.lock());
                if (!me || me->trackingHalf_ != half) {
                    t.invalidate();
                    return;
                }
                me->valueChangedByUser(me->stepBy(half), nullptr, me->continuous_);
            });
        });
    }
    return true;
}

bool Stepper::continueTrackingWithTouch(const Touch& touch, const Event*) {
    if (halfAt(touch.locationInView(this)) != trackingHalf_) {
        // The finger left the half it pressed: no more repeats.
        stopRepeating();
        // No half matches 0, so sliding back does not resume the repeat; a new press is needed.
        trackingHalf_ = 0;
        return false;
    }
    return true;
}

void Stepper::endTrackingWithTouch(const Touch*, const Event* event) {
    stopRepeating();
    trackingHalf_ = 0;
    finishValueTracking(event);
}

// Ends like a lifted finger: steps already taken stay.
void Stepper::cancelTrackingWithEvent(const Event* event) { endTrackingWithTouch(nullptr, event); }

AccessibilityTraits Stepper::fallbackAccessibilityTraits() const {
    return AccessibilityTrait::Adjustable | (isEnabled() ? 0 : AccessibilityTrait::NotEnabled);
}

std::string Stepper::fallbackAccessibilityValue() const {
    return platform::format("%g", value_);
}

// A disabled stepper does not move here either, because stepBy asks canIncrement, which includes
// the enabled state.
void Stepper::accessibilityIncrement() {
    valueChangedByUser(stepBy(+1), nullptr);
}

void Stepper::accessibilityDecrement() {
    valueChangedByUser(stepBy(-1), nullptr);
}

}  // namespace platform::ui
