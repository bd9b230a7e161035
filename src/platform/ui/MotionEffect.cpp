// Effects are kept beside the views (keyed by identity, checked through a weak
// reference), so views carry no storage for a feature the desktop cannot use.
#include "platform/ui/MotionEffect.h"

#include <algorithm>
#include <map>

#include "platform/ui/View.h"

namespace platform::ui {

namespace {

struct Entry {
    std::weak_ptr<const View> view;
    std::vector<MotionEffectRef> effects;
};

std::map<const View*, Entry>& table() {
    static auto* entries = new std::map<const View*, Entry>();
    return *entries;
}

// Drops the entries of views that are gone (an address may be reused).
void prune() {
    auto& entries = table();
    for (auto it = entries.begin(); it != entries.end();) {
        it = it->second.view.expired() ? entries.erase(it) : std::next(it);
    }
}

Entry* find(const View& view) {
    auto& entries = table();
    auto it = entries.find(&view);
    if (it == entries.end()) return nullptr;
    if (it->second.view.expired() || it->second.view.lock().get() != &view) {
        entries.erase(it);
        return nullptr;
    }
    return &it->second;
}

}  // namespace

void addMotionEffect(View& view, MotionEffectRef effect) {
    if (!effect) return;
    prune();
    Entry* entry = find(view);
    if (!entry) {
        Entry fresh;
        fresh.view = view.weak_from_this();
        entry = &(table()[&view] = std::move(fresh));
    }
    entry->effects.push_back(std::move(effect));
}

void removeMotionEffect(View& view, const MotionEffect* effect) {
    Entry* entry = find(view);
    if (!entry) return;
    auto& effects = entry->effects;
    effects.erase(std::remove_if(effects.begin(), effects.end(),
                                 [effect](const MotionEffectRef& e) { return e.get() == effect; }),
                  effects.end());
}

std::vector<MotionEffectRef> motionEffects(const View& view) {
    Entry* entry = find(view);
    return entry ? entry->effects : std::vector<MotionEffectRef>{};
}

}  // namespace platform::ui
