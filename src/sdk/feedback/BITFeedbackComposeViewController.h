// BITFeedbackComposeViewController: the screen on which the user writes one
// feedback message: a text view under a bar with Cancel and Send. Before the
// user writes it shows the user data form when the feedback manager wants a
// name or address it lacks. Send hands the text to the manager; the delegate
// hears how the screen finished and closes it (without a delegate the screen
// closes itself).
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/Value.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "sdk/BITOptionalMethods.h"
#include "sdk/feedback/BITFeedbackUserDataViewController.h"

class BITFeedbackManager;
class BITFeedbackComposeViewController;

enum class BITFeedbackComposeResult : uint64_t { Cancelled = 0, Submitted = 1 };

// Both methods optional: asked only when respondsToSelector says so.
class BITFeedbackComposeViewControllerDelegate : public virtual BITOptionalMethods {
public:
    static constexpr const char* kDidFinishWithResult = "feedbackComposeViewController:didFinishWithResult:";
    static constexpr const char* kDidFinish = "feedbackComposeViewControllerDidFinish:";
    virtual void feedbackComposeViewControllerDidFinishWithResult(BITFeedbackComposeViewController&,
                                                                  BITFeedbackComposeResult) {}
    virtual void feedbackComposeViewControllerDidFinish(BITFeedbackComposeViewController&) {}
};

// An item to prefill the text with: a text, or a URL.
struct BITFeedbackComposeURL {
    std::string absoluteString;
};
using BITFeedbackComposeItem = std::variant<std::string, BITFeedbackComposeURL, platform::Value>;

class BITFeedbackComposeViewController : public platform::ui::ViewController,
                                         public BITFeedbackUserDataDelegate,
                                         public platform::ui::TextViewDelegate {
public:
    // The screen of a manager (null: the SDK manager's feedback manager).
    explicit BITFeedbackComposeViewController(std::shared_ptr<BITFeedbackManager> manager = nullptr);
    ~BITFeedbackComposeViewController() override;
    const char* className() const override { return "BITFeedbackComposeViewController"; }

    std::shared_ptr<BITFeedbackComposeViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BITFeedbackComposeViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<BITFeedbackManager> manager() const { return manager_.lock(); }
    const std::shared_ptr<platform::ui::TextView>& textView() const { return textView_; }
    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text) { text_ = std::move(text); }
    bool blockUserDataScreen() const { return blockUserDataScreen_; }

    // Appends texts and URLs to the prefill; other items are skipped.
    void prepareWithItems(const std::vector<BITFeedbackComposeItem>& items);
    void setUserDataAction();
    void dismissAction();
    void sendAction();
    void dismissWithResult(BITFeedbackComposeResult result);
    std::shared_ptr<platform::ui::BarButtonItem> sendButton();

    void userDataUpdateCancelled() override;
    void userDataUpdateFinished() override;
    void textViewDidChange(platform::ui::TextView& textView) override;
    void keyboardWasShown(const platform::Notification& notification);
    void keyboardWillBeHidden(const platform::Notification& notification);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) const override { return true; }

private:
    platform::ui::StatusBarStyle statusBarStyle_ = platform::ui::StatusBarStyle::Default;
    bool blockUserDataScreen_ = false;
    std::weak_ptr<BITFeedbackComposeViewControllerDelegate> delegate_;
    std::weak_ptr<BITFeedbackManager> manager_;
    std::shared_ptr<platform::ui::TextView> textView_;
    std::optional<std::string> text_;
};
