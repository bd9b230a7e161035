/*
 * Keeps one implementation per service behind a common mutex. No slot is ever null: the
 * constructor fills all three, and a null replacement becomes a new default object before it is
 * swapped in.
 */
#include "model/VNHGameServices.h"

VNHGameServices::VNHGameServices()
    : playerDirectory_(std::make_shared<VNHPlayerDirectory>()),
      handOffs_(std::make_shared<VNHGameStateHandOffs>()),
      flowServices_(std::make_shared<VNHGameFlowServices>()) {}

VNHGameServices& VNHGameServices::shared() {
    // Created on the first call, which the language guards against concurrent callers, and never
    // deleted, so code that runs late at exit can still reach it.
    static auto* services = new VNHGameServices();
    return *services;
}

std::shared_ptr<VNHPlayerDirectory> VNHGameServices::playerDirectory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return playerDirectory_;
}

std::shared_ptr<VNHGameStateHandOffs> VNHGameServices::handOffs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handOffs_;
}

std::shared_ptr<VNHGameFlowServices> VNHGameServices::flowServices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flowServices_;
}

namespace {

template <class T>
std::shared_ptr<T> swapIn(std::mutex& mutex, std::shared_ptr<T>& slot, std::shared_ptr<T> replacement) {
    // Runs before the lock is taken, so constructing the default does not hold up readers.
    if (!replacement) replacement = std::make_shared<T>();
    std::lock_guard<std::mutex> lock(mutex);
    // After the swap, replacement holds the previous object. It goes back to the caller, so its
    // destructor cannot run while the mutex is held.
    std::swap(slot, replacement);
    return replacement;
}

}  // namespace

std::shared_ptr<VNHPlayerDirectory> VNHGameServices::setPlayerDirectory(std::shared_ptr<VNHPlayerDirectory> directory) {
    return swapIn(mutex_, playerDirectory_, std::move(directory));
}

std::shared_ptr<VNHGameStateHandOffs> VNHGameServices::setHandOffs(std::shared_ptr<VNHGameStateHandOffs> handOffs) {
    return swapIn(mutex_, handOffs_, std::move(handOffs));
}

std::shared_ptr<VNHGameFlowServices> VNHGameServices::setFlowServices(std::shared_ptr<VNHGameFlowServices> services) {
    return swapIn(mutex_, flowServices_, std::move(services));
}
