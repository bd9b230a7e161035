// Where the service's events reach the app: turn events (in both forms),
// match ends and invitations, on the main thread, for the delegate that is set.
// The event pump of the session hands them over.
//
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::gamekit {

class GameKitSession;
class TurnBasedMatch;

class TurnBasedEventHandlerDelegate {
public:
    virtual ~TurnBasedEventHandlerDelegate() = default;
    // Players invite the local player into a match (their ids).
    virtual void handleInviteFromGameCenter(const std::vector<std::string>& /*playerIDs*/) {}
    // A match of the local player changed: a turn, a quit, a player joined.
    virtual void handleTurnEventForMatch(const std::shared_ptr<TurnBasedMatch>& /*match*/) {}
    // The newer form; `didBecomeActive` is YES when the event brought the app
    // to the front (never on the desktop). By default it calls the older form.
    virtual void handleTurnEventForMatchDidBecomeActive(const std::shared_ptr<TurnBasedMatch>& match,
                                                        bool /*didBecomeActive*/) {
        handleTurnEventForMatch(match);
    }
    virtual void handleMatchEnded(const std::shared_ptr<TurnBasedMatch>& /*match*/) {}
};

class TurnBasedEventHandler {
public:
    // The shared session's handler.
    static std::shared_ptr<TurnBasedEventHandler> sharedTurnBasedEventHandler();

    std::shared_ptr<TurnBasedEventHandlerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TurnBasedEventHandlerDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::weak_ptr<TurnBasedEventHandlerDelegate> delegate_;
};

}  // namespace platform::gamekit
