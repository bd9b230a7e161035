/*
 * Builds and shows action sheets and routes their answer to one of two blocks. Showing stores both
 * blocks in process-wide variables, assembles the buttons and presents the sheet; the shared
 * delegate later forwards the dismissal to a free function, which picks the block by comparing the
 * index with the sheet's cancel index.
 */
#include "foundation_ui/UIActionSheetBlockAdditions.h"

#include "platform/base/Bundle.h"

using platform::ui::ActionSheet;

namespace {

// Both blocks stay here after an answer, so whatever they capture lives until the next sheet
// replaces them.
std::function<void(long)> gDismissBlock;
std::function<void()> gCancelBlock;

// The class stands as the sheets' delegate; this object passes the call on.
class SheetDelegate : public platform::ui::ActionSheetDelegate {
public:
    void actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, long buttonIndex) override {
        ::actionSheetDidDismissWithButtonIndex(sheet, buttonIndex);
    }
};

std::shared_ptr<platform::ui::ActionSheetDelegate> sheetDelegate() {
    // The holder is never freed, so the delegate stays available to every sheet and is not torn
    // down with other statics at exit.
    static const auto* delegate = new std::shared_ptr<SheetDelegate>(std::make_shared<SheetDelegate>());
    return *delegate;
}

}  // namespace

std::shared_ptr<ActionSheet> actionSheetWithTitle(const std::string& title, const std::vector<std::string>& buttons,
                                                  const ActionSheetAnchor& showInView, bool showCancel,
                                                  std::function<void(long)> onDismiss, std::function<void()> onCancel,
                                                  platform::ui::ActionSheetStyle style) {
    return actionSheetWithTitle(title, std::nullopt, buttons, showInView, showCancel, std::move(onDismiss),
                                std::move(onCancel), style);
}

std::shared_ptr<ActionSheet> actionSheetWithTitle(const std::string& title,
                                                  const std::optional<std::string>& destructiveButtonTitle,
                                                  const std::vector<std::string>& buttons,
                                                  const ActionSheetAnchor& showInView, bool showCancel,
                                                  std::function<void(long)> onDismiss, std::function<void()> onCancel,
                                                  platform::ui::ActionSheetStyle style) {
    // Stored before the sheet is shown, so its answer finds its own blocks. An empty block is
    // stored too and clears the earlier one.
    gCancelBlock = std::move(onCancel);
    gDismissBlock = std::move(onDismiss);
    auto sheet = std::make_shared<ActionSheet>(title, sheetDelegate(), std::nullopt, destructiveButtonTitle,
                                               std::vector<std::string>());
    sheet->setActionSheetStyle(style);
    for (const auto& button : buttons) sheet->addButtonWithTitle(button);
    if (showCancel) {
        sheet->addButtonWithTitle(platform::Bundle::main().localizedString("Cancel"));
        // The cancel button was added last, so its index is the number of buttons before it: three
        // titles and a destructive button give 4, three titles alone give 3.
        sheet->setCancelButtonIndex(long(buttons.size()) + (destructiveButtonTitle ? 1 : 0));
    }
    // A bar button item that is null falls through to the branch below, where the variant holds no
    // view and showInView gets null.
    if (auto* item = std::get_if<std::shared_ptr<platform::ui::BarButtonItem>>(&showInView); item && *item) {
        sheet->showFromBarButtonItem(*item, true);
    } else {
        const auto* view = std::get_if<platform::ui::ViewRef>(&showInView);
        sheet->showInView(view ? *view : nullptr);
    }
    return sheet;
}

void actionSheetDidDismissWithButtonIndex(ActionSheet& actionSheet, long buttonIndex) {
    // Cancel returns even without a cancel block, so its index never reaches the dismiss block.
    if (buttonIndex == actionSheet.cancelButtonIndex()) {
        if (gCancelBlock) {
            // A copy, because the block may show another sheet, which assigns new blocks to these
            // variables while this one is still running.
            auto block = gCancelBlock;
            block();
        }
        return;
    }
    if (gDismissBlock) {
        auto block = gDismissBlock;
        block(buttonIndex);
    }
}
