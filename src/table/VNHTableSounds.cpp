#include "table/VNHTableSounds.h"

#include "sound/VNHSoundManager.h"

std::function<void(const std::string&)>& VNHTableEffectObserver() {
    static std::function<void(const std::string&)> observer;
    return observer;
}

void VNHTablePlayEffect(const std::string& eventName) {
    if (auto& observer = VNHTableEffectObserver()) observer(eventName);
    VNHSoundManager::playEffectForEventOnSharedManager(eventName);
}
