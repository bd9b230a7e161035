// Small view chores shared by the screens (UIView(DWKUIViewAdditions)):
// pixel-exact placement and the parallax tilt. Main thread only.
#pragma once

#include "platform/ui/View.h"

// Rounds the frame's origin to whole device pixels of the main screen (halves
// away from zero, in single precision, as the original did); the size stays.
// The frame is set only when it changes.
void DWK_adjustOriginToPixelGrid(platform::ui::View& view);

// Centres the view on the midpoint of the other view's bounds, then snaps its
// origin to the pixel grid.
void DWK_centerInView(platform::ui::View& view, const platform::ui::View& other);

// Parallax: replaces the view's motion effects by two that move its centre by
// −distance…+distance along the horizontal and vertical tilt axes.
void DWK_addDisplacementMotionEffectWithDistance(platform::ui::View& view, double distance);

// Removes every motion effect of the view.
void DWK_removeDisplacementMotionEffects(platform::ui::View& view);
