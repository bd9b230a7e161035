// ActivityIndicatorView: the spinner. Twelve spokes fading round a circle,
// turned a twelfth of a turn at a time by a layer animation that repeats until
// stopAnimating (so the window keeps drawing frames only while one spins).
// Stopped, it hides itself unless hidesWhenStopped is off. A spinner that
// leaves the window and comes back spins on.
//
// Main thread only.
#pragma once

#include <optional>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Values as the phone platform numbers them.
enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View, public Accessible {
public:
    // One turn takes this long.
    static constexpr double kTurnDuration = 1.0;
    static constexpr const char* kAnimationKey = "activityIndicatorSpin";

    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    // A spinner of the style's size placed in the frame's origin.
    ActivityIndicatorView(const Rect& frame, ActivityIndicatorViewStyle style);
    const char* className() const override { return "ActivityIndicatorView"; }

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
    // The spokes' colour; none: the style's (white or grey).
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    // 20 points square, 37 for WhiteLarge.
    Size sizeThatFits(Size size) const override;
    void draw(GraphicsContext& context, const Rect& rect) override;
    void didMoveToWindow() override;

protected:
    // Accessibility: "In progress" while spinning.
    bool fallbackIsAccessibilityElement() const override;
    std::string fallbackAccessibilityLabel() const override;
    AccessibilityTraits fallbackAccessibilityTraits() const override;

private:
    void addSpin();
    Color spokeColor() const;

    ActivityIndicatorViewStyle style_;
    std::optional<Color> color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace platform::ui
