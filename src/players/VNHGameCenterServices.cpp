#include "players/VNHGameCenterServices.h"

#include <mutex>

#include "model/VNHGameState.h"
#include "players/VNHGameState+Store.h"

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

void VNHGameCenterServices::removeGameState(VNHGameState& gameState) {
    // Without Game Center there is no match to end: only the stored game goes.
    VNHGameState_removeStoredGame(gameState);
}
