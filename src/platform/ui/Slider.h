// Slider: a value between a minimum and a maximum, chosen by dragging the
// thumb along the track. Only a touch that lands on the thumb (or within
// kThumbTouchMargin of it) drags it; the value follows the finger, keeping the
// point of the thumb that was grabbed under it, and ValueChanged goes out on
// every change while dragging (continuous, the default) or once when the
// finger lifts. Setting the value by code sends nothing.
//
// Looks: track and thumb pictures per control state (a state without its own
// falls back to the normal one), else a thin two-coloured track and a round
// white thumb.
//
// Accessibility: an adjustable element whose value is the percentage; the
// reader's increment and decrement move it by a tenth of the range and send
// ValueChanged.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace platform::ui {


class Slider : public Control, public Accessible {
public:
    static constexpr double kDefaultThumbSize = 28;
    static constexpr double kThumbTouchMargin = 10;
    static constexpr double kDefaultHeight = 31;

    explicit Slider(const Rect& frame = Rect());
    const char* className() const override { return "Slider"; }

    double value() const { return value_; }
    void setValue(double value) { setValue(value, false); }
    void setValue(double value, bool animated);
    double minimumValue() const { return minimum_; }
    void setMinimumValue(double value);
    double maximumValue() const { return maximum_; }
    void setMaximumValue(double value);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    void setMinimumTrackImage(ImageRef image, ControlState state);
    ImageRef minimumTrackImageForState(ControlState state) const;
    void setMaximumTrackImage(ImageRef image, ControlState state);
    ImageRef maximumTrackImageForState(ControlState state) const;
    void setThumbImage(ImageRef image, ControlState state);
    ImageRef thumbImageForState(ControlState state) const;
    ImageRef currentThumbImage() const { return thumbImageForState(state()); }

    std::optional<Color> minimumTrackTintColor() const { return minimumTint_; }
    void setMinimumTrackTintColor(std::optional<Color> color);
    std::optional<Color> maximumTrackTintColor() const { return maximumTint_; }
    void setMaximumTrackTintColor(std::optional<Color> color);

    // Geometry the phone lets subclasses change.
    virtual Rect trackRectForBounds(const Rect& bounds) const;
    virtual Rect thumbRectForBounds(const Rect& bounds, const Rect& trackRect, double value) const;

    // The thumb's view (tests, layout).
    const std::shared_ptr<ImageView>& thumbView();

    void setEnabled(bool enabled) override;
    void setHighlighted(bool highlighted) override;
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;

    bool beginTrackingWithTouch(const Touch& touch, const Event* event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event* event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;

    void accessibilityIncrement() override;
    void accessibilityDecrement() override;

protected:
    AccessibilityTraits fallbackAccessibilityTraits() const override;
    std::string fallbackAccessibilityValue() const override;

private:
    void install();
    void updateAppearance();
    double valueForTouch(const Touch& touch) const;
    void adjustBy(double fraction);

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    bool continuous_ = true;
    std::map<ControlState, ImageRef> minimumTrack_;
    std::map<ControlState, ImageRef> maximumTrack_;
    std::map<ControlState, ImageRef> thumb_;
    std::optional<Color> minimumTint_;
    std::optional<Color> maximumTint_;
    std::shared_ptr<ImageView> minimumTrackView_;
    std::shared_ptr<ImageView> maximumTrackView_;
    std::shared_ptr<ImageView> thumbView_;
    double grabOffset_ = 0;
    double valueAtTouchDown_ = 0;
};

}  // namespace platform::ui
