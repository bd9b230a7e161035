/*
 * Turns a number in a range into the place of a thumb on a track, and a dragged thumb back into a
 * number. A changed range, value, picture or tint leads to a new layout, whose frames come from
 * trackRectForBounds and thumbRectForBounds; the touch methods measure with the same two, so
 * drawing and dragging agree. A drag starts in beginTrackingWithTouch, which notes the grab point
 * and the starting value for the later steps. The subviews are made late, by install, so code that
 * uses them calls it or tests for null first.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ImageView.h"

namespace platform::ui {

namespace {

const Color kDefaultMaximumTint = Color::white(0.72);

// Matches the whole state value first, then the normal state's picture; null when neither is set,
// which makes updateAppearance draw the plain look.
ImageRef lookup(const std::map<ControlState, ImageRef>& images, ControlState state) {
    if (auto it = images.find(state); it != images.end()) return it->second;
    if (auto it = images.find(ControlStates::Normal); it != images.end()) return it->second;
    return nullptr;
}

}  // namespace

Slider::Slider(const Rect& frame) : Control(frame) {}

// Needs a shared_ptr that already owns the slider, which is not so in the constructor; until then
// it returns and a later call tries again. thumbView_ is set before updateAppearance runs, so the
// install call in there returns at once instead of recursing.
void Slider::install() {
    if (thumbView_ || weak_from_this().expired()) return;
    minimumTrackView_ = std::make_shared<ImageView>();
    maximumTrackView_ = std::make_shared<ImageView>();
    thumbView_ = std::make_shared<ImageView>();
    // The order of adding is the stacking order: the full-width maximum track lies at the bottom,
    // the minimum track covers its left part, and the thumb is on top.
    addSubview(maximumTrackView_);
    addSubview(minimumTrackView_);
    addSubview(thumbView_);
    minimumTrackView_->setClipsToBounds(true);
    minimumTrackView_->setContentMode(ContentMode::Left);
    updateAppearance();
}

const std::shared_ptr<ImageView>& Slider::thumbView() {
    install();
    return thumbView_;
}

// value_ takes the clamped value at once even when animated; only the frames move over time. An
// unchanged value returns before any layout.
void Slider::setValue(double value, bool animated) {
    value = std::max(minimum_, std::min(maximum_, value));
    if (value == value_) return;
    value_ = value;
    if (animated && thumbView_) {
        auto self = std::static_pointer_cast<Slider>(shared_from_this());
        // Laying out inside the block puts the frame changes into the animation; setNeedsLayout
        // would put them off until after it. The captured shared_ptr keeps the slider alive as
        // long as the block exists.
        View::animateWithDuration(0.2, [self] { self->layoutSubviews(); });
    } else {
        setNeedsLayout();
    }
}

// The limit set last wins and pushes the other along: with a range of 0 to 1, a minimum of 5 makes
// the maximum 5 and the value 5 too.
void Slider::setMinimumValue(double value) {
    minimum_ = value;
    if (maximum_ < minimum_) maximum_ = minimum_;
    value_ = std::max(minimum_, std::min(maximum_, value_));
    setNeedsLayout();
}

void Slider::setMaximumValue(double value) {
    maximum_ = value;
    if (minimum_ > maximum_) minimum_ = maximum_;
    value_ = std::max(minimum_, std::min(maximum_, value_));
    setNeedsLayout();
}

// A null picture removes the state's entry, so that lookup falls back to the normal one again
// rather than finding a stored null.
void Slider::setMinimumTrackImage(ImageRef image, ControlState state) {
    if (image) minimumTrack_[state] = std::move(image); else minimumTrack_.erase(state);
    updateAppearance();
}
ImageRef Slider::minimumTrackImageForState(ControlState state) const { return lookup(minimumTrack_, state); }

void Slider::setMaximumTrackImage(ImageRef image, ControlState state) {
    if (image) maximumTrack_[state] = std::move(image); else maximumTrack_.erase(state);
    updateAppearance();
}
ImageRef Slider::maximumTrackImageForState(ControlState state) const { return lookup(maximumTrack_, state); }

void Slider::setThumbImage(ImageRef image, ControlState state) {
    if (image) thumb_[state] = std::move(image); else thumb_.erase(state);
    updateAppearance();
}
ImageRef Slider::thumbImageForState(ControlState state) const { return lookup(thumb_, state); }

void Slider::setMinimumTrackTintColor(std::optional<Color> color) {
    minimumTint_ = color;
    updateAppearance();
}

void Slider::setMaximumTrackTintColor(std::optional<Color> color) {
    maximumTint_ = color;
    updateAppearance();
}

void Slider::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    updateAppearance();
}

void Slider::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    updateAppearance();
}

// Runs again after each change of enabled or highlighted, since the pictures depend on the state.
// A picture and the plain look exclude each other, so each branch also clears what the other one
// set.
void Slider::updateAppearance() {
    install();
    if (!thumbView_) return;
    const ControlState s = state();
    auto minImage = minimumTrackImageForState(s), maxImage = maximumTrackImageForState(s);
    minimumTrackView_->setImage(minImage);
    maximumTrackView_->setImage(maxImage);
    minimumTrackView_->setContentMode(minImage ? ContentMode::ScaleToFill : ContentMode::Left);
    minimumTrackView_->setBackgroundColor(minImage ? std::nullopt : std::optional<Color>(minimumTint_.value_or(Color::tint())));
    maximumTrackView_->setBackgroundColor(maxImage ? std::nullopt : std::optional<Color>(maximumTint_.value_or(kDefaultMaximumTint)));
    minimumTrackView_->layer()->setCornerRadius(minImage ? 0 : 1);
    maximumTrackView_->layer()->setCornerRadius(maxImage ? 0 : 1);
    auto thumb = thumbImageForState(s);
    thumbView_->setImage(thumb);
    if (thumb) {
        thumbView_->setBackgroundColor(std::nullopt);
        thumbView_->layer()->setCornerRadius(0);
        thumbView_->layer()->setShadowOpacity(0);
        thumbView_->layer()->setBorderWidth(0);
    } else {
        thumbView_->setBackgroundColor(Color::white());
        thumbView_->layer()->setCornerRadius(kDefaultThumbSize / 2);
        thumbView_->layer()->setBorderWidth(0.5);
        thumbView_->layer()->setBorderColor(Color::white(0, 0.15));
        thumbView_->layer()->setShadowOpacity(0.25);
        thumbView_->layer()->setShadowOffset({0, 2});
        thumbView_->layer()->setShadowRadius(2);
    }
    // A disabled slider is dimmed only with the plain thumb; a thumb picture, even one found
    // through the normal state, keeps full opacity.
    setAlpha(isEnabled() ? 1.0 : (thumb ? 1.0 : 0.5));
    // Another picture may have another size, which moves the thumb and the track.
    setNeedsLayout();
}

// The minimum track's picture alone sets the height of both tracks. Rounding keeps the top edge a
// whole distance from the bounds: 31 high with a 2 point track gives 14.5, rounded to 15.
Rect Slider::trackRectForBounds(const Rect& b) const {
    const ImageRef image = minimumTrackImageForState(state());
    const double height = image ? image->size().height : 2;
    return Rect(b.minX(), b.minY() + std::round((b.height() - height) / 2), b.width(), height);
}

// The thumb stays wholly within the track, so it travels the track's width less its own: 118 wide
// with a 28 point thumb leaves 90, and halfway through the range x is 45. An empty range puts it
// at the left end instead of dividing by zero.
Rect Slider::thumbRectForBounds(const Rect& b, const Rect& track, double value) const {
    const ImageRef image = currentThumbImage();
    const Size size = image ? image->size() : Size{kDefaultThumbSize, kDefaultThumbSize};
    const double fraction = maximum_ > minimum_ ? (value - minimum_) / (maximum_ - minimum_) : 0;
    const double x = track.minX() + (track.width() - size.width) * fraction;
    return Rect(x, b.minY() + std::round((b.height() - size.height) / 2), size.width, size.height);
}

Size Slider::sizeThatFits(Size size) const {
    const ImageRef image = currentThumbImage();
    const double height = std::max(kDefaultHeight, image ? image->size().height : 0);
    return {size.width > 0 ? size.width : 118, height};
}

void Slider::layoutSubviews() {
    install();
    const Rect b = bounds();
    const Rect track = trackRectForBounds(b);
    const Rect thumb = thumbRectForBounds(b, track, value_);
    // The minimum track ends under the thumb's centre, where the thumb hides the seam.
    const double split = thumb.midX();
    thumbView_->setFrame(thumb);
    minimumTrackView_->setFrame(Rect(track.minX(), track.minY(), std::max(0.0, split - track.minX()), track.height()));
    maximumTrackView_->setFrame(track);
}

bool Slider::beginTrackingWithTouch(const Touch& touch, const Event*) {
    const Point p = touch.locationInView(this);
    const Rect b = bounds();
    const Rect thumb = thumbRectForBounds(b, trackRectForBounds(b), value_);
    // Negative insets grow the rectangle: the 28 point thumb can be grabbed in a square of 48.
    if (!thumb.insetBy(-kThumbTouchMargin, -kThumbTouchMargin).contains(p)) return false;
    // Kept for the whole drag and subtracted in valueForTouch, so the thumb does not jump to
    // centre itself under the finger.
    grabOffset_ = p.x - thumb.midX();
    valueAtTouchDown_ = value_;
    return true;
}

// The inverse of thumbRectForBounds: with a track of 118 and a thumb of 28, a thumb centre at 59
// gives (59 - 14) / 90, half the range. The fraction is clamped, so a finger beyond the track
// gives a limit. A track no wider than the thumb leaves no travel, and the value stays.
double Slider::valueForTouch(const Touch& touch) const {
    const Rect b = bounds();
    const Rect track = trackRectForBounds(b);
    const double thumbWidth = thumbRectForBounds(b, track, value_).width();
    const double span = track.width() - thumbWidth;
    if (span <= 0) return value_;
    const double centre = touch.locationInView(this).x - grabOffset_;
    const double fraction = std::max(0.0, std::min(1.0, (centre - track.minX() - thumbWidth / 2) / span));
    return minimum_ + fraction * (maximum_ - minimum_);
}

bool Slider::continueTrackingWithTouch(const Touch& touch, const Event* event) {
    const double v = valueForTouch(touch);
    const bool changed = v != value_;
    if (changed) {
        value_ = v;
        // Laid out at once, without animation, so the thumb keeps up with the finger.
        layoutSubviews();
    }
    valueChangedByUser(changed, event, continuous_);
    return true;
}

void Slider::endTrackingWithTouch(const Touch*, const Event* event) {
    // Compared with the value at touch down, so a drag that returns to its start counts as no
    // change.
    finishValueTracking(event, value_ != valueAtTouchDown_);
}

AccessibilityTraits Slider::fallbackAccessibilityTraits() const {
    return AccessibilityTrait::Adjustable | (isEnabled() ? 0 : AccessibilityTrait::NotEnabled);
}

// The share of the range, not the value itself: 2 in a range of 0 to 5 reads as 40%.
std::string Slider::fallbackAccessibilityValue() const {
    const double fraction = maximum_ > minimum_ ? (value_ - minimum_) / (maximum_ - minimum_) : 0;
    return std::to_string(long(std::lround(fraction * 100))) + "%";
}

// Takes a fraction of the range: 0.1 in a range of 0 to 5 moves by 0.5. setValue clamps, so at a
// limit the comparison reports no change.
void Slider::adjustBy(double fraction) {
    if (!isEnabled()) return;
    const double before = value_;
    setValue(value_ + fraction * (maximum_ - minimum_), false);
    valueChangedByUser(value_ != before, nullptr);
}

void Slider::accessibilityIncrement() { adjustBy(0.1); }
void Slider::accessibilityDecrement() { adjustBy(-0.1); }

}  // namespace platform::ui
