// The SDK's picture helpers: images of its resource bundle with their
// double-resolution variant, the app's own icon file for the update screen's
// header, and preparing that icon (scaled to fit a box, rounded corners, an
// alpha channel).
//
// Images are immutable and may be made on any thread; the helpers that read
// the main screen's scale or idiom follow the screen's rules (main thread).
#pragma once

#include <optional>
#include <string>

#include "platform/base/Value.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace platform {
class Bundle;
}

// The grey whose channels are all `value` (0–255, as the designs give them).
inline platform::ui::Color bit_grey(double value) { return platform::ui::Color::white(value / 255.0); }

// The file `name` in the folder `bundleFolder` of the main bundle's resources.
platform::ui::ImageRef bit_bundleImage(const std::string& name, const std::string& bundleFolder);
// The picture at `path`; on a 2× screen its "@2x" neighbour first when there is one.
platform::ui::ImageRef bit_imageAtPath(const std::string& path);

// Of the icon files named in `names` (an array of names, with or without
// extension; "png" when none), the one as high as the device's icon, else the
// highest below it; its name without extension. Nothing when no file fits.
std::optional<std::string> bit_bestIconFileName(const platform::Bundle& bundle, const platform::Value& names);
// The app's icon file named by the Info.plist of `infoBundle`, looked up in
// `resourceBundle`; "Icon" (of "Icon.png") as the last resort.
std::optional<std::string> bit_applicationIconFileName(const platform::Bundle& infoBundle,
                                                       const platform::Bundle& resourceBundle);

// The image itself when it has alpha, else a copy of it with alpha.
platform::ui::ImageRef bit_imageWithAlphaChannel(const platform::ui::ImageRef& image);
// The image scaled to fit `target` (points), keeping its proportions. With
// `honourScale` the image's own scale counts and the result is at the main
// screen's scale; otherwise both are 1.
platform::ui::ImageRef bit_imageScaledToFit(const platform::ui::ImageRef& image, platform::ui::Size target,
                                            bool honourScale);
// The image clipped to a rounded rectangle inset by `borderSize` on every side.
platform::ui::ImageRef bit_imageWithRoundedCorners(const platform::ui::ImageRef& image, int cornerSize, int borderSize);
// Adds a closed rectangle to `path` whose corners are quarter ellipses of
// `ovalWidth` × `ovalHeight`; a plain rectangle when either is 0.
void bit_addRoundedRectToPath(platform::ui::BezierPath& path, const platform::ui::Rect& rect, double ovalWidth,
                              double ovalHeight);
