/*
 * Draws a fixed ring of spokes and lets a repeating layer animation turn it, so spinning itself
 * asks for no new drawing. The animating_ flag is the state the rest follows: starting and
 * stopping set it, add or remove the animation and change the view's visibility, and arrival in a
 * window uses it to restore a lost animation. A change of style or colour redraws the spokes and
 * leaves the animation alone.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/base/Bundle.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"

namespace platform::ui {

namespace {

constexpr int kSpokes = 12;

double sideForStyle(ActivityIndicatorViewStyle style) {
    return style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
}

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : ActivityIndicatorView(Rect(), style) {}

// The frame gives just its origin; the size comes from the style. The view begins hidden because
// it begins stopped with hidesWhenStopped_ on.
ActivityIndicatorView::ActivityIndicatorView(const Rect& frame, ActivityIndicatorViewStyle style)
    : View(Rect(frame.origin, Size{sideForStyle(style), sideForStyle(style)})), style_(style) {
    setDrawsContent(true);
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    // The centre is read before the size changes and set again after, so the spinner grows in
    // place: 20 points round x = 100 span 90 to 110, and as WhiteLarge 81.5 to 118.5.
    const Rect f = frame();
    const double side = sideForStyle(style);
    setBounds(Rect(0, 0, side, side));
    setCenter(f.center());
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(std::optional<Color> color) {
    color_ = color;
    setNeedsDisplay();
}

Color ActivityIndicatorView::spokeColor() const {
    if (color_) return *color_;
    return style_ == ActivityIndicatorViewStyle::Gray ? Color::white(0.5) : Color::white();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While it spins, the new setting waits for stopAnimating; a stopped spinner appears or
    // disappears at once.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::addSpin() {
    auto spin = KeyframeAnimation::animationWithKeyPath("transform.rotation.z");
    std::vector<AnimationValue> values;
    // Thirteen angles from 0 to a full turn; i = 3 gives a quarter turn. Discrete mode jumps
    // between them, so each spoke lands where its neighbour stood.
    for (int i = 0; i <= kSpokes; ++i) values.emplace_back(2 * M_PI * i / kSpokes);
    spin->setValues(std::move(values));
    spin->setCalculationMode(CalculationMode::Discrete);
    spin->setDuration(kTurnDuration);
    spin->setRepeatCount(kRepeatForever);
    layer()->addAnimation(spin, kAnimationKey);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    addSpin();
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    layer()->removeAnimationForKey(kAnimationKey);
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::didMoveToWindow() {
    // The key check keeps a spin still on the layer from being added again.
    if (animating_ && window() && !layer()->animationForKey(kAnimationKey)) addSpin();
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    const double side = sideForStyle(style_);
    return {side, side};
}

void ActivityIndicatorView::draw(GraphicsContext& context, const Rect&) {
    const Rect b = bounds();
    const Point c = b.center();
    const double radius = std::min(b.width(), b.height()) / 2;
    const double width = style_ == ActivityIndicatorViewStyle::WhiteLarge ? 3.5 : 2.0;
    const Color color = spokeColor();
    for (int i = 0; i < kSpokes; ++i) {
        // The leading spoke is opaque; the ones behind it fade.
        const double angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        // The fade grows with the distance behind spoke 0: i = 0 gives 1.0, i = 11 gives 0.9375,
        // and i = 1, the farthest behind, gives 0.3125.
        const double alpha = 1.0 - 0.75 * double((kSpokes - i) % kSpokes) / kSpokes;
        const Point inner{c.x + std::cos(angle) * radius * 0.45, c.y + std::sin(angle) * radius * 0.45};
        const Point outer{c.x + std::cos(angle) * (radius - width / 2), c.y + std::sin(angle) * (radius - width / 2)};
        context.strokeLine(inner, outer, width, color.withAlpha(color.alpha * alpha));
    }
}

bool ActivityIndicatorView::fallbackIsAccessibilityElement() const { return animating_; }

std::string ActivityIndicatorView::fallbackAccessibilityLabel() const {
    return Bundle::main().localizedString("In progress");
}

AccessibilityTraits ActivityIndicatorView::fallbackAccessibilityTraits() const { return AccessibilityTrait::UpdatesFrequently; }

}  // namespace platform::ui
