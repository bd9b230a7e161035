/*
 * Keeps one process-wide services object behind a mutex, replaceable at run time, and counts
 * overlapping network activities for its indicator. Callers fetch the object through shared();
 * activity changes from other threads are queued to the main thread, where the count is changed
 * without a lock.
 */
#include "online/VNHAppDelegateServices.h"

#include <mutex>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

namespace {

std::mutex& slotMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: completions on worker threads may still ask for the
// services while the process exits.
std::shared_ptr<VNHAppDelegateServices>& slot() {
    static auto* services = new std::shared_ptr<VNHAppDelegateServices>(std::make_shared<VNHAppDelegateServices>());
    return *services;
}

}  // namespace

std::shared_ptr<VNHAppDelegateServices> VNHAppDelegateServices::shared() {
    std::lock_guard<std::mutex> lock(slotMutex());
    // The copy is made under the lock and keeps the object alive for the caller even if
    // setShared() replaces it meanwhile.
    return slot();
}

std::shared_ptr<VNHAppDelegateServices> VNHAppDelegateServices::setShared(std::shared_ptr<VNHAppDelegateServices> services) {
    // Null installs a fresh default, so shared() never returns null.
    if (!services) services = std::make_shared<VNHAppDelegateServices>();
    std::lock_guard<std::mutex> lock(slotMutex());
    std::swap(slot(), services);
    return services;  // the old one dies outside the lock
}

void VNHAppDelegateServices::setNetworkActivityIndicatorVisible(bool visible) {
    std::weak_ptr<VNHAppDelegateServices> weak = weak_from_this();
    auto apply = [this, visible] {
        const bool wasVisible = count_ > 0;
        // Calls true, true, false, false count 1, 2, 1, 0; only the first and last report a
        // change.
        count_ += visible ? 1 : -1;
        if (count_ < 0) {
            platform::logf("%s unpaired NO; the count stays at 0", "-[VNHAppDelegate setNetworkActivityIndicatorVisible:]");
            // Without this reset, the next true would only reach 0 and show nothing.
            count_ = 0;
        }
        if (wasVisible != (count_ > 0)) networkActivityIndicatorDidChange(count_ > 0);
    };
    if (platform::isMainThread()) {
        apply();
    } else {
        // A queued change must not outlive an installed object.
        platform::dispatchAsyncMain([weak, visible] {
            if (auto self = weak.lock()) self->setNetworkActivityIndicatorVisible(visible);
        });
    }
}

void VNHAppDelegateServices::handleInviteFromGameCenter(const std::vector<std::string>& playerIDs) {
    platform::logf("%s no main menu to open a game against %@ players", "-[VNHAppDelegate handleInviteFromGameCenter:]",
                   int64_t(playerIDs.size()));
}
