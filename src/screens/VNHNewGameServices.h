// What the new-game screen asks of the game service: the friends, matches
// found and loaded, players looked up, the session-limit question, the
// matchmaker, and the sign-in the player asks for. The default binds the game
// service client of the platform and the Game Center manager, and takes the
// friends from the player cache the app hands it; tests install fakes.
//
// Completions of findMatch, loadMatchData and loadPlayers may arrive on any
// thread: the screen brings them to the main thread itself.
//
// Threads: shared()/setShared() any thread; the calls from the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/VNHGameCenterManager.h"
#include "platform/base/Error.h"
#include "platform/gamekit/GameCenterViewController.h"
#include "platform/gamekit/TurnBasedMatchmakerViewController.h"

class VNHCachedGameCenterPlayer;
class VNHGameMatch;
class VNHGameState;

namespace platform::ui {
class ViewController;
}

class VNHNewGameServices {
public:
    using MatchCompletion = std::function<void(std::shared_ptr<VNHGameMatch> match, std::optional<platform::Error> error)>;
    using ErrorCompletion = std::function<void(std::optional<platform::Error> error)>;
    using PlayersCompletion = std::function<void(std::vector<std::string> playerIDs, std::optional<platform::Error> error)>;

    virtual ~VNHNewGameServices() = default;
    static std::shared_ptr<VNHNewGameServices> shared();
    // nullptr puts the default back. Returns the previous one.
    static std::shared_ptr<VNHNewGameServices> setShared(std::shared_ptr<VNHNewGameServices> services);

    // The local player's friends, by alias; none by default until the app
    // hands over a source.
    virtual std::vector<std::shared_ptr<VNHCachedGameCenterPlayer>> cachedFriends();
    virtual void refreshFriendList(std::function<void(bool success)> completion);
    // A two-player match; with invitees, against them.
    virtual void findMatch(const std::vector<std::string>& playersToInvite, MatchCompletion completion);
    virtual void loadMatchData(const std::shared_ptr<VNHGameMatch>& match, ErrorCompletion completion);
    // The match to which the player invited the local player and which he
    // has neither played in nor declined; none (null, no error) when there is
    // no such match.
    virtual void loadInvitationFrom(const std::string& playerID, MatchCompletion completion);
    // The ids of the players the service knows among the given ones.
    virtual void loadPlayers(const std::vector<std::string>& playerIDs, PlayersCompletion completion);
    virtual bool isSessionLimitError(const platform::Error& error);
    // Presents the service's matchmaker from `presenting`, animated, for a
    // two-player request (inviting the given players, if any), telling
    // `delegate` how it ends; false when there is none.
    virtual bool presentMatchmaker(platform::ui::ViewController& presenting,
                                   const std::vector<std::string>& playersToInvite, bool showExistingMatches,
                                   std::weak_ptr<platform::gamekit::TurnBasedMatchmakerViewControllerDelegate> delegate);
    // The service's leaderboards and achievements screen, on the Game Center
    // manager's session.
    virtual std::shared_ptr<platform::gamekit::GameCenterViewController> makeGameCenterViewController();
    // The game's view of a match the matchmaker handed over.
    virtual std::shared_ptr<VNHGameMatch> gameMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match);
    // Leaves a match the player quits in the matchmaker, then removes it from
    // his list: in turn with the outcome "quit", handing it to the opponent;
    // out of turn as the game leaves any match (VNHGameMatch::quitAndRemove).
    // Failures are logged.
    virtual void quitMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match);
    // The running game this computer keeps of a match the player left in the
    // matchmaker goes at once (VNHGameState_removeAfterLeavingItsMatch), not
    // at the next look at the service's matches: from the store, the lists,
    // Continue and the your-turn count. Nothing for a match without one.
    void removeGameOfLeftMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match);
    // Whether the app's sign-in is under way or waits for the service to
    // answer; signInNow() asks for it at once (the app's manager, when made).
    virtual bool isSigningIn();
    virtual void signInNow();
    // Why the service refused the app's sign-in, until one succeeds (the
    // app's manager, when made).
    virtual std::optional<VNHSignInRefusal> signInRefusal();
    // What quitting the match's stored game is called where the game list
    // offers it (giving up, claiming the win, leaving); none for a match this
    // computer keeps no running game of.
    std::optional<std::string> quitTitleForMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match);
    // Before the player quits a match in the matchmaker: asked as the game
    // list asks before it quits the match's stored game (what it means to
    // him), `decided` gets his answer; a match nobody has joined yet, or
    // with no running game here to give up, is quit at once.
    void askWhetherToQuitMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match,
                               std::function<void(bool quits)> decided);

    // Where the default takes the friends from (the app's player cache).
    using FriendsSource = std::function<std::vector<std::shared_ptr<VNHCachedGameCenterPlayer>>()>;
    using FriendsRefresher = std::function<void(std::function<void(bool success)>)>;
    void setFriendsSource(FriendsSource source, FriendsRefresher refresher) {
        friendsSource_ = std::move(source);
        friendsRefresher_ = std::move(refresher);
    }

private:
    // The running game this computer keeps of the match, if any.
    std::shared_ptr<VNHGameState> runningGameStateOfMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match);

    FriendsSource friendsSource_;
    FriendsRefresher friendsRefresher_;
};
