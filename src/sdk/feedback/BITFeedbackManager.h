// BITFeedbackManager: the feedback manager. So far only what the SDK manager
// asks of it: its switch and its delegate; its message thread arrives with
// its own work.
//
// Main thread only.
#pragma once

#include "sdk/BITRazereBaseManager.h"

class BITFeedbackManager : public BITRazereBaseManager {
public:
    using BITRazereBaseManager::BITRazereBaseManager;

    bool isFeedbackManagerDisabled() const { return disableFeedbackManager_; }
    virtual void setDisableFeedbackManager(bool disable) { disableFeedbackManager_ = disable; }
    void setDelegate(std::weak_ptr<BITRazereManagerDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::shared_ptr<BITFeedbackManagerDelegate> delegate() const { return delegate_.lock(); }

private:
    bool disableFeedbackManager_ = false;
    std::weak_ptr<BITRazereManagerDelegate> delegate_;
};
