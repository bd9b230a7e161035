// AlertView: a titled message with buttons, shown in the middle of the screen
// over everything (see ModalPanel.h). Buttons are numbered in the order they
// were added: the cancel button given at creation is 0, the other titles
// follow. Two buttons stand side by side with the cancel button on the left;
// otherwise they are stacked with the cancel button last.
//
// A tap on a button: alertViewClickedButtonAtIndex, then
// alertViewWillDismissWithButtonIndex, the fade-out, then
// alertViewDidDismissWithButtonIndex. dismissWithClickedButtonIndex by code
// skips the clicked call. Tests answer the alert on top with
// answerTopAlertWithButtonIndex, which does what a tap does.
//
// Main thread only. The delegate is held weakly; a shown alert keeps itself
// alive until it is dismissed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ModalPanel.h"

namespace platform::ui {

class AlertView;
class Button;
class TextField;

// Values as the phone platform numbers them.
enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& alertView, long buttonIndex) {
        (void)alertView, (void)buttonIndex;
    }
    virtual void alertViewCancel(AlertView& alertView) { (void)alertView; }
    virtual void willPresentAlertView(AlertView& alertView) { (void)alertView; }
    virtual void didPresentAlertView(AlertView& alertView) { (void)alertView; }
    virtual void alertViewWillDismissWithButtonIndex(AlertView& alertView, long buttonIndex) {
        (void)alertView, (void)buttonIndex;
    }
    virtual void alertViewDidDismissWithButtonIndex(AlertView& alertView, long buttonIndex) {
        (void)alertView, (void)buttonIndex;
    }
};

class AlertView : public ModalPanel {
public:
    static constexpr double kWidth = 270;
    static constexpr double kButtonHeight = 44;

    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

    long addButtonWithTitle(std::string title);
    std::optional<std::string> buttonTitleAtIndex(long index) const;
    long numberOfButtons() const { return long(buttons_.size()); }
    // -1: none.
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long index);
    // The first button that is not the cancel button; -1 when none.
    long firstOtherButtonIndex() const;

    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    // The text fields of the input styles; null for others.
    std::shared_ptr<TextField> textFieldAtIndex(long index);

    void show();
    void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
    // What a tap on the button does.
    void clickButtonAtIndex(long buttonIndex);
    // The button views while shown (tests).
    std::shared_ptr<Button> buttonViewAtIndex(long index) const;

    // Shown alerts, oldest first, and the one on top.
    static std::vector<std::shared_ptr<AlertView>> visibleAlertViews();
    static std::shared_ptr<AlertView> topAlertView();
    // Taps the button of the alert on top; false when no alert shows or the
    // index names no button.
    static bool answerTopAlertWithButtonIndex(long buttonIndex);

protected:
    ViewRef makePanel(const Rect& bounds) override;
    void prepareAppearance(View& panel, const Rect& bounds) override;
    void animateDisappearance(View& panel, const Rect& bounds) override;

private:
    void ensureTextFields();

    std::string title_;
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> textFields_;
    std::vector<std::shared_ptr<Button>> buttonViews_;
    bool dismissing_ = false;
};

}  // namespace platform::ui
