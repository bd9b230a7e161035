// The notification centre: synchronous posting on the posting thread to
// observers filtered by name and, optionally, by the posting object's identity.
// Any thread. An observer removed (or gone) before its turn in a post is not called.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Value.h"

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // identity of the poster; may be null
    Value userInfo;                // a dictionary, or null
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    NotificationCenter();
    ~NotificationCenter();

    // Observation by key: ends with removeObserver(observer...). An empty name
    // observes every name; a null object every poster.
    void addObserver(const void* observer, const std::string& name, const void* object, Handler handler);
    // Observation tied to an owner's lifetime: ends when the owner is destroyed.
    void addObserver(const std::weak_ptr<const void>& owner, const std::string& name, const void* object,
                     Handler handler);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name, const void* object = nullptr);

    void post(const Notification& notification);
    void post(const std::string& name, const void* object = nullptr, const Value& userInfo = Value());
    // While suspended, what the main thread posts reaches nobody (the app's
    // quit tears its screens down without telling anyone); other threads'
    // posts are delivered as always.
    void suspendMainThreadPosts(bool suspended);

    size_t observerCount() const;  // tests

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
