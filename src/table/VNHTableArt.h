// How the table's views find their pictures: bundle images by name (drawn at
// build time by apps/make-art), and the colour-blind choice, which is read
// each time a picture is chosen so that a changed setting shows on the next
// card or track that is set. Main thread only.
#pragma once

#include <string>

#include "platform/ui/Image.h"

inline constexpr const char* VNHUserDefaultsColorblindMode = "ColorblindMode";

// The bundle image, or null with a log line naming the missing picture.
platform::ui::ImageRef VNHTableImage(const std::string& name);
bool VNHColorblindMode();
// "CB_" + name while colour-blind mode is on and such a picture exists, else name.
std::string VNHColorblindImageName(const std::string& name);
