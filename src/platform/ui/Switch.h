// Switch: on or off. A tap flips it; dragging the knob leaves it on the side
// where the knob is let go. Either way ValueChanged goes out only when the
// state changed. setOn by code sends nothing.
//
// Accessibility: an element with the Button trait whose value is "1" when on
// and "0" when off; the reader's activation flips it.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Control.h"

namespace platform::ui {

class Switch : public Control, public Accessible {
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;
    static constexpr double kToggleDuration = 0.25;

    explicit Switch(const Rect& frame = Rect());
    const char* className() const override { return "Switch"; }

    bool isOn() const { return on_; }
    void setOn(bool on) { setOn(on, false); }
    void setOn(bool on, bool animated);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> color);

    const ViewRef& thumbView();

    void setEnabled(bool enabled) override;
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;

    bool beginTrackingWithTouch(const Touch& touch, const Event* event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event* event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;

    bool accessibilityActivate() override;

protected:
    AccessibilityTraits fallbackAccessibilityTraits() const override;
    std::string fallbackAccessibilityValue() const override;

private:
    void install();
    void updateAppearance();
    void changeByUser(bool on, const Event* event);

    bool on_ = false;
    std::optional<Color> onTint_;
    std::optional<Color> thumbTint_;
    ViewRef track_;
    ViewRef thumb_;
    double touchStartX_ = 0;
    bool dragged_ = false;
};

}  // namespace platform::ui
