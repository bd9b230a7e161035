/*
 * Runs the screen on which one message is written, from the prefill to its handover to the
 * manager. text_ gathers the prefill; viewWillAppear copies it into the text view, and from then
 * on the Send button follows what is typed. viewDidAppear chooses between the user data form and
 * the keyboard. Cancel and Send both end in dismissWithResult. The observers, the manager's
 * current screen and the status bar style set in viewWillAppear are undone in viewWillDisappear,
 * so the two must stay in step.
 */
#include "sdk/feedback/BITFeedbackComposeViewController.h"

#include "platform/base/Json.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"
#include "sdk/feedback/BITFeedbackManager.h"

using namespace platform::ui;

BITFeedbackComposeViewController::BITFeedbackComposeViewController(std::shared_ptr<BITFeedbackManager> manager) {
    setTitle(bit_localizedString("RazereFeedbackComposeTitle"));
    if (!manager) manager = BITRazereManager::sharedRazereManager()->feedbackManager();
    // Held weakly: the screen does not keep the manager alive, so later uses lock it first and
    // must cope with null.
    manager_ = manager;
}

BITFeedbackComposeViewController::~BITFeedbackComposeViewController() {
    // Observers and delayed calls are registered under this pointer and must not outlive the
    // object.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
}

// Joins the pieces with single spaces in item order, after any text already there: "Crash" and a
// URL "app:x" give "Crash app:x". The text view is not touched, so the result shows at the next
// viewWillAppear.
void BITFeedbackComposeViewController::prepareWithItems(const std::vector<BITFeedbackComposeItem>& items) {
    for (const auto& item : items) {
        std::string piece;
        if (auto* text = std::get_if<std::string>(&item)) piece = *text;
        else if (auto* url = std::get_if<BITFeedbackComposeURL>(&item)) piece = url->absoluteString;
        else {
            BIT_DEBUG_LOG("-[BITFeedbackComposeViewController prepareWithItems:]", "Unknown item type %@",
                          platform::writeJson(std::get<platform::Value>(item)).value_or("?"));
            // Going on with an empty piece would add a stray space, or turn an unset text_ into an
            // empty one, for which viewWillAppear enables Send.
            continue;
        }
        text_ = text_ ? *text_ + " " + piece : piece;
    }
}

std::shared_ptr<BarButtonItem> BITFeedbackComposeViewController::sendButton() {
    return navigationItem()->rightBarButtonItem();
}

void BITFeedbackComposeViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(Color::white());
    auto weak = std::weak_ptr<BITFeedbackComposeViewController>(
        std::static_pointer_cast<BITFeedbackComposeViewController>(shared_from_this()));
    navigationItem()->setLeftBarButtonItem(std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [weak](BarButtonItem&) {
        if (auto s = weak.lock()) s->dismissAction();
    }));
    navigationItem()->setRightBarButtonItem(std::make_shared<BarButtonItem>(
        bit_localizedString("RazereFeedbackComposeSend"), BarButtonItemStyle::Done, [weak](BarButtonItem&) {
            if (auto s = weak.lock()) s->sendAction();
        }));
    textView_ = std::make_shared<TextView>(view()->frame());
    textView_->setFont(Font::systemFont(17));
    textView_->setTextViewDelegate(std::static_pointer_cast<TextViewDelegate>(
        std::static_pointer_cast<BITFeedbackComposeViewController>(shared_from_this())));
    textView_->setBackgroundColor(Color::white());
    textView_->setReturnKeyType(ReturnKeyType::Default);
    textView_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    view()->addSubview(textView_);
}

void BITFeedbackComposeViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, kKeyboardDidShowNotification, nullptr,
                       [this](const platform::Notification& n) { keyboardWasShown(n); });
    center.addObserver(this, kKeyboardWillHideNotification, nullptr,
                       [this](const platform::Notification& n) { keyboardWillBeHidden(n); });
    if (auto manager = manager_.lock()) manager->setCurrentFeedbackComposeViewController(shared_from_this());

    auto& application = Application::sharedApplication();
    // Read before the new style is set below, since viewWillDisappear puts this value back.
    statusBarStyle_ = application.statusBarStyle();
    auto navigation = navigationController();
    const bool defaultBar = !navigation || navigation->navigationBar()->barStyle() == BarStyle::Default;
    application.setStatusBarStyle(defaultBar ? StatusBarStyle::Default : StatusBarStyle::LightContent);

    textView_->setFrame(view()->frame());
    if (text_) {
        textView_->setText(*text_);
        sendButton()->setEnabled(true);
    } else {
        sendButton()->setEnabled(false);
    }
}

void BITFeedbackComposeViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    auto manager = manager_.lock();
    // The form comes first while a required item is missing or when the user has not been asked
    // yet. The keyboard then stays down, even if blockUserDataScreen_ keeps the form away too.
    if (manager && manager->askManualUserDataAvailable() &&
        (manager->requireManualUserDataMissing() || !manager->didAskUserData())) {
        if (!blockUserDataScreen_) setUserDataAction();
        return;
    }
    auto weak = std::weak_ptr<ViewController>(shared_from_this());
    // With zero delay the call is left to the run loop instead of being made inside this callback.
    // The weak reference tells whether the raw this is still alive by then.
    platform::RunLoop::main().performAfterDelay(this, "becomeFirstResponder", platform::Value(), 0.0, [weak, this] {
        if (weak.lock()) textView_->becomeFirstResponder();
    });
}

void BITFeedbackComposeViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, kKeyboardDidShowNotification);
    center.removeObserver(this, kKeyboardWillHideNotification);
    if (auto manager = manager_.lock()) manager->setCurrentFeedbackComposeViewController(nullptr);
    Application::sharedApplication().setStatusBarStyle(statusBarStyle_);
}

void BITFeedbackComposeViewController::setUserDataAction() {
    auto manager = manager_.lock();
    if (!manager) return;
    auto userData = std::make_shared<BITFeedbackUserDataViewController>(TableViewStyle::Grouped, manager);
    userData->setDelegate(std::static_pointer_cast<BITFeedbackUserDataDelegate>(
        std::static_pointer_cast<BITFeedbackComposeViewController>(shared_from_this())));
    auto navigation = manager->customNavigationControllerWithRootViewController(userData, ModalPresentationStyle::FormSheet);
    presentViewController(navigation, true);
}

void BITFeedbackComposeViewController::dismissAction() { dismissWithResult(BITFeedbackComposeResult::Cancelled); }

void BITFeedbackComposeViewController::sendAction() {
    if (textView_->isFirstResponder()) textView_->resignFirstResponder();
    if (auto manager = manager_.lock()) manager->submitMessageWithText(textView_->text());
    dismissWithResult(BITFeedbackComposeResult::Submitted);
}

// Tries the callback with a result first and calls one at most. A delegate that answers either has
// to close the screen itself; one that answers neither is treated like no delegate.
void BITFeedbackComposeViewController::dismissWithResult(BITFeedbackComposeResult result) {
    auto delegate = delegate_.lock();
    using D = BITFeedbackComposeViewControllerDelegate;
    if (delegate && delegate->respondsToSelector(D::kDidFinishWithResult))
        delegate->feedbackComposeViewControllerDidFinishWithResult(*this, result);
    else if (delegate && delegate->respondsToSelector(D::kDidFinish))
        delegate->feedbackComposeViewControllerDidFinish(*this);
    else
        dismissViewControllerAnimated(true);
}

void BITFeedbackComposeViewController::userDataUpdateFinished() {
    if (auto manager = manager_.lock()) manager->saveMessages();
    if (auto navigation = navigationController()) navigation->dismissViewControllerAnimated(true);
}

void BITFeedbackComposeViewController::userDataUpdateCancelled() {
    // Set before the form closes, because viewDidAppear may run again then and would otherwise
    // open the form once more.
    blockUserDataScreen_ = true;
    auto manager = manager_.lock();
    auto navigation = navigationController();
    if (!manager || !manager->requireManualUserDataMissing()) {
        if (navigation) navigation->dismissViewControllerAnimated(true);
        return;
    }
    // A required item is still missing: no message may be written.
    if (navigation) {
        // The screen closes itself only in the completion, when the form above it is gone, and
        // only if it still exists.
        auto weak = std::weak_ptr<ViewController>(shared_from_this());
        navigation->dismissViewControllerAnimated(true, [weak] {
            if (auto self = weak.lock()) self->dismissViewControllerAnimated(true);
        });
    } else {
        dismissViewControllerAnimated(true);
        auto weak = std::weak_ptr<BITFeedbackComposeViewController>(
            std::static_pointer_cast<BITFeedbackComposeViewController>(shared_from_this()));
        // This branch ends through dismissAction after a 0.4 delay, so a delegate hears Cancelled.
        // The request has this as its target, so the destructor cancels one still waiting.
        platform::RunLoop::main().performAfterDelay(this, "dismissAction:", platform::Value(), 0.4, [weak] {
            if (auto self = weak.lock()) self->dismissAction();
        });
    }
}

void BITFeedbackComposeViewController::textViewDidChange(TextView& textView) {
    // Only emptiness counts: a single space is enough to enable Send.
    if (auto send = sendButton()) send->setEnabled(!textView.text().empty());
}

// Shrinks the text view to what the keyboard leaves free. In landscape the keyboard's width is
// taken as the extent it covers, so the rectangle is read as one that does not turn with the
// interface.
void BITFeedbackComposeViewController::keyboardWasShown(const platform::Notification& notification) {
    const Rect keyboard = rectForValue(notification.userInfo[kKeyboardFrameBeginUserInfoKey]);
    const double kw = keyboard.size.width, kh = keyboard.size.height;
    const double w = view()->frame().size.width, h = view()->frame().size.height;
    const InterfaceOrientation orientation = interfaceOrientation();
    const bool portrait =
        orientation == InterfaceOrientation::Portrait || orientation == InterfaceOrientation::PortraitUpsideDown;
    double textHeight;
    if (Screen::mainScreen().idiom() == UserInterfaceIdiom::Pad) {
        const Rect screen = Screen::mainScreen().bounds();
        const double sw = screen.size.width, sh = screen.size.height;
        auto navigation = navigationController();
        const double nb = navigation ? navigation->navigationBar()->frame().size.height : 0;
        const double vb = view()->bounds().size.height;
        if (portrait) {
            // The margin is half the height the view leaves free. With a screen 1024 high, view
            // 576, bar 44 and keyboard 264, it is 214 and the text gets 1004 - 44 - 214 - 264 =
            // 482.
            const double margin = ((sh - 20) - vb) / 2;
            textHeight = (sh - 20) - nb - margin - kh;
        } else {
            // The margin is 30 when the view is taller than the space beside the keyboard. With
            // screen width 768, keyboard 352, view 576 and bar 44, 396 is below 576, so the text
            // gets 768 - 44 - 30 - 352 = 342.
            const double margin = (sw - 20 - kw) < vb ? 30 : ((sw - 20) - vb) / 2;
            textHeight = sw - nb - margin - kw;
        }
    } else {
        textHeight = portrait ? h - kh : h - kw;
    }
    textView_->setFrame(Rect(0, 0, w, textHeight));
}

void BITFeedbackComposeViewController::keyboardWillBeHidden(const platform::Notification&) {
    // Undoes keyboardWasShown. The origin is 0, 0 because the frame is in the view's own
    // coordinates.
    textView_->setFrame(Rect(0, 0, view()->frame().size.width, view()->frame().size.height));
}
