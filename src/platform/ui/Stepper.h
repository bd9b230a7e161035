// Stepper: a value changed in steps by a minus and a plus half. A touch on an
// enabled half steps at once (ValueChanged); held down with autorepeat on, it
// steps again after kAutorepeatDelay and then every kAutorepeatInterval while
// the finger stays on that half (with continuous off, the one ValueChanged
// goes out when the finger lifts). At a limit that half is disabled unless
// the stepper wraps round.
//
// Accessibility: an adjustable element; the reader's increment and decrement
// press the halves.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/base/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Control.h"

namespace platform::ui {

class Label;

class Stepper : public Control, public Accessible {
public:
    static constexpr double kAutorepeatDelay = 0.5;
    static constexpr double kAutorepeatInterval = 0.1;

    explicit Stepper(const Rect& frame = Rect());
    ~Stepper() override;
    const char* className() const override { return "Stepper"; }

    double value() const { return value_; }
    void setValue(double value);
    double minimumValue() const { return minimum_; }
    void setMinimumValue(double value);
    double maximumValue() const { return maximum_; }
    void setMaximumValue(double value);
    double stepValue() const { return step_; }
    void setStepValue(double step);
    bool wraps() const { return wraps_; }
    void setWraps(bool wraps);
    bool autorepeat() const { return autorepeat_; }
    void setAutorepeat(bool autorepeat) { autorepeat_ = autorepeat; }
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    bool canDecrement() const;
    bool canIncrement() const;

    void setEnabled(bool enabled) override;
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;

    bool beginTrackingWithTouch(const Touch& touch, const Event* event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event* event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void cancelTrackingWithEvent(const Event* event) override;

    void accessibilityIncrement() override;
    void accessibilityDecrement() override;

protected:
    AccessibilityTraits fallbackAccessibilityTraits() const override;
    std::string fallbackAccessibilityValue() const override;

private:
    void install();
    void updateAppearance();
    // One step in the direction (+1 or -1); true when the value changed.
    bool stepBy(int direction);
    void stopRepeating();
    int halfAt(Point p) const;

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 100;
    double step_ = 1;
    bool wraps_ = false;
    bool autorepeat_ = true;
    bool continuous_ = true;
    int trackingHalf_ = 0;
    TimerRef repeatTimer_;
    std::shared_ptr<Label> minusLabel_;
    std::shared_ptr<Label> plusLabel_;
    ViewRef divider_;
};

}  // namespace platform::ui
