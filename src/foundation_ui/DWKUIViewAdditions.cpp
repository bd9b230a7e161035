/*
 * Places views on whole device pixels and gives them a tilt effect. Centring sets the centre first
 * and then goes through the pixel snapping, since a midpoint can leave the origin between pixels.
 * Adding the tilt goes through the removal, so a view carries one pair of effects however often it
 * is asked for.
 */
#include "foundation_ui/DWKUIViewAdditions.h"

#include <cmath>

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "platform/ui/MotionEffect.h"
#include "platform/ui/Screen.h"

using namespace platform::ui;

namespace {

// The original computed in float: roundf(s × v) / s.
double snapped(double value, float scale) {
    // At scale 2, 10.3 becomes 20.6, rounds to 21 and gives 10.5; at scale 1, 10.3 gives 10.
    const float v = static_cast<float>(value);
    return static_cast<double>(std::roundf(scale * v) / scale);
}

}  // namespace

void DWK_adjustOriginToPixelGrid(View& view) {
    const float scale = static_cast<float>(Screen::mainScreen().scale());
    const Rect frame = view.frame();
    Rect adjusted = frame;
    adjusted.origin.x = snapped(frame.origin.x, scale);
    adjusted.origin.y = snapped(frame.origin.y, scale);
    if (!(adjusted == frame)) view.setFrame(adjusted);
}

void DWK_centerInView(View& view, const View& other) {
    const Rect bounds = other.bounds();
    // The midpoint is in the other view's own coordinates, the space its direct subviews are
    // placed in. A view 101 wide in bounds 320 wide starts at 109.5, which the snapping moves to
    // 110 at scale 1.
    view.setCenter(Point{bounds.midX(), bounds.midY()});
    DWK_adjustOriginToPixelGrid(view);
}

void DWK_addDisplacementMotionEffectWithDistance(View& view, double distance) {
    if (!DWK_isIOS7OrHigher()) return;
    // Clears all effects, including ones not added here, so repeated calls replace the tilt and do
    // not add up.
    DWK_removeDisplacementMotionEffects(view);
    auto horizontal = std::make_shared<InterpolatingMotionEffect>(
        "center.x", InterpolatingMotionEffectType::TiltAlongHorizontalAxis);
    horizontal->setMinimumRelativeValue(-distance);
    horizontal->setMaximumRelativeValue(distance);
    auto vertical =
        std::make_shared<InterpolatingMotionEffect>("center.y", InterpolatingMotionEffectType::TiltAlongVerticalAxis);
    vertical->setMinimumRelativeValue(-distance);
    vertical->setMaximumRelativeValue(distance);
    addMotionEffect(view, horizontal);
    addMotionEffect(view, vertical);
}

void DWK_removeDisplacementMotionEffects(View& view) {
    if (!DWK_isIOS7OrHigher()) return;
    // A copy: removing while walking the view's own list would skip effects.
    const std::vector<MotionEffectRef> effects = motionEffects(view);
    for (const MotionEffectRef& effect : effects) removeMotionEffect(view, effect.get());
}
