// The feedback manager's delegate protocol; the SDK's delegate protocol
// adopts it. Its one optional method is asked only after respondsToSelector.
#pragma once

#include "sdk/BITOptionalMethods.h"

class BITFeedbackManager;

class BITFeedbackManagerDelegate : public virtual BITOptionalMethods {
public:
    static constexpr const char* kDidReceiveNewFeedbackSelector = "feedbackManagerDidReceiveNewFeedback:";

    virtual void feedbackManagerDidReceiveNewFeedback(BITFeedbackManager& manager) { (void)manager; }
};
