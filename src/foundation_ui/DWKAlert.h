// A block-based alert: one alert view whose answer arrives in a block instead
// of a delegate call. The object keeps itself alive while its alert shows, so
// a caller may create it, show it and forget it:
//
//     std::make_shared<DWKAlert>(title, message, cancel, others)
//         ->showAlertWithCompletionBlock([](long buttonIndex) { ... });
//
// The block runs exactly once, when the alert is about to be dismissed, with
// the index of the tapped button (the cancel button is 0 when there is one,
// the further titles follow in order).
//
// Main thread only. Make it with std::make_shared: showing needs a shared
// reference to itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"

class DWKAlert : public platform::ui::AlertViewDelegate, public std::enable_shared_from_this<DWKAlert> {
public:
    // -initWithTitle:message:cancelButtonTitle:otherButtonTitles:
    DWKAlert(std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
             std::vector<std::string> otherButtonTitles);

    // The block is required; it takes the button index.
    void showAlertWithCompletionBlock(std::function<void(long buttonIndex)> completion);

    // The alert view's delegate call: runs alertBlock with the index.
    void alertViewWillDismissWithButtonIndex(platform::ui::AlertView& alertView, long buttonIndex) override;

    const std::shared_ptr<platform::ui::AlertView>& alertView() const { return alertView_; }
    const std::function<void(long)>& alertBlock() const { return alertBlock_; }

private:
    std::shared_ptr<platform::ui::AlertView> alertView_;
    std::function<void(long)> alertBlock_;
};
