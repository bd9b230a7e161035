#include "foundation/DWKNSOperationQueueAdditions.h"

#include <cstdint>

#include "platform/base/RunLoop.h"

bool DWK_performBlockOnMainThreadIsAsynchronous(const std::function<void()>& block) {
    return platform::performOnMainOrPost(block);
}

void DWK_performBlockOnMainQueueAndWait(const std::function<void()>& block) {
    platform::performOnMainAndWait(block);
}

void DWK_performBlockOnMainQueue(std::function<void()> block, double afterDelay) {
    // The delay is handed on in whole nanoseconds, as the platform's dispatch time is.
    int64_t nanoseconds = afterDelay > 0 ? int64_t(afterDelay * 1e9) : 0;
    platform::dispatchAfterMain(double(nanoseconds) / 1e9, std::move(block));
}
