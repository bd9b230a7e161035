/*
 * Holds the one Game Center services object that the process shares, lets it be exchanged for
 * another, and guards both reading and exchanging with a single mutex.
 */
#include "players/VNHPlayerGameCenterServices.h"

#include <mutex>

namespace {

std::mutex& servicesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: completions on worker threads may still ask for the
// services while the process exits.
std::shared_ptr<VNHPlayerGameCenterServices>& servicesSlot() {
    static auto* slot = new std::shared_ptr<VNHPlayerGameCenterServices>(std::make_shared<VNHPlayerGameCenterServices>());
    return *slot;
}

}  // namespace

std::shared_ptr<VNHPlayerGameCenterServices> VNHPlayerGameCenterServices::shared() {
    std::lock_guard<std::mutex> lock(servicesMutex());
    return servicesSlot();
}

std::shared_ptr<VNHPlayerGameCenterServices> VNHPlayerGameCenterServices::setShared(
    std::shared_ptr<VNHPlayerGameCenterServices> services) {
    if (!services) services = std::make_shared<VNHPlayerGameCenterServices>();
    std::lock_guard<std::mutex> lock(servicesMutex());
    // After the swap the parameter holds the previous object, so the caller takes over the slot's
    // reference and nothing is destroyed under the lock.
    std::swap(servicesSlot(), services);
    return services;
}
