/*
 * Tells the observer about an effect, then has the sound manager play it; the observer's holder is
 * never freed, so it outlives static destruction.
 */
#include "table/VNHTableSounds.h"

#include "sound/VNHSoundManager.h"

std::function<void(const std::string&)>& VNHTableEffectObserver() {
    static auto* observer = new std::function<void(const std::string&)>();
    return *observer;
}

void VNHTablePlayEffect(const std::string& eventName) {
    if (auto& observer = VNHTableEffectObserver()) observer(eventName);
    VNHSoundManager::playEffectForEventOnSharedManager(eventName);
}
