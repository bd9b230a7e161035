#include "platform/gamekit/LocalPlayer.h"

#include "platform/base/NotificationCenter.h"
#include "platform/gamekit/GameKitSession.h"

namespace platform::gamekit {

namespace {

struct SignedIn {
    ServiceAccount account;
    int64_t lastEventSeq = 0;
};

}  // namespace

LocalPlayer::LocalPlayer(std::weak_ptr<GameKitSession> session) : Player("", "", std::move(session)) {}

std::shared_ptr<LocalPlayer> LocalPlayer::localPlayer() { return GameKitSession::shared()->localPlayer(); }

void LocalPlayer::authenticateWithCompletionHandler(AuthenticateHandler handler) {
    auto session = session_.lock();
    if (!session) return;
    if (inProgress_.exchange(true)) {
        RunLoop::main().post([handler] {
            if (handler) handler(gameKitError(GameServiceErrorAuthenticationInProgress, "authentication already in progress"));
        });
        return;
    }
    auto self = std::static_pointer_cast<LocalPlayer>(shared_from_this());
    std::weak_ptr<GameKitSession> weakSession = session;
    session->perform<SignedIn>(
        GameKitCall::SignIn, true,
        [](GameServiceConnection& c) -> ServiceResult<SignedIn> {
            auto account = c.signIn();
            if (!account.ok()) return *account.error;
            auto seq = c.lastEventSeq();
            if (!seq.ok()) return *seq.error;
            return SignedIn{*account.value, *seq.value};
        },
        [self, weakSession, handler](CallResult<SignedIn> r) {
            self->inProgress_ = false;
            bool was = self->authenticated_;
            std::string previous = self->playerID();
            if (r.value) {
                self->setIdentity(r.value->account.playerID, r.value->account.alias);
                self->authenticated_ = true;
            } else {
                self->setIdentity("", "");
                self->authenticated_ = false;
            }
            bool changed = was != self->authenticated_ || previous != self->playerID();
            if (r.value && changed)
                if (auto session = weakSession.lock()) session->startEvents(r.value->lastEventSeq);
            if (changed)
                NotificationCenter::defaultCenter().post(kPlayerAuthenticationDidChangeNotificationName, self.get());
            if (handler) handler(r.error);
        });
}

void LocalPlayer::loadFriendsWithCompletionHandler(FriendsCompletion completion) {
    auto session = session_.lock();
    if (!session) return;
    session->perform<std::vector<std::string>>(
        GameKitCall::LoadFriends, true, [](GameServiceConnection& c) { return c.loadFriends(); },
        [completion](CallResult<std::vector<std::string>> r) {
            if (completion) completion(r.value.value_or(std::vector<std::string>{}), r.error);
        });
}

void LocalPlayer::sendFriendRequest(const std::string& playerID, ErrorCompletion completion) {
    auto session = session_.lock();
    if (!session) return;
    session->perform<Done>(
        GameKitCall::LoadFriends, false, [playerID](GameServiceConnection& c) { return c.requestFriend(playerID); },
        [completion](CallResult<Done> r) {
            if (completion) completion(r.error);
        });
}

}  // namespace platform::gamekit
