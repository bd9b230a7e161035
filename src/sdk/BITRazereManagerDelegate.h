// The SDK's delegate protocol: what the SDK may ask the app. Every method is
// optional and asked only after respondsToSelector (BITOptionalMethods.h); it
// adopts the crash, update and feedback managers' protocols. The app
// delegate implements it at start-up.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/BITCrashManagerDelegate.h"
#include "sdk/feedback/BITFeedbackManagerDelegate.h"
#include "sdk/update/BITUpdateManagerDelegate.h"

namespace platform::ui {
class ViewController;
}
class BITRazereManager;
class BITRazereBaseManager;

class BITRazereManagerDelegate : public BITCrashManagerDelegate,
                                 public BITUpdateManagerDelegate,
                                 public BITFeedbackManagerDelegate {
public:
    static constexpr const char* kShouldUseLiveIdentifierSelector = "shouldUseLiveIdentifierForRazereManager:";
    static constexpr const char* kViewControllerSelector = "viewControllerForRazereManager:componentManager:";
    static constexpr const char* kUserIDSelector = "userIDForRazereManager:componentManager:";
    static constexpr const char* kUserNameSelector = "userNameForRazereManager:componentManager:";
    static constexpr const char* kUserEmailSelector = "userEmailForRazereManager:componentManager:";

    // YES: use the live identifier outside store builds too.
    virtual bool shouldUseLiveIdentifierForRazereManager(BITRazereManager& manager) {
        (void)manager;
        return false;
    }
    // The controller on which SDK screens are presented.
    virtual std::shared_ptr<platform::ui::ViewController> viewControllerForRazereManager(
        BITRazereManager& manager, BITRazereBaseManager& componentManager) {
        (void)manager, (void)componentManager;
        return nullptr;
    }
    virtual std::optional<std::string> userIDForRazereManager(BITRazereManager& manager,
                                                              BITRazereBaseManager& componentManager) {
        (void)manager, (void)componentManager;
        return std::nullopt;
    }
    virtual std::optional<std::string> userNameForRazereManager(BITRazereManager& manager,
                                                                BITRazereBaseManager& componentManager) {
        (void)manager, (void)componentManager;
        return std::nullopt;
    }
    virtual std::optional<std::string> userEmailForRazereManager(BITRazereManager& manager,
                                                                 BITRazereBaseManager& componentManager) {
        (void)manager, (void)componentManager;
        return std::nullopt;
    }
};
