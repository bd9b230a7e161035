// Action sheets whose answer arrives in blocks (UIActionSheet(BlockAdditions)).
// The two blocks are kept process-wide, copied at each show: one sheet is open
// at a time, and showing another replaces the blocks of the first. The cancel
// button, when asked for, is titled with the localized "Cancel" and comes after
// the given titles (after the destructive button too, when there is one); its
// tap runs the cancel block, every other button the dismiss block with its
// index.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/NavigationBar.h"

// Where the sheet is shown from: a view, or a bar button item.
using ActionSheetAnchor = std::variant<platform::ui::ViewRef, std::shared_ptr<platform::ui::BarButtonItem>>;

// +actionSheetWithTitle:buttons:showInView:showCancel:onDismiss:onCancel:style:
std::shared_ptr<platform::ui::ActionSheet> actionSheetWithTitle(const std::string& title,
                                                                const std::vector<std::string>& buttons,
                                                                const ActionSheetAnchor& showInView, bool showCancel,
                                                                std::function<void(long buttonIndex)> onDismiss,
                                                                std::function<void()> onCancel,
                                                                platform::ui::ActionSheetStyle style);

// +actionSheetWithTitle:destructiveButtonTitle:buttons:showInView:showCancel:onDismiss:onCancel:style:
std::shared_ptr<platform::ui::ActionSheet> actionSheetWithTitle(
    const std::string& title, const std::optional<std::string>& destructiveButtonTitle,
    const std::vector<std::string>& buttons, const ActionSheetAnchor& showInView, bool showCancel,
    std::function<void(long buttonIndex)> onDismiss, std::function<void()> onCancel,
    platform::ui::ActionSheetStyle style);

// +actionSheet:didDismissWithButtonIndex: (the sheets' delegate call).
void actionSheetDidDismissWithButtonIndex(platform::ui::ActionSheet& actionSheet, long buttonIndex);
