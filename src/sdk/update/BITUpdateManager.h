// BITUpdateManager: the beta update manager. So far only what the SDK manager
// asks of it: its switch and its delegate; its checks arrive with their own
// work. This app switches it off.
//
// Main thread only.
#pragma once

#include "sdk/BITRazereBaseManager.h"

class BITUpdateManager : public BITRazereBaseManager {
public:
    using BITRazereBaseManager::BITRazereBaseManager;

    bool isUpdateManagerDisabled() const { return disableUpdateManager_; }
    virtual void setDisableUpdateManager(bool disable) { disableUpdateManager_ = disable; }
    void setDelegate(std::weak_ptr<BITRazereManagerDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::shared_ptr<BITUpdateManagerDelegate> delegate() const { return delegate_.lock(); }

private:
    bool disableUpdateManager_ = false;
    std::weak_ptr<BITRazereManagerDelegate> delegate_;
};
