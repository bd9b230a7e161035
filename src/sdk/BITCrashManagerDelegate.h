// The crash manager's delegate protocol. Its optional methods arrive with the
// crash manager; the SDK's delegate protocol adopts it.
#pragma once

#include "sdk/BITOptionalMethods.h"

class BITCrashManagerDelegate : public virtual BITOptionalMethods {};
