/*
 * Runs an on/off control built from two subviews, a track and a thumb, which take no touches so
 * that the control itself tracks them. They are made late by install, which does nothing until a
 * shared_ptr owns the switch. The look follows from on_: updateAppearance picks the colours and
 * layoutSubviews the thumb's place. User input ends in changeByUser, which sets the state and then
 * reports it.
 */
#include "platform/ui/Switch.h"

#include <cmath>

namespace platform::ui {

namespace {
const Color kDefaultOnTint = Color::rgba(0.3, 0.85, 0.39);
const Color kOffBorder = Color::white(0.9);
constexpr double kDragThreshold = 5;
}  // namespace

Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, Size{kWidth, kHeight})) {}

void Switch::install() {
    // The thumb check also ends a recursion: updateAppearance calls install again, so thumb_ must
    // be set before that call.
    if (thumb_ || weak_from_this().expired()) return;
    track_ = std::make_shared<View>();
    track_->setUserInteractionEnabled(false);
    track_->layer()->setCornerRadius(kHeight / 2);
    track_->layer()->setBorderWidth(1.5);
    thumb_ = std::make_shared<View>();
    thumb_->setUserInteractionEnabled(false);
    thumb_->layer()->setCornerRadius((kHeight - 4) / 2);
    thumb_->layer()->setShadowOpacity(0.3);
    thumb_->layer()->setShadowOffset({0, 2});
    thumb_->layer()->setShadowRadius(2);
    addSubview(track_);
    addSubview(thumb_);
    updateAppearance();
}

const ViewRef& Switch::thumbView() {
    install();
    return thumb_;
}

void Switch::setOn(bool on, bool animated) {
    on_ = on;
    install();
    if (!thumb_) return;
    if (animated) {
        auto self = std::static_pointer_cast<Switch>(shared_from_this());
        // layoutSubviews is called directly so that the thumb's new frame is set inside the
        // animation block; setNeedsLayout would leave it for a later pass.
        View::animateWithDuration(kToggleDuration, [self] {
            self->updateAppearance();
            self->layoutSubviews();
        });
    } else {
        updateAppearance();
        setNeedsLayout();
    }
}

void Switch::setOnTintColor(std::optional<Color> color) {
    onTint_ = color;
    updateAppearance();
}

void Switch::setThumbTintColor(std::optional<Color> color) {
    thumbTint_ = color;
    updateAppearance();
}

void Switch::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    setAlpha(enabled ? 1.0 : 0.5);
}

void Switch::updateAppearance() {
    install();
    if (!thumb_) return;
    const Color on = onTint_.value_or(kDefaultOnTint);
    track_->setBackgroundColor(on_ ? on : Color::white());
    track_->layer()->setBorderColor(on_ ? on : kOffBorder);
    thumb_->setBackgroundColor(thumbTint_.value_or(Color::white()));
}

Size Switch::sizeThatFits(Size) const { return {kWidth, kHeight}; }

void Switch::layoutSubviews() {
    install();
    const Rect b = bounds();
    // In bounds 44 high the track starts at round(6.5) = 7. The thumb is 27 wide with a margin of
    // 2, so from a track at x 0 it sits at 2 when off and at 51 - 2 - 27 = 22 when on.
    track_->setFrame(Rect(b.minX(), b.minY() + std::round((b.height() - kHeight) / 2), kWidth, kHeight));
    const Rect t = track_->frame();
    const double side = kHeight - 4;
    thumb_->setFrame(Rect(on_ ? t.maxX() - 2 - side : t.minX() + 2, t.minY() + 2, side, side));
}

bool Switch::beginTrackingWithTouch(const Touch& touch, const Event*) {
    touchStartX_ = touch.locationInView(this).x;
    dragged_ = false;
    return true;
}

bool Switch::continueTrackingWithTouch(const Touch& touch, const Event*) {
    // Once past 5 points the touch stays a drag, even if the finger comes back.
    if (std::fabs(touch.locationInView(this).x - touchStartX_) > kDragThreshold) dragged_ = true;
    return true;
}

void Switch::changeByUser(bool on, const Event* event) {
    const bool changed = on != on_;
    // The state is set before the report, so a listener reads the new value.
    if (changed) setOn(on, true);
    valueChangedByUser(changed, event);
}

void Switch::endTrackingWithTouch(const Touch* touch, const Event* event) {
    if (!touch) return;
    const Point p = touch->locationInView(this);
    if (dragged_) {
        // In bounds 51 wide the middle is 25.5, so a drag let go at x 30 means on, whatever the
        // state was.
        changeByUser(p.x > bounds().midX(), event);
    } else if (isTouchInside()) {
        changeByUser(!on_, event);
    }
}

AccessibilityTraits Switch::fallbackAccessibilityTraits() const {
    return AccessibilityTrait::Button | (isEnabled() ? 0 : AccessibilityTrait::NotEnabled);
}

std::string Switch::fallbackAccessibilityValue() const {
    return on_ ? "1" : "0";
}

bool Switch::accessibilityActivate() {
    if (!isEnabled()) return false;
    changeByUser(!on_, nullptr);
    return true;
}

}  // namespace platform::ui
