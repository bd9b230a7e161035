// The update manager's delegate protocol. Its optional methods arrive with the
// update manager; the SDK's delegate protocol adopts it.
#pragma once

#include "sdk/BITOptionalMethods.h"

class BITUpdateManagerDelegate : public virtual BITOptionalMethods {};
