// The SDK's one debug log gate: a line "[RazereSDK] <method>/<line> " followed
// by the message (which starts with "INFO:", "WARNING:" or "ERROR:"), written
// only when the SDK manager's debug log switch is on and the build is not a
// store build.
//
// BIT_DEBUG_LOG("-[BITRazereManager startManager]", "INFO: Starting RazereManager");
// BIT_DEBUG_LOG(method, "ERROR: %@", error.localizedDescription());
#pragma once

#include <string>

#include "platform/base/Format.h"

bool bit_debugLogEnabled();
void bit_debugLog(const char* method, int line, const std::string& message);

#define BIT_DEBUG_LOG(method, ...)                                                   \
    do {                                                                             \
        if (bit_debugLogEnabled()) bit_debugLog(method, __LINE__, platform::format(__VA_ARGS__)); \
    } while (0)
