#include "players/VNHGameCenterServices.h"

#include <mutex>


namespace {

std::mutex& servicesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: completions on worker threads may still ask for the
// services while the process exits.
std::shared_ptr<VNHGameCenterServices>& servicesSlot() {
    static auto* slot = new std::shared_ptr<VNHGameCenterServices>(std::make_shared<VNHGameCenterServices>());
    return *slot;
}

}  // namespace

std::shared_ptr<VNHGameCenterServices> VNHGameCenterServices::shared() {
    std::lock_guard<std::mutex> lock(servicesMutex());
    return servicesSlot();
}

std::shared_ptr<VNHGameCenterServices> VNHGameCenterServices::setShared(std::shared_ptr<VNHGameCenterServices> services) {
    if (!services) services = std::make_shared<VNHGameCenterServices>();
    std::lock_guard<std::mutex> lock(servicesMutex());
    std::swap(servicesSlot(), services);
    return services;
}
