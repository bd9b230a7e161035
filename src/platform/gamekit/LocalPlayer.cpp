/*
 * Signs the local player in and out, runs his friend requests through the session, and keeps a
 * stored list of requests still waiting for an answer. Each service method locks the weak session,
 * passes a work function to perform, and handles the result in a completion that holds only what
 * it needs. Sign-in state is changed by the authentication completion and by noteSignInLapsed, and
 * both announce a change through the same notification. The stored list is separate from the
 * service calls: remember, forget and read work on user defaults alone, under the current player
 * ID.
 */
#include "platform/gamekit/LocalPlayer.h"

#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/gamekit/GameKitSession.h"

namespace platform::gamekit {

namespace {

// Per local player (by id): the players he asked (id → name) whose answer he
// has not been told.
constexpr const char* kAwaitingAnswerKey = "GKFriendRequestsAwaitingAnswer";

// What one sign-in must deliver as a unit: the account, and the event number that startEvents is
// given.
struct SignedIn {
    ServiceAccount account;
    int64_t lastEventSeq = 0;
};

}  // namespace

// The identity is empty until a sign-in succeeds. The session is held weakly, so a player doesn't
// keep it alive; once it is gone, the service methods return without starting anything or calling
// their completion.
LocalPlayer::LocalPlayer(std::weak_ptr<GameKitSession> session) : Player("", "", std::move(session)) {}

std::shared_ptr<LocalPlayer> LocalPlayer::localPlayer() { return GameKitSession::shared()->localPlayer(); }

void LocalPlayer::authenticateWithCompletionHandler(AuthenticateHandler handler) {
    auto session = session_.lock();
    if (!session) return;
    // The exchange sets the flag and reads its old value in one step, so of two simultaneous calls
    // exactly one sees false and goes on. The other gets its error through the main run loop.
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
            // If this second call fails, the whole sign-in counts as failed although the account
            // was obtained, and the completion then clears the identity.
            auto seq = c.lastEventSeq();
            if (!seq.ok()) return *seq.error;
            return SignedIn{*account.value, *seq.value};
        },
        [self, weakSession, handler](CallResult<SignedIn> r) {
            // Cleared before the notification and the handler run, so either of them may start a
            // new sign-in.
            self->inProgress_ = false;
            // The old state must be read before setIdentity overwrites it, since the comparison
            // below depends on it.
            bool was = self->authenticated_;
            std::string previous = self->playerID();
            if (r.value) {
                self->setIdentity(r.value->account.playerID, r.value->account.alias);
                self->authenticated_ = true;
            } else {
                self->setIdentity("", "");
                self->authenticated_ = false;
            }
            // Going from player A to player B counts as a change though both are signed in,
            // because the IDs differ. Signing in again as A does not, so events aren't restarted
            // and nothing is posted. After a lapse the ID is still A but the flag was false, so
            // the same sign-in is a change again.
            bool changed = was != self->authenticated_ || previous != self->playerID();
            if (r.value && changed)
                if (auto session = weakSession.lock()) session->startEvents(r.value->lastEventSeq);
            if (changed)
                NotificationCenter::defaultCenter().post(kPlayerAuthenticationDidChangeNotificationName, self.get());
            // Runs whether or not anything changed, and after observers have been notified.
            if (handler) handler(r.error);
        });
}

void LocalPlayer::noteSignInLapsed() {
    VNH_ASSERT_MAIN_THREAD();
    // A running sign-in will settle the state itself, so it is left alone; a second lapse finds
    // the flag already false and posts nothing. The player ID is kept, so his stored requests can
    // still be read.
    if (!authenticated_ || inProgress_) return;
    authenticated_ = false;
    NotificationCenter::defaultCenter().post(kPlayerAuthenticationDidChangeNotificationName, this);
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
    answerFriendRequest(playerID, false, false, std::move(completion));
}

void LocalPlayer::acceptFriendRequest(const std::string& playerID, ErrorCompletion completion) {
    // Accepting makes the same service call as sending a request; only the onMain argument
    // differs.
    answerFriendRequest(playerID, false, true, std::move(completion));
}

void LocalPlayer::declineFriendRequest(const std::string& playerID, ErrorCompletion completion) {
    answerFriendRequest(playerID, true, true, std::move(completion));
}

// Shared path for sending, accepting and declining. The captured self keeps the player alive until
// the result arrives, and shared_from_this requires that a shared_ptr owns him.
void LocalPlayer::answerFriendRequest(const std::string& playerID, bool decline, bool onMain, ErrorCompletion completion) {
    auto session = session_.lock();
    if (!session) return;
    auto self = std::static_pointer_cast<LocalPlayer>(shared_from_this());
    session->perform<Done>(
        decline ? GameKitCall::DeclineFriendRequest : GameKitCall::RequestFriend, onMain,
        [playerID, decline](GameServiceConnection& c) {
            return decline ? c.declineFriendRequest(playerID) : c.requestFriend(playerID);
        },
        [self, completion](CallResult<Done> r) {
            if (!r.error) self->postFriendsDidChange();
            if (completion) completion(r.error);
        });
}

void LocalPlayer::postFriendsDidChange() {
    // The player's own answers change his lists as the other player's do.
    auto self = std::static_pointer_cast<LocalPlayer>(shared_from_this());
    // With onMain false the caller may be on another thread, so the notification is passed to the
    // main run loop.
    RunLoop::main().post([self] {
        NotificationCenter::defaultCenter().post(kLocalPlayerFriendsDidChangeNotificationName, self.get());
    });
}

void LocalPlayer::sendFriendRequestToPlayerNamed(const std::string& name, PlayerCompletion completion) {
    auto session = session_.lock();
    if (!session) return;
    std::weak_ptr<GameKitSession> weak = session;
    auto self = std::static_pointer_cast<LocalPlayer>(shared_from_this());
    session->perform<ServiceAccount>(
        GameKitCall::RequestFriend, true, [name](GameServiceConnection& c) { return c.requestFriendNamed(name); },
        [self, weak, completion](CallResult<ServiceAccount> r) {
            if (r.value) self->postFriendsDidChange();
            if (!completion) return;
            // A failure gives a null player with the error; a success gives a new Player built
            // from the account the service returned for the name.
            if (!r.value) return completion(nullptr, r.error);
            completion(std::make_shared<Player>(r.value->playerID, r.value->alias, weak), std::nullopt);
        });
}

void LocalPlayer::loadFriendRequestsWithCompletionHandler(PlayersCompletion completion) {
    auto session = session_.lock();
    if (!session) return;
    std::weak_ptr<GameKitSession> weak = session;
    session->perform<std::vector<ServiceAccount>>(
        GameKitCall::LoadFriendRequests, true, [](GameServiceConnection& c) { return c.loadFriendRequests(); },
        [weak, completion](CallResult<std::vector<ServiceAccount>> r) {
            // Stays empty on failure, so the completion must look at the error to tell that from
            // having no requests.
            std::vector<std::shared_ptr<Player>> players;
            if (r.value)
                for (const auto& a : *r.value) players.push_back(std::make_shared<Player>(a.playerID, a.alias, weak));
            if (completion) completion(std::move(players), r.error);
        });
}

void LocalPlayer::loadSentFriendRequestsWithCompletionHandler(FriendsCompletion completion) {
    auto session = session_.lock();
    if (!session) return;
    session->perform<std::vector<std::string>>(
        GameKitCall::LoadSentFriendRequests, true, [](GameServiceConnection& c) { return c.loadSentFriendRequests(); },
        [completion](CallResult<std::vector<std::string>> r) {
            if (completion) completion(r.value ? std::move(*r.value) : std::vector<std::string>{}, r.error);
        });
}

// The stored value is a dictionary of dictionaries, keyed first by local player and then by the
// player asked. If p1 asked p2, named Ann, it holds p1 → (p2 → Ann), and this returns p2 → Ann
// while p1 is the current player.
std::map<std::string, std::string> LocalPlayer::friendRequestsAwaitingAnswer() const {
    VNH_ASSERT_MAIN_THREAD();
    std::map<std::string, std::string> out;
    const auto all = UserDefaults::standard().dictionaryForKey(kAwaitingAnswerKey);
    const auto mine = all ? all->find(playerID()) : Dictionary::const_iterator{};
    // The missing dictionary is tested first, because the iterator is then only a placeholder and
    // must not be compared.
    if (!all || mine == all->end()) return out;
    // Entries whose name is empty or not a string of text are left out of the result.
    if (const auto* asked = mine->second.asDictionary())
        for (const auto& [id, name] : *asked)
            if (!name.stringValue().empty()) out[id] = name.stringValue();
    return out;
}

void LocalPlayer::rememberFriendRequest(const std::string& playerID, const std::string& alias) {
    VNH_ASSERT_MAIN_THREAD();
    // Without a current player ID there is no key to file the request under.
    if (this->playerID().empty() || playerID.empty()) return;
    auto all = UserDefaults::standard().dictionaryForKey(kAwaitingAnswerKey).value_or(Dictionary{});
    Dictionary asked;
    // Starts from the requests already kept, so a new one is added to them; asking the same player
    // again just replaces his name.
    if (const auto* kept = all[this->playerID()].asDictionary()) asked = *kept;
    asked[playerID] = Value(alias);
    all[this->playerID()] = Value(std::move(asked));
    // The whole dictionary is written back, including other local players' entries. This read,
    // change and write takes no lock, which is why it must stay on the main thread.
    UserDefaults::standard().setObject(kAwaitingAnswerKey, Value(std::move(all)));
}

void LocalPlayer::forgetFriendRequest(const std::string& playerID) {
    VNH_ASSERT_MAIN_THREAD();
    auto all = UserDefaults::standard().dictionaryForKey(kAwaitingAnswerKey);
    if (!all) return;
    auto mine = all->find(this->playerID());
    const auto* kept = mine != all->end() ? mine->second.asDictionary() : nullptr;
    // Nothing is written when the request isn't stored, so forgetting twice is harmless.
    if (!kept || !kept->count(playerID)) return;
    Dictionary asked = *kept;
    asked.erase(playerID);
    // Removing the last request drops the player's own key too, rather than leaving an empty
    // dictionary behind.
    if (asked.empty())
        all->erase(mine);
    else
        mine->second = Value(std::move(asked));
    UserDefaults::standard().setObject(kAwaitingAnswerKey, Value(std::move(*all)));
}

}  // namespace platform::gamekit
