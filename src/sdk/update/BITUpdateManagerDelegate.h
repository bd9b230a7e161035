// The update manager's delegate protocol; the SDK's delegate protocol adopts
// it. Both methods are optional (BITOptionalMethods.h).
#pragma once

#include <memory>

#include "sdk/BITOptionalMethods.h"

namespace platform::ui {
class ViewController;
}
class BITUpdateManager;

class BITUpdateManagerDelegate : public virtual BITOptionalMethods {
public:
    static constexpr const char* kShouldSendUsageDataSelector = "updateManagerShouldSendUsageData:";
    static constexpr const char* kViewControllerForUpdateManagerSelector = "viewControllerForUpdateManager:";

    // Whether the update check may carry the usage data; asked before each check.
    virtual bool updateManagerShouldSendUsageData(BITUpdateManager& manager) {
        (void)manager;
        return true;
    }
    // Declared for apps; the screens are presented through the base manager.
    virtual std::shared_ptr<platform::ui::ViewController> viewControllerForUpdateManager(BITUpdateManager& manager) {
        (void)manager;
        return nullptr;
    }
};
