/*
 * Passes two screen-reader notifications to the UI kit, one through the main run loop and one
 * directly.
 */
#include "foundation_ui/VNHAccessibilityHelper+Posting.h"

#include "platform/base/RunLoop.h"

using platform::ui::AccessibilityNotification;

void postScreenDidChangeWithNextAccessiblityElement(std::optional<platform::ui::AccessibilityItem> element) {
    // The element is captured by value, because the caller's argument is gone when the post runs.
    platform::RunLoop::main().post([element] {
        platform::ui::postAccessibilityNotification(AccessibilityNotification::ScreenChanged, element);
    });
}

void postLayoutDidChangeWithNextAccessiblityElement(std::optional<platform::ui::AccessibilityItem> element) {
    platform::ui::postAccessibilityNotification(AccessibilityNotification::LayoutChanged, element);
}
