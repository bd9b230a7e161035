/*
 * Hands blocks to the platform's main loop: at once or posted, waited for, or delayed.
 */
#include "foundation/DWKNSOperationQueueAdditions.h"

#include <cstdint>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

bool DWK_performBlockOnMainThreadIsAsynchronous(const std::function<void()>& block) {
    return platform::performOnMainOrPost(block);
}

bool DWK_performBlockOnMainQueueAndWait(const std::function<void()>& block) {
    // A false answer means the block never ran, so it is logged as well as returned.
    if (platform::performOnMainAndWait(block)) return true;
    platform::logf("%s the main queue was reset before the block ran", "DWK_performBlockOnMainQueueAndWait");
    return false;
}

void DWK_performBlockOnMainQueue(std::function<void()> block, double afterDelay) {
    // The delay is handed on in whole nanoseconds, as the platform's dispatch time is.
    int64_t nanoseconds = afterDelay > 0 ? int64_t(afterDelay * 1e9) : 0;
    // Zero, negative and NaN delays have all become 0 by now.
    platform::dispatchAfterMain(double(nanoseconds) / 1e9, std::move(block));
}
