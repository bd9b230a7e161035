#include "players/VNHGameCenterServices.h"

#include <mutex>


namespace {

std::mutex& servicesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<VNHGameCenterServices>& servicesSlot() {
    static std::shared_ptr<VNHGameCenterServices> slot = std::make_shared<VNHGameCenterServices>();
    return slot;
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
