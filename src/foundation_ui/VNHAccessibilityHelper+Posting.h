// The screen-reader posts of VNHAccessibilityHelper. The helper's spoken texts
// live with the model (model/VNHAccessibilityHelper.h), which knows no UI; its
// two posting operations need the UI kit and live here, under the operations'
// own names.
//
// Main thread only.
#pragma once

#include <optional>

#include "platform/ui/Accessibility.h"

// +postScreenDidChangeWithNextAccessiblityElement: the screen-changed post with
// the element to move to (or none), always on a later turn of the main queue.
void postScreenDidChangeWithNextAccessiblityElement(std::optional<platform::ui::AccessibilityItem> element);

// +postLayoutDidChangeWithNextAccessiblityElement: the layout-changed post, at once.
void postLayoutDidChangeWithNextAccessiblityElement(std::optional<platform::ui::AccessibilityItem> element);
