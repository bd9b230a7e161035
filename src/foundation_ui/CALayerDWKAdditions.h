// A layer as a picture (CALayer(CALayerDWKAdditions)): share pictures, the small
// avatars of the game progress, round photo cut-outs. Main thread only.
#pragma once

#include <optional>

#include "platform/ui/BezierPath.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"

// The layer and its sublayers drawn into a transparent picture of its bounds
// size at the main screen's scale; with a path, only what lies inside it.
platform::ui::ImageRef DWKImageRepresentationWithMaskPath(platform::ui::Layer& layer,
                                                          const std::optional<platform::ui::BezierPath>& maskPath);
