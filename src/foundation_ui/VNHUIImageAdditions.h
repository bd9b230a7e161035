// Pictures made from pictures (UIImage(VNHUIImageAdditions)): the round avatars
// of the next-table button, darkened button pictures and aspect-fill crops.
// Main thread only (the avatar helpers reuse two image views).
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

// The picture scaled into a 45 × 45 point square, cut to the circle inscribed
// in it, at the screen's scale.
platform::ui::ImageRef VNH_nextTableImage(const platform::ui::ImageRef& image);
// The same at half opacity.
platform::ui::ImageRef VNH_nextTableImageHighlighted(const platform::ui::ImageRef& image);
// The picture darkened by black at alpha 0.3 where it is opaque.
platform::ui::ImageRef VNH_buttonHighlightedImage(const platform::ui::Image& image);
// The picture with the colour laid over its opaque parts (source-atop), at its
// own size and the screen's scale.
platform::ui::ImageRef tintedImageUsingColor(const platform::ui::Image& image, const platform::ui::Color& color);
// The middle of the picture scaled to fill the size (points) without
// distortion, at the picture's own scale.
platform::ui::ImageRef imageScaledToFill(const platform::ui::Image& image, platform::ui::Size size);
