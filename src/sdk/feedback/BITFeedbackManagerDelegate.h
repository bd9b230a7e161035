// The feedback manager's delegate protocol. Its optional methods arrive with
// the feedback manager; the SDK's delegate protocol adopts it.
#pragma once

#include "sdk/BITOptionalMethods.h"

class BITFeedbackManagerDelegate : public virtual BITOptionalMethods {};
