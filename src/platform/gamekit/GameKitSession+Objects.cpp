// What the session hands out that reaches the service through it again: the
// local player, the turn-event handler and the matches its events carry. They
// sit above the session, which knows them only by name.
#include "platform/gamekit/GameKitSession.h"

#include <mutex>

#include "platform/base/NotificationCenter.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/TurnBasedEventHandler.h"
#include "platform/gamekit/TurnBasedMatch.h"

namespace platform::gamekit {

void GameKitSession::noteSignInLapse(const std::weak_ptr<GameKitSession>& session, GameKitCall kind,
                                     const Error& error) {
    // A sign-in's own refusal is the sign-in's to tell.
    if (kind == GameKitCall::SignIn || error.domain != kGameKitErrorDomain || error.code != GameServiceErrorNotAuthenticated)
        return;
    // The caller may be the poller thread, so the session is locked on the main thread alone: were
    // the last reference dropped on the poller, the destructor would have that thread join itself.
    RunLoop::main().post([session] {
        if (auto self = session.lock()) self->localPlayer()->noteSignInLapsed();
    });
}

std::shared_ptr<LocalPlayer> GameKitSession::localPlayer() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Made under the lock, so that callers racing on first use get the same player. He is handed a
    // weak reference, since the session owns him. The mutex is not recursive: his constructor must
    // not call back into a method that takes it.
    if (!localPlayer_) localPlayer_ = std::make_shared<LocalPlayer>(weak_from_this());
    return localPlayer_;
}

std::shared_ptr<TurnBasedEventHandler> GameKitSession::eventHandler() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!eventHandler_) eventHandler_ = std::make_shared<TurnBasedEventHandler>();
    return eventHandler_;
}

// Runs on the main thread, posted by handleEvents. For Turn and MatchEnded `match` must hold a
// value, as it is dereferenced below; handleEvents passes over such an event when its match did
// not load.
void GameKitSession::deliverEvent(const ServiceEvent& event, const std::optional<ServiceMatch>& match) {
    if (event.kind == ServiceEventKind::Friends) {
        auto player = localPlayer();
        Array ids;
        for (const auto& id : event.playerIDs) ids.push_back(Value(id));
        NotificationCenter::defaultCenter().post(kLocalPlayerFriendsDidChangeNotificationName, player.get(),
                                                 Value(Dictionary{{kFriendsChangedPlayerIDsKey, Value(std::move(ids))}}));
        // Friend changes go out as a notification, ahead of the delegate check, so they are told
        // even when no delegate is set.
        return;
    }
    auto delegate = eventHandler()->delegate();
    // An event that finds no delegate is dropped: lastSeq_ has already moved past it.
    if (!delegate) return;
    switch (event.kind) {
    case ServiceEventKind::Friends: break;
    case ServiceEventKind::Invitation: delegate->handleInviteFromGameCenter(event.playerIDs); break;
    case ServiceEventKind::Turn:
        delegate->handleTurnEventForMatchDidBecomeActive(std::make_shared<TurnBasedMatch>(*match, weak_from_this()),
                                                         false);
        break;
    case ServiceEventKind::MatchEnded:
        delegate->handleMatchEnded(std::make_shared<TurnBasedMatch>(*match, weak_from_this()));
        break;
    }
}

}  // namespace platform::gamekit
