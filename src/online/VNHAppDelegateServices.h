// What the online layer needs of the app delegate: the network activity
// counter behind the status bar's indicator, and the hand-off of Game Center
// invitations to the main menu. The app delegate installs its own at start-up;
// until then the default keeps the counter and only logs invitations.
//
// Threads: shared()/setShared() any thread. setNetworkActivityIndicatorVisible
// any thread (applied on the main thread); the rest on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VNHAppDelegateServices : public std::enable_shared_from_this<VNHAppDelegateServices> {
public:
    virtual ~VNHAppDelegateServices() = default;

    static std::shared_ptr<VNHAppDelegateServices> shared();
    // nullptr puts the default back. Returns the previous one.
    static std::shared_ptr<VNHAppDelegateServices> setShared(std::shared_ptr<VNHAppDelegateServices> services);

    // YES adds 1, NO subtracts 1, on the main thread (queued there when called
    // elsewhere). Callers pair every YES with exactly one later NO.
    virtual void setNetworkActivityIndicatorVisible(bool visible);
    // The counter; the indicator shows while it is 1 or more.
    int64_t networkActivityCount() const { return count_; }
    bool isNetworkActivityIndicatorVisible() const { return count_ > 0; }
    // Hook for the app's status bar: called on the main thread when the
    // indicator appears or goes.
    virtual void networkActivityIndicatorDidChange(bool /*visible*/) {}

    // Game Center players invited the local player (their ids).
    virtual void handleInviteFromGameCenter(const std::vector<std::string>& playerIDs);

private:
    int64_t count_ = 0;  // main thread
};

// Shorthands for the Game Center calls that count as network activity.
inline void VNHNetworkActivityBegan() { VNHAppDelegateServices::shared()->setNetworkActivityIndicatorVisible(true); }
inline void VNHNetworkActivityEnded() { VNHAppDelegateServices::shared()->setNetworkActivityIndicatorVisible(false); }
