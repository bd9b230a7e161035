// ActionSheet: a set of choices that slides up from the bottom of the screen
// over everything (see ModalPanel.h): an optional title, the destructive
// button (red), the other buttons, and the cancel button set apart below.
// Buttons are numbered in the order they were added; made with titles, the
// destructive button comes first, then the others, then the cancel button.
//
// A tap on a button: actionSheetClickedButtonAtIndex, then
// actionSheetWillDismissWithButtonIndex, the slide down, then
// actionSheetDidDismissWithButtonIndex. Tests answer the sheet on top with
// answerTopActionSheetWithButtonIndex. On the desktop, as on a phone, a sheet
// shown from a bar button item or a rectangle shows the same way as in a view.
//
// Main thread only. The delegate is held weakly; a shown sheet keeps itself
// alive until it is dismissed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ModalPanel.h"

namespace platform::ui {

class ActionSheet;
class BarButtonItem;
class Button;

// Values as the phone platform numbers them.
enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackOpaque = 1, BlackTranslucent = 2 };

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet& actionSheet, long buttonIndex) {
        (void)actionSheet, (void)buttonIndex;
    }
    virtual void actionSheetCancel(ActionSheet& actionSheet) { (void)actionSheet; }
    virtual void willPresentActionSheet(ActionSheet& actionSheet) { (void)actionSheet; }
    virtual void didPresentActionSheet(ActionSheet& actionSheet) { (void)actionSheet; }
    virtual void actionSheetWillDismissWithButtonIndex(ActionSheet& actionSheet, long buttonIndex) {
        (void)actionSheet, (void)buttonIndex;
    }
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& actionSheet, long buttonIndex) {
        (void)actionSheet, (void)buttonIndex;
    }
};

class ActionSheet : public ModalPanel {
public:
    static constexpr double kButtonHeight = 44;
    static constexpr double kMargin = 8;

    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                std::vector<std::string> otherButtonTitles);

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }

    long addButtonWithTitle(std::string title);
    std::optional<std::string> buttonTitleAtIndex(long index) const;
    long numberOfButtons() const { return long(buttons_.size()); }
    // -1: none.
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long index);
    long destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(long index);
    // The first button that is neither cancel nor destructive; -1 when none.
    long firstOtherButtonIndex() const;
    ActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(ActionSheetStyle style) { style_ = style; }

    // The view (or item) only says where the sheet comes from; it covers the
    // screen either way.
    void showInView(const ViewRef& view);
    void showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated);
    void showFromRect(const Rect& rect, const ViewRef& view, bool animated);
    void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
    void clickButtonAtIndex(long buttonIndex);
    std::shared_ptr<Button> buttonViewAtIndex(long index) const;

    static std::vector<std::shared_ptr<ActionSheet>> visibleActionSheets();
    static std::shared_ptr<ActionSheet> topActionSheet();
    static bool answerTopActionSheetWithButtonIndex(long buttonIndex);

protected:
    ViewRef makePanel(const Rect& bounds) override;
    void prepareAppearance(View& panel, const Rect& bounds) override;
    void animateDisappearance(View& panel, const Rect& bounds) override;

private:
    void show(bool animated);

    std::string title_;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    long destructiveIndex_ = -1;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    std::vector<std::shared_ptr<Button>> buttonViews_;
    bool dismissing_ = false;
};

}  // namespace platform::ui
