// The single service between the game and the game service: the sign-in of
// the local player and what follows it, the last signed-in player (which
// survives restarts), the match cache with its periodic refresh, the turn
// events, match ends and invitations, and the push evidence that sets how
// often matches are refreshed. It answers the store's questions
// (VNHGameCenterServices) and the turn loop's push question; installIntoApp()
// puts it into both registries.
//
// Main thread, except gameCenterManager() (any thread) and the refresh run's
// count-down (any thread, under the run's lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/VNHGameFlowServices.h"
#include "online/DWKGameKitAdditions.h"
#include "platform/base/NotificationCenter.h"
#include "platform/gamekit/TurnBasedEventHandler.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHLeaderboardReconciler.h"
#include "players/VNHPlayerGameCenterServices.h"

class DWKGKCachedPlayer;
class VNHGameCenterPlayerCache;
class VNHPlayer;

inline constexpr const char* VNHGameCenterManagerDidReceiveYourTurnExpressNotification =
    "VNHGameCenterManagerDidReceiveYourTurnExpressNotification";
// isSigningIn() or signInRefusal() changed (main thread, the manager as object).
inline constexpr const char* VNHGameCenterManagerSignInStateDidChangeNotification =
    "VNHGameCenterManagerSignInStateDidChangeNotification";
// The game service would not let the player out of a match as often as the
// app asks (VNHGameMatchLeaveRefusedNotification): its game is closed on
// this computer, and this is posted (main thread, the manager as object) with
// the player's words in the user info, "title" and "message". The app shows
// it as an alert.
inline constexpr const char* VNHGameCenterManagerLeaveRefusedNotification =
    "VNHGameCenterManagerLeaveRefusedNotification";
// The player signed in under the name he always did, and the game service
// answered with another account, one new to this computer (its records were
// replaced or reset): it does not know the account he played as. Found out
// when a call meets his sign-in unknown, or at the start over the network at
// the service he last signed in at. Posted once, as the change of player is
// taken in (main thread, the manager as object), with the player's words in
// the user info, "title" and "message": what happened and what he keeps. The
// app shows it as an alert.
inline constexpr const char* VNHGameCenterManagerAccountNotKnownNotification =
    "VNHGameCenterManagerAccountNotKnownNotification";
inline constexpr const char* VNHUserDefaultsMostRecentLocalPlayerID = "mostRecentLocalPlayerID";
// The service that id is an account of (its address): the id of one service
// says nothing about the accounts of another.
inline constexpr const char* VNHUserDefaultsMostRecentLocalPlayerService = "mostRecentLocalPlayerService";
inline constexpr const char* DWKGKTurnBasedMatchesDomain = "DWKGKTurnBasedMatchesDomain";
// The platform's app-activation notifications the manager observes.
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";

// One load of all matches with their match data. The completion runs exactly
// once, on the main thread, with the run (matches of unknown status dropped)
// and nil or the first error.
class DWKGKTurnBasedMatchesRefreshRun : public std::enable_shared_from_this<DWKGKTurnBasedMatchesRefreshRun> {
public:
    using Completion = std::function<void(DWKGKTurnBasedMatchesRefreshRun& run, std::optional<platform::Error> error)>;
    // Asked for the players of the loaded matches (the player cache's hook).
    using PlayersHook = std::function<void(const std::vector<std::string>& playerIDs)>;

    static std::shared_ptr<DWKGKTurnBasedMatchesRefreshRun> refreshMatchesWithCompletionHandler(
        std::shared_ptr<platform::gamekit::GameKitSession> session, Completion completion, PlayersHook players = {});
    DWKGKTurnBasedMatchesRefreshRun(std::shared_ptr<platform::gamekit::GameKitSession> session, Completion completion);

    void refreshNow();
    void completeWithError(std::optional<platform::Error> error);
    void noteDownloadOfMatchData();
    // Leaves out a listed match the player removed before its data came.
    void dropMatch(const DWKMatchRef& match);
    const std::vector<DWKMatchRef>& matches() const { return matches_; }
    bool didCallCompletionHandler() const;
    static size_t runsInProgress();

private:
    // Weak: the run's last owner may be a completion on the session's own
    // queue thread, where the session must never be freed.
    std::weak_ptr<platform::gamekit::GameKitSession> session_;
    Completion completion_;
    PlayersHook players_;
    mutable std::mutex mutex_;
    bool didCallCompletionHandler_ = false;
    int64_t countOfMatchesToWaitFor_ = 0;
    std::vector<DWKMatchRef> matches_;
};

// A Game Center player as the manager remembers him between runs (the player
// cache may install a richer one through cachedPlayerFactory).
class VNHSignedInPlayer : public VNHCachedGameCenterPlayer {
public:
    VNHSignedInPlayer(std::string playerID, std::string alias) : playerID_(std::move(playerID)), alias_(std::move(alias)) {}
    std::string playerID() const override { return playerID_; }
    std::string alias() const override { return alias_; }
    std::string avatarImage() const override { return {}; }

private:
    std::string playerID_, alias_;
};

// The game service refused the player's sign-in, or it could not be asked:
// why, in the terms he is told, the name the app signs in as, and the file of
// his secret.
struct VNHSignInRefusal {
    enum class Reason {
        NameTaken,         // the name is another player's there
        Refused,           // this computer signed in as that name before, and the service no longer takes it
        NameTooLong,       // the name can be nobody's there: too long,
        NameInvisible,     // with characters a person cannot see,
        NameLookAlike,     // or like another player's name
        SecretRefused,     // the account knows this computer, but not the secret in its file
        SecretFile,        // the file of his secret holds none (and none can be made): nothing was asked
        SecretUnreadable,  // the file of his secret cannot be read: nothing was asked
    };
    Reason reason = Reason::NameTaken;
    std::string name;
    // For the reasons of the secret: its file's name and the folder it lies in.
    std::string secretFile, secretFolder;
    // Whether it names the secret's file (a click asks again once it is mended).
    bool isAboutSecretFile() const {
        return reason == Reason::SecretRefused || reason == Reason::SecretFile || reason == Reason::SecretUnreadable;
    }
    bool operator==(const VNHSignInRefusal&) const = default;
};

class VNHGameCenterManager : public VNHGameCenterServices,
                             public platform::gamekit::TurnBasedEventHandlerDelegate,
                             public std::enable_shared_from_this<VNHGameCenterManager> {
public:
    // The process's manager, made (and signed in) on first use, on the shared session.
    static std::shared_ptr<VNHGameCenterManager> gameCenterManager();
    // A manager on its own session (tests, the test driver). Call start() after.
    explicit VNHGameCenterManager(std::shared_ptr<platform::gamekit::GameKitSession> session);
    ~VNHGameCenterManager() override;
    // The start-up steps: the remembered player, the sign-in, the observers.
    void start();
    // Makes this manager the store's Game Center services and the turn loop's
    // push evidence (VNHGameServices), and installs the online game operations.
    void installIntoApp();
    // The app's start-up, once, on the main thread: the records' directory of
    // the stored players, and the process's manager (signing in on the shared
    // session) installed as above. Returns the manager.
    static std::shared_ptr<VNHGameCenterManager> installSharedManagerIntoApp();
    // Tests: forgets the process's manager (its observers and timers go).
    static void resetSharedInstance();
    // The process's manager when it has been made, else null.
    static std::shared_ptr<VNHGameCenterManager> sharedManagerIfMade();
    // The app's quit: no more refreshes or sign-ins; the manager hears no
    // more notifications.
    void stop();

    const std::shared_ptr<platform::gamekit::GameKitSession>& session() const { return session_; }

    // --- Sign-in ---
    void loginToGameCenter();
    // Whether a sign-in is under way, or waits to be asked again because the
    // service could not be reached (it is, every 10 s, until it answers).
    bool isSigningIn() const { return signInsUnderWay_ > 0 || signInRetryPending_; }
    // The service's refusal of the latest sign-in it answered, until one
    // succeeds. A refused player is not shown as signed in, even where the
    // player remembered from before stands in for him while the service
    // cannot be reached.
    const std::optional<VNHSignInRefusal>& signInRefusal() const { return signInRefusal_; }
    // The player asks to sign in: at once, unless he is signed in or a
    // sign-in is under way (its answer comes first).
    void signInNow();
    void applicationDidBecomeActiveNotification();
    void applicationWillResignActiveNotification();
    bool needsToResetAllAchievements() const { return needsToResetAllAchievements_; }
    void setNeedsToResetAllAchievements(bool value);
    const std::shared_ptr<VNHCachedGameCenterPlayer>& mostRecentLocalCachedPlayer() const { return mostRecentLocalCachedPlayer_; }
    static bool VNH_isSessionLimitError(const platform::Error& error);

    // Hooks for the achievements, leaderboards and player cache (empty: not
    // asked). Set them before start().
    struct Hooks {
        std::function<std::shared_ptr<VNHCachedGameCenterPlayer>(const std::string& playerID, const std::string& alias)>
            cachedPlayerForLocalPlayer;                                        // sign-in step 3
        std::function<void()> debugResetAllAchievements;                       // sign-in step 2
        std::function<void()> achievementManager;                              // sign-in step 4
        std::function<void()> upmergeAchievementsFromOfflinePlayerToCurrentPlayer;  // sign-in step 12
        std::function<void()> forgetLastUsedGameCenterID;                      // cancelled sign-in
        std::function<void()> refreshFriendList;                               // sign-in step 10
        std::function<void(const std::vector<std::string>&)> cachePlayerInformationForPlayerIDs;
        std::function<void()> loadLeaderboardScoresIfNeeded;                   // refresh step 6
    };
    Hooks& hooks() { return hooks_; }
    // Fills the hooks with the app's own companions: the player cache on this
    // manager's session (installed as the records' cached players), the
    // achievement manager, the leaderboard loads (through `scoreLoader`, the
    // service's boards when empty), and the achievement check of every
    // finished game. The app's manager gets them before it starts.
    void installPlayerCompanions(VNHLeaderboardReconciler::ScoreLoader scoreLoader = {});

    // --- Players, friends and leaderboards (with the companions installed) ---
    void refreshFriendListWithCompletionHandler(std::function<void(bool success)> completion);
    // Sorted by alias; empty without the companions.
    std::vector<std::shared_ptr<DWKGKCachedPlayer>> cachedFriends();
    const std::shared_ptr<VNHGameCenterPlayerCache>& playerCache() const { return playerCache_; }
    bool upmergeLocalOfflinePlayerIfNecessary();
    // Loads the record's fifteen scores and adopts what they give, once per
    // sign-in (`localRecord`: the local games' flag, else the online one).
    void loadAllLeaderboardScoresForPlayer(const std::shared_ptr<VNHPlayer>& record, bool localRecord);

    // --- Match cache, refresh and turn events ---
    std::shared_ptr<VNHGameMatch> mostRecentMatchForID(const std::string& matchUUID) const override;
    DWKMatchRef mostRecentGameKitMatchForID(const std::string& matchUUID) const;
    static bool matchDiffersFromMatch(const platform::gamekit::TurnBasedMatch& cached,
                                      const platform::gamekit::TurnBasedMatch& match);
    bool updateCachedMatchesWithMatch(const DWKMatchRef& match, bool comesFromPush);
    void updateCachedMatchesWithMatch(const DWKMatchRef& match) { updateCachedMatchesWithMatch(match, false); }
    double proposedRefreshRunTimeInterval();
    // Reports YES when the matches were loaded, NO otherwise (also while
    // nobody is signed in, so a pull to refresh reloads nothing then).
    void refreshTurnBasedMatchesWithCompletionHandler(std::function<void(bool success)> completion = {});
    void takeNoteOfSuccessfulPushNotification();
    int8_t computedPushNotificationState();
    void postExpressNotificationIfAdequate(const platform::Notification& notification);

    void handleTurnEventForMatch(const DWKMatchRef& match) override;
    void handleTurnEventForMatchDidBecomeActive(const DWKMatchRef& match, bool didBecomeActive) override;
    void handleMatchEnded(const DWKMatchRef& match) override;
    void handleInviteFromGameCenter(const std::vector<std::string>& playerIDs) override;

    // --- Fields ---
    int8_t pushNotificationsState() const { return pushNotificationsState_; }
    void setPushNotificationsState(int8_t state) { pushNotificationsState_ = state; }
    bool playerIsInOnlineGame() const { return playerIsInOnlineGame_; }
    void setPlayerIsInOnlineGame(bool value) { playerIsInOnlineGame_ = value; }
    bool shouldExpressHandleFirstNotification() const { return shouldExpressHandleFirstNotification_; }
    void setShouldExpressHandleFirstNotification(bool value) { shouldExpressHandleFirstNotification_ = value; }
    const std::optional<platform::Date>& lastSuccessfulNotificationDate() const { return lastSuccessfulNotificationDate_; }
    const std::optional<platform::Date>& lastActivationDate() const { return lastActivationDate_; }
    // The player cache's list once the companions are installed.
    std::vector<std::string> friendIDsForCurrentPlayer() const;
    void setFriendIDsForCurrentPlayer(std::vector<std::string> ids) { friendIDsForCurrentPlayer_ = std::move(ids); }
    size_t cachedMatchCount() const { return turnBasedMatchesByID_.size(); }
    bool localGamesScoreUpdateDone() const { return localGamesScoreUpdateDone_; }
    void setLocalGamesScoreUpdateDone(bool value) { localGamesScoreUpdateDone_ = value; }
    bool onlineGamesScoreUpdateDone() const { return onlineGamesScoreUpdateDone_; }
    void setOnlineGamesScoreUpdateDone(bool value) { onlineGamesScoreUpdateDone_ = value; }

    // --- VNHGameCenterServices ---
    bool isLocalPlayerAuthenticated() const override;
    std::string localPlayerID() const override;
    std::string mostRecentLocalCachedPlayerID() const override;
    int matchStatus(const VNHGameMatch& match) const override;
    std::optional<platform::Date> matchLastTurnDate(const VNHGameMatch& match) const override;
    std::shared_ptr<VNHGameState> gameStateWithMatch(const std::shared_ptr<VNHGameMatch>& match) override;
    void setupGamePlayersForMatch(VNHGameState& gameState) override;
    void removeGameState(VNHGameState& gameState) override;
    void reportScore(int64_t value, uint64_t context, const std::string& category) override;
    // The achievements a finished game completed (with the companions only).
    std::optional<std::vector<std::string>> checkForAchievementsForFinishedGameState(VNHGameState& gameState) override;

private:
    void handleSignIn(std::optional<platform::Error> error);
    // Takes note of a refusal the sign-in's error names (signInRefusal()).
    void noteRefusal(const platform::Error& error);
    // Posts the sign-in state's change, when it changed since the last post.
    void noteSignInState();
    void scheduleNextRefresh();
    void loadMatchAfterEvent(const DWKMatchRef& match, bool expressAlways, bool didBecomeActive, bool ended);
    // The service keeps refusing to let the player out of the match: its
    // game is closed here, and the player told.
    void handleLeaveRefused(const std::string& matchUUID);
    // The sign-in took in another account under the name of the one before
    // (`previous`): the player is told what became of his games.
    void tellAccountNotKnown(const VNHCachedGameCenterPlayer& previous);

    std::shared_ptr<platform::gamekit::GameKitSession> session_;
    Hooks hooks_;
    std::shared_ptr<VNHGameCenterPlayerCache> playerCache_;
    VNHLeaderboardReconciler::ScoreLoader scoreLoader_;
    bool achievementsInstalled_ = false;
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);
    int8_t pushNotificationsState_ = 0;
    bool needsToResetAllAchievements_ = false;
    int signInsUnderWay_ = 0;
    bool signInRetryPending_ = false;
    // The sign-in under way is made anew because the service no longer knew
    // the one before.
    bool signingInAnewAfterLapse_ = false;
    bool toldSigningIn_ = false;
    std::optional<VNHSignInRefusal> signInRefusal_, toldRefusal_;
    bool playerIsInOnlineGame_ = false;
    bool shouldExpressHandleFirstNotification_ = false;
    std::atomic<bool> localGamesScoreUpdateDone_{false};
    std::atomic<bool> onlineGamesScoreUpdateDone_{false};
    std::shared_ptr<VNHCachedGameCenterPlayer> mostRecentLocalCachedPlayer_;
    std::vector<std::string> friendIDsForCurrentPlayer_;
    std::optional<platform::Date> lastSuccessfulNotificationDate_;
    // The latest match object taken in, and a copy of it as it was then.
    struct CachedMatch {
        DWKMatchRef match;
        DWKMatchRef takenIn;
    };
    std::map<std::string, CachedMatch> turnBasedMatchesByID_;
    // Refreshes can overlap (the one at sign-in, a pull to refresh): each is
    // numbered when it starts, and an answer older than one already taken in
    // is not taken.
    uint64_t refreshesStarted_ = 0;
    uint64_t newestRefreshTakenIn_ = 0;
    std::optional<platform::Date> lastActivationDate_;
};
