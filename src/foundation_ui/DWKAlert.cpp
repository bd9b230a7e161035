/*
 * Turns the alert view's delegate call into a call of a stored block. Showing stores the block,
 * registers the object as delegate and opens the alert; the dismissal call then runs the block,
 * which reports the index, detaches the delegate and lets go of the object.
 */
#include "foundation_ui/DWKAlert.h"

#include "platform/base/Log.h"

using platform::ui::AlertView;

DWKAlert::DWKAlert(std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
                   std::vector<std::string> otherButtonTitles)
    : alertView_(std::make_shared<AlertView>(std::move(title), std::move(message),
                                             std::weak_ptr<platform::ui::AlertViewDelegate>(),
                                             std::move(cancelButtonTitle), std::move(otherButtonTitles))) {}

void DWKAlert::showAlertWithCompletionBlock(std::function<void(long buttonIndex)> completion) {
    auto self = weak_from_this().lock();
    if (!self) {
        platform::logf("%s the alert must be made with std::make_shared", "-[DWKAlert showAlertWithCompletionBlock:]");
        return;
    }
    // The alert keeps itself alive through this shared reference until its
    // first dismissal, even when the caller keeps none.
    auto keeper = std::make_shared<std::shared_ptr<DWKAlert>>(self);
    // Weak, so the stored block does not keep the alert view alive.
    std::weak_ptr<AlertView> weakAlert = alertView_;
    alertBlock_ = [completion, keeper, weakAlert](long buttonIndex) {
        if (completion) completion(buttonIndex);
        if (auto alert = weakAlert.lock()) alert->setDelegate(std::weak_ptr<platform::ui::AlertViewDelegate>());
        // Copies of the block share this one holder, so emptying it here also empties it for
        // alertBlock_ and breaks the cycle of object, block and object.
        keeper->reset();
    };
    alertView_->setDelegate(std::weak_ptr<platform::ui::AlertViewDelegate>(self));
    alertView_->show();
}

void DWKAlert::alertViewWillDismissWithButtonIndex(AlertView&, long buttonIndex) {
    // A copy: running the block may end this object's life.
    auto block = alertBlock_;
    if (block) block(buttonIndex);
}
