// The game font and handing it to a screen's labels and buttons
// (UIFont(DWKUIFontAdditions)). Main thread only.
#pragma once

#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

// The font "GloucesterMT-ExtraCondensed" at the point size.
platform::ui::FontRef gameFontOfSize(double pointSize);

// Labels, and the title labels of buttons, get the game font at the point size
// of their current font; other views are left alone.
void replaceFontOfViewsWithGameFont(const std::vector<platform::ui::ViewRef>& views);
