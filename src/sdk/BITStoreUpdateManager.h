// BITStoreUpdateManager: the store update manager. So far only what the SDK
// manager asks of it: its switch; its store lookups arrive with their own
// work. This app leaves it off.
//
// Main thread only.
#pragma once

#include "sdk/BITRazereBaseManager.h"

class BITStoreUpdateManager : public BITRazereBaseManager {
public:
    using BITRazereBaseManager::BITRazereBaseManager;

    bool isStoreUpdateManagerEnabled() const { return enableStoreUpdateManager_; }
    virtual void setEnableStoreUpdateManager(bool enable) { enableStoreUpdateManager_ = enable; }

private:
    bool enableStoreUpdateManager_ = false;
};
