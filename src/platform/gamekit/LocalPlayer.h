// The player this app instance plays as. The sign-in may be asked for more
// than once; each call's handler runs once, on the main thread, after
// "GKPlayerAuthenticationDidChangeNotificationName" was posted when the state
// or the player changed. A sign-in asked for while one is under way fails with
// code 7 (authentication in progress).
//
// isAuthenticated/playerID/alias: any thread. Sign-in, friend-list and
// friend-request completions on the main thread, except sendFriendRequest's.
#pragma once

#include <atomic>
#include <map>

#include "platform/gamekit/Player.h"

namespace platform::gamekit {

class LocalPlayer : public Player {
public:
    using AuthenticateHandler = std::function<void(std::optional<Error> error)>;
    using FriendsCompletion = std::function<void(std::vector<std::string> friendIDs, std::optional<Error> error)>;
    using ErrorCompletion = std::function<void(std::optional<Error> error)>;
    using PlayerCompletion = std::function<void(std::shared_ptr<Player> player, std::optional<Error> error)>;

    explicit LocalPlayer(std::weak_ptr<GameKitSession> session);

    // The shared session's local player.
    static std::shared_ptr<LocalPlayer> localPlayer();

    bool isAuthenticated() const { return authenticated_; }
    void authenticateWithCompletionHandler(AuthenticateHandler handler);
    // The service no longer knows this player's sign-in (a call of his was
    // refused for it): he is not signed in any more, which is posted as a
    // change. Nothing while no sign-in stands or one is under way (its answer
    // decides). Main thread.
    void noteSignInLapsed();
    // The ids of the players who are friends with this one.
    void loadFriendsWithCompletionHandler(FriendsCompletion completion);
    // Asks another player to be friends; two players who asked each other are.
    // The completion runs on a worker thread.
    void sendFriendRequest(const std::string& playerID, ErrorCompletion completion);
    // Asks the player of that name; the completion gets him (main thread).
    void sendFriendRequestToPlayerNamed(const std::string& name, PlayerCompletion completion);
    // The players who asked this one to be friends and wait for his answer.
    void loadFriendRequestsWithCompletionHandler(PlayersCompletion completion);
    // Accepting is asking back; declining keeps that player's requests away.
    // Each request and answer the service takes is posted as a change of the
    // friends, as another player's are.
    void acceptFriendRequest(const std::string& playerID, ErrorCompletion completion);
    void declineFriendRequest(const std::string& playerID, ErrorCompletion completion);
    // The players this one asked who have not answered yet, by id: one he
    // asked who is in neither this list nor his friends declined.
    void loadSentFriendRequestsWithCompletionHandler(FriendsCompletion completion);

    // The requests this player made whose answer he has not been told yet
    // (id → name), kept in the user defaults until he is, across restarts.
    // Main thread only.
    std::map<std::string, std::string> friendRequestsAwaitingAnswer() const;
    void rememberFriendRequest(const std::string& playerID, const std::string& alias);
    void forgetFriendRequest(const std::string& playerID);

private:
    void answerFriendRequest(const std::string& playerID, bool decline, bool onMain, ErrorCompletion completion);
    // kLocalPlayerFriendsDidChangeNotificationName, in a later main-thread pass.
    void postFriendsDidChange();
    std::atomic<bool> authenticated_{false};
    std::atomic<bool> inProgress_{false};
};

}  // namespace platform::gamekit
