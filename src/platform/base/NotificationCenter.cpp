// Observers are kept in registration order. A post copies the matching
// registrations and then checks each one is still registered just before
// calling it, so an observer removed by an earlier handler of the same post is
// not called, and no lock is held while handlers run (they may post or remove).
#include "platform/base/NotificationCenter.h"

#include "platform/base/ReleasingLock.h"
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform {

struct NotificationCenter::Impl {
    struct Registration {
        const void* observer = nullptr;
        std::weak_ptr<const void> owner;
        bool hasOwner = false;
        std::string name;
        const void* object = nullptr;
        NotificationCenter::Handler handler;
        std::atomic<bool> active{true};

        bool matches(const Notification& n) const {
            return (name.empty() || name == n.name) && (object == nullptr || object == n.object);
        }
        bool gone() const { return hasOwner && owner.expired(); }
    };

    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Registration>> registrations;
    std::atomic<bool> mainThreadPostsSuspended{false};

    void add(std::shared_ptr<Registration> r) {
        std::lock_guard lock(mutex);
        registrations.push_back(std::move(r));
    }

    // A removed registration's handler (and what it captures) dies after the
    // lock is released: its destructor may remove or post in turn.
    template <class Pred>
    void removeIf(Pred pred) {
        ReleasingLock lock(mutex);
        auto end = std::stable_partition(registrations.begin(), registrations.end(),
                                         [&](const auto& r) { return !pred(*r); });
        for (auto it = end; it != registrations.end(); ++it) {
            (*it)->active = false;
            lock.release(std::move(*it));
        }
        registrations.erase(end, registrations.end());
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::addObserver(const void* observer, const std::string& name, const void* object,
                                     Handler handler) {
    auto r = std::make_shared<Impl::Registration>();
    r->observer = observer;
    r->name = name;
    r->object = object;
    r->handler = std::move(handler);
    impl_->add(std::move(r));
}

void NotificationCenter::addObserver(const std::weak_ptr<const void>& owner, const std::string& name,
                                     const void* object, Handler handler) {
    auto r = std::make_shared<Impl::Registration>();
    r->observer = owner.lock().get();
    r->owner = owner;
    r->hasOwner = true;
    r->name = name;
    r->object = object;
    r->handler = std::move(handler);
    impl_->add(std::move(r));
}

void NotificationCenter::removeObserver(const void* observer) {
    impl_->removeIf([&](const Impl::Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* object) {
    impl_->removeIf([&](const Impl::Registration& r) {
        return r.observer == observer && (name.empty() || r.name == name) && (object == nullptr || r.object == object);
    });
}

void NotificationCenter::suspendMainThreadPosts(bool suspended) { impl_->mainThreadPostsSuspended = suspended; }

void NotificationCenter::post(const Notification& notification) {
    if (impl_->mainThreadPostsSuspended && isMainThread()) return;
    std::vector<std::shared_ptr<Impl::Registration>> targets;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& r : impl_->registrations)
            if (r->matches(notification)) targets.push_back(r);
    }
    bool sawGone = false;
    for (auto& r : targets) {
        if (!r->active) continue;
        // An owned observation holds its owner for the length of the call, so
        // a handler never finds it half destroyed when the last other reference
        // goes meanwhile (on another thread, say).
        std::shared_ptr<const void> owner;
        if (r->hasOwner) {
            owner = r->owner.lock();
            if (!owner) {
                sawGone = true;
                continue;
            }
        }
        r->handler(notification);
    }
    if (sawGone) impl_->removeIf([](const Impl::Registration& r) { return r.gone(); });
}

void NotificationCenter::post(const std::string& name, const void* object, const Value& userInfo) {
    post(Notification{name, object, userInfo});
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(impl_->mutex);
    size_t n = 0;
    for (auto& r : impl_->registrations)
        if (!r->gone()) ++n;
    return n;
}

}  // namespace platform
