/*
 * Signs the local player in to Game Center and keeps a cache of the turn-based matches up to date.
 * A successful sign-in starts a refresh: a run loads the match list and then the data of the
 * matches in it, the manager takes the result into its cache and hands it to the game manager, and
 * the next refresh is scheduled on the main run loop. Push events load a single match and join
 * this path at updateCachedMatchesWithMatch(). Match results are brought to the main thread before
 * they touch the cache, and the manager's callbacks hold it weakly, so a late answer finds it gone
 * and stops.
 */
#include "online/VNHGameCenterManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "model/VNHGamePlayer.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameKitMatch.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/service/GameServiceNames.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHGameServiceDefinition.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHStoredPlayerDirectory.h"

using platform::gamekit::GameKitSession;
using platform::gamekit::TurnBasedMatch;

namespace {

// Together with the manager's address these names identify a delayed call, so that a waiting
// refresh and a waiting sign-in retry can be cancelled separately. Scheduling and cancelling have
// to use the same name.
constexpr const char* kRefreshSelector = "refreshTurnBasedMatchesWithCompletionHandler:";
constexpr const char* kSignInRetrySelector = "loginToGameCenter";
// A sign-in that could not reach the service is asked for again this often:
// nothing else would, and without it the games wait for the next start.
constexpr double kSignInRetryInterval = 10.0;

// The objects behind this accessor and the three below are allocated once and not destroyed, so
// they stay usable for callbacks that arrive while the process is tearing down its statics.
std::mutex& runsMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::set<std::shared_ptr<DWKGKTurnBasedMatchesRefreshRun>>& runs() {
    static auto* set = new std::set<std::shared_ptr<DWKGKTurnBasedMatchesRefreshRun>>();
    return *set;
}

std::mutex& sharedMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<VNHGameCenterManager>& sharedSlot() {
    static auto* manager = new std::shared_ptr<VNHGameCenterManager>();
    return *manager;
}

// Negative when the date lies ahead of the clock, for instance after the clock was set back.
double secondsSince(const platform::Date& date) { return platform::currentDate().secondsSince1970 - date.secondsSince1970; }

}  // namespace

// --- Refresh run ---

std::shared_ptr<DWKGKTurnBasedMatchesRefreshRun> DWKGKTurnBasedMatchesRefreshRun::refreshMatchesWithCompletionHandler(
    std::shared_ptr<GameKitSession> session, Completion completion, PlayersHook players) {
    auto run = std::make_shared<DWKGKTurnBasedMatchesRefreshRun>(std::move(session), std::move(completion));
    run->players_ = std::move(players);
    {
        // This set owns the run until its completion has been called, so callers may ignore the
        // returned pointer. The run goes in before refreshNow(), because a run that finished first
        // would find nothing to erase and would then stay in the set for good.
        std::lock_guard<std::mutex> lock(runsMutex());
        runs().insert(run);
    }
    run->refreshNow();
    return run;
}

DWKGKTurnBasedMatchesRefreshRun::DWKGKTurnBasedMatchesRefreshRun(std::shared_ptr<GameKitSession> session,
                                                                 Completion completion)
    : session_(std::move(session)), completion_(std::move(completion)) {}

size_t DWKGKTurnBasedMatchesRefreshRun::runsInProgress() {
    std::lock_guard<std::mutex> lock(runsMutex());
    return runs().size();
}

bool DWKGKTurnBasedMatchesRefreshRun::didCallCompletionHandler() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return didCallCompletionHandler_;
}

// Loads the match list, passes the participants' ids to the players hook, then loads each match's
// data. noteDownloadOfMatchData() ends the run after the last load, and completeWithError() ends
// it earlier on a failure. With the session gone or no local player id it fails without asking the
// service.
void DWKGKTurnBasedMatchesRefreshRun::refreshNow() {
    auto session = session_.lock();
    if (!session || DWK_localPlayerID(session).empty()) {
        completeWithError(platform::Error(DWKGKTurnBasedMatchesDomain, 1));
        return;
    }
    VNHNetworkActivityBegan();
    auto self = shared_from_this();
    TurnBasedMatch::loadMatches(
        [self](std::vector<DWKMatchRef> matches, std::optional<platform::Error> error) {
            VNHNetworkActivityEnded();
            if (error) {
                self->completeWithError(error);
                return;
            }
            {
                // The list and the count are set before the first loadMatchData(), since its
                // callbacks count down from this number and may remove matches from this list.
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->matches_ = matches;
                self->countOfMatchesToWaitFor_ = int64_t(matches.size());
            }
            if (matches.empty()) {
                self->completeWithError(std::nullopt);
                return;
            }
            // A set, so that an opponent met in several matches is asked for once: two matches of
            // A against B and A against C give A, B and C. Seats without a player id are left out.
            std::set<std::string> playerIDs;
            for (const auto& match : matches)
                for (const auto& participant : match->participants())
                    if (!participant->playerID().empty()) playerIDs.insert(participant->playerID());
            if (!playerIDs.empty() && self->players_)
                self->players_(std::vector<std::string>(playerIDs.begin(), playerIDs.end()));
            auto session = self->session_.lock();
            auto removed = session ? session->removedMatches() : nullptr;
            for (const auto& match : matches) {
                // One Began for each match, answered by the Ended that opens its callback. Putting
                // Ended ahead of the branches keeps the counter balanced whichever way the load
                // turns out.
                VNHNetworkActivityBegan();
                match->loadMatchData([self, match, removed](platform::Bytes, std::optional<platform::Error> loadError) {
                    VNHNetworkActivityEnded();
                    // Removed by the player since the list came (he left it
                    // meanwhile): passed over, not a failure of the look.
                    if (loadError && removed && removed->contains(match->matchID())) {
                        // The match goes before the download is noted, because noting the last one
                        // completes the run, and the completion copies the list as it then stands.
                        self->dropMatch(match);
                        self->noteDownloadOfMatchData();
                    } else if (loadError) {
                        // The first real failure ends the run for all matches. Loads still under
                        // way come back later, but their attempts to complete the run are turned
                        // away by didCallCompletionHandler_.
                        self->completeWithError(loadError);
                    } else {
                        self->noteDownloadOfMatchData();
                    }
                });
            }
        },
        session);
}

void DWKGKTurnBasedMatchesRefreshRun::dropMatch(const DWKMatchRef& match) {
    std::lock_guard<std::mutex> lock(mutex_);
    matches_.erase(std::remove(matches_.begin(), matches_.end(), match), matches_.end());
}

// Counts one match as dealt with and completes the run on the last. With three matches the
// successive calls see 3, 2 and 1, and the one that sees 1 finishes. The decision is made under
// the lock, but the completion is called outside it, as completeWithError() takes the same mutex.
void DWKGKTurnBasedMatchesRefreshRun::noteDownloadOfMatchData() {
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t count = countOfMatchesToWaitFor_;
        countOfMatchesToWaitFor_ = count - 1;
        last = count < 2;
    }
    if (last) completeWithError(std::nullopt);
}

// Ends the run once: the first caller sets the flag under the lock and later callers return. The
// rest happens on the main thread, where matches with status 0 are logged and filtered out, the
// completion is called and the run leaves the set that keeps it alive.
void DWKGKTurnBasedMatchesRefreshRun::completeWithError(std::optional<platform::Error> error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (didCallCompletionHandler_) return;
        didCallCompletionHandler_ = true;
    }
    auto self = shared_from_this();
    platform::performOnMainOrPost([self, error] {
        std::vector<DWKMatchRef> listed, kept;
        {
            // The list is copied under the lock and examined outside it, so that the calls into
            // the matches and the log do not run with the mutex held.
            std::lock_guard<std::mutex> lock(self->mutex_);
            listed = self->matches_;
        }
        for (const auto& match : listed) {
            if (match->status() != 0)
                kept.push_back(match);
            else
                platform::logf("%s match with unkown state fetched. sadnow: %@",
                               "-[DWKGKTurnBasedMatchesRefreshRun completeWithError:]_block", match->description());
        }
        {
            // Locked even on the main thread, because after an early failure other loads may still
            // be coming back on their own threads and calling dropMatch().
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->matches_ = std::move(kept);
        }
        // Called on failure too. The filtered list is in place by now, so the completion can read
        // run.matches() directly.
        if (self->completion_) self->completion_(*self, error);
        // Takes over the set's reference and is declared outside the locked block, so that this
        // reference is released after the mutex is free.
        std::shared_ptr<DWKGKTurnBasedMatchesRefreshRun> dying;
        {
            std::lock_guard<std::mutex> lock(runsMutex());
            auto it = runs().find(self);
            if (it != runs().end()) {
                dying = *it;
                runs().erase(it);
            }
        }
    });
}

// --- The manager ---

std::shared_ptr<VNHGameCenterManager> VNHGameCenterManager::gameCenterManager() {
    std::shared_ptr<VNHGameCenterManager> manager;
    bool made = false;
    {
        std::lock_guard<std::mutex> lock(sharedMutex());
        // Checked and filled under one lock, so that two threads asking at the same time get the
        // same manager and one of them alone sees made as true.
        if (!sharedSlot()) {
            sharedSlot() = std::make_shared<VNHGameCenterManager>(GameKitSession::shared());
            made = true;
        }
        manager = sharedSlot();
    }
    // Done after the lock is released: code in here that asks for the shared manager again would
    // otherwise block on the same mutex. Companions come before start(), which already needs the
    // player cache and the hooks.
    if (made)
        platform::performOnMainOrPost([manager] {
            manager->installPlayerCompanions();
            manager->start();
        });
    return manager;
}

void VNHGameCenterManager::resetSharedInstance() {
    // The old manager is swapped out under the lock and let go after it, so that if this was the
    // last reference its destructor and stop() run with the mutex free.
    std::shared_ptr<VNHGameCenterManager> old;
    {
        std::lock_guard<std::mutex> lock(sharedMutex());
        std::swap(old, sharedSlot());
    }
}

std::shared_ptr<VNHGameCenterManager> VNHGameCenterManager::sharedManagerIfMade() {
    std::lock_guard<std::mutex> lock(sharedMutex());
    return sharedSlot();
}

VNHGameCenterManager::VNHGameCenterManager(std::shared_ptr<GameKitSession> session) : session_(std::move(session)) {}

VNHGameCenterManager::~VNHGameCenterManager() { stop(); }

// Drops the notification observers and whatever delayed calls are waiting for this manager, the
// refresh as well as the sign-in retry. Requests already sent are not cancelled; their callbacks
// find the weak pointer empty once the manager is gone.
void VNHGameCenterManager::stop() {
    platform::NotificationCenter::defaultCenter().removeObserver(observerToken_.get());
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
    signInRetryPending_ = false;
}

// Brings back the player remembered from the last run, so that there is a local player before the
// service answers, then registers the game, begins the sign-in and installs the observers. It
// needs a manager held by a shared_ptr, because the callbacks are built from weak_from_this().
void VNHGameCenterManager::start() {
    turnBasedMatchesByID_.clear();
    auto id = platform::UserDefaults::standard().stringForKey(VNHUserDefaultsMostRecentLocalPlayerID);
    std::shared_ptr<VNHCachedGameCenterPlayer> cached;
    if (id && !id->empty()) {
        cached = VNHPlayerGameCenterServices::shared()->cachedPlayerForPlayerID(*id);
        // Without the player cache the id alone still names the player.
        if (!cached) cached = std::make_shared<VNHSignedInPlayer>(*id, std::string());
    }
    if (cached) {
        mostRecentLocalCachedPlayer_ = cached;
        // Put off to a later turn of the main loop, so it runs after start() has returned. The
        // block owns the cached player and does not depend on the manager.
        platform::RunLoop::main().postAfter(0, [cached] { VNHPlayerManager::playerWithDWKGKCachedPlayer(*cached); });
    }
    // The service knows the game's achievements and leaderboards as a real one
    // is configured for a game: an embedded service takes them in here, ahead
    // of the sign-in (and writes nothing when it holds them already).
    std::string why;
    if (auto game = VNHGameServiceDefinition(platform::Bundle::main(), &why))
        session_->registerGame(game);
    else
        platform::logf("%s %@", "-[VNHGameCenterManager start]", why);
    loginToGameCenter();
    friendIDsForCurrentPlayer_.clear();
    std::weak_ptr<VNHGameCenterManager> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observers hold the manager weakly. With a strong reference the notification center would
    // keep it alive, and the destructor that removes them would not run.
    center.addObserver(observerToken_.get(), UIApplicationDidBecomeActiveNotification, nullptr,
                       [weak](const platform::Notification&) {
                           if (auto self = weak.lock()) self->applicationDidBecomeActiveNotification();
                       });
    center.addObserver(observerToken_.get(), UIApplicationWillResignActiveNotification, nullptr,
                       [weak](const platform::Notification&) {
                           if (auto self = weak.lock()) self->applicationWillResignActiveNotification();
                       });
    // A player asked to be friends or answered: an accepted friend belongs
    // on the friend list (and so on the new-game screen) at once.
    center.addObserver(observerToken_.get(), platform::gamekit::kLocalPlayerFriendsDidChangeNotificationName,
                       session_->localPlayer().get(), [weak](const platform::Notification&) {
                           if (auto self = weak.lock()) self->refreshFriendListWithCompletionHandler({});
                       });
    // The service no longer knows the sign-in (its data was replaced, say):
    // the player signs in anew, as at the start, and whatever account the
    // service now has for him is taken in as his.
    center.addObserver(observerToken_.get(), platform::gamekit::kPlayerAuthenticationDidChangeNotificationName,
                       session_->localPlayer().get(), [weak](const platform::Notification&) {
                           auto self = weak.lock();
                           // A change that leaves the player signed in is no lapse, and one that
                           // comes during a sign-in is settled by that sign-in's own answer.
                           // Without these checks the notification could start a second sign-in
                           // beside the first.
                           if (!self || self->isLocalPlayerAuthenticated() || self->signInsUnderWay_ > 0) return;
                           platform::logf("%s the game service no longer knows this sign-in; signing in anew",
                                          "-[VNHGameCenterManager localPlayerDidChange]");
                           self->signingInAnewAfterLapse_ = true;
                           self->loginToGameCenter();
                       });
    center.addObserver(observerToken_.get(), VNHGameMatchLeaveRefusedNotification, nullptr,
                       [weak](const platform::Notification& n) {
                           if (auto self = weak.lock()) self->handleLeaveRefused(n.userInfo["uuid"].stringValue());
                       });
    // The service answers again after an outage: the games catch up at once,
    // and a move kept meanwhile goes out with the refresh's reconciliation.
    center.addObserver(observerToken_.get(), platform::gamekit::kGameServiceReachabilityDidChangeNotificationName,
                       session_.get(), [weak](const platform::Notification&) {
                           auto self = weak.lock();
                           // The notification also comes when the service goes away, hence the
                           // check that it is reachable now. A player who is not signed in is left
                           // to the sign-in, which starts a refresh of its own.
                           if (self && self->session_->isServiceReachable() && self->isLocalPlayerAuthenticated())
                               self->refreshTurnBasedMatchesWithCompletionHandler();
                       });
}

// Makes this manager the one that the model's Game Center services and the online game operations
// use. Both are handed shared ownership.
void VNHGameCenterManager::installIntoApp() {
    VNHGameCenterServices::setShared(shared_from_this());
    VNHGameState_installOnlineOperations(shared_from_this());
}

std::shared_ptr<VNHGameCenterManager> VNHGameCenterManager::installSharedManagerIntoApp() {
    VNH_ASSERT_MAIN_THREAD();
    // Records of online games name their players by id; the store resolves them.
    VNHStoredPlayerDirectory::install();
    // The player directory is installed ahead of this, since making the manager can lead straight
    // to a sign-in and to matches whose players have to be resolved.
    auto manager = gameCenterManager();
    manager->installIntoApp();
    return manager;
}

void VNHGameCenterManager::loginToGameCenter() {
    // This one stands for a retry that was waiting.
    platform::RunLoop::main().cancelPreviousPerformRequests(this, kSignInRetrySelector, platform::Value());
    signInRetryPending_ = false;
    // Counts sign-ins rather than setting a flag, since a retry can begin while another is still
    // unanswered. With two under way the first answer brings the count from 2 to 1, and
    // signInNow() still refuses to start a third.
    ++signInsUnderWay_;
    noteSignInState();
    std::weak_ptr<VNHGameCenterManager> weak = weak_from_this();
    session_->localPlayer()->authenticateWithCompletionHandler([weak](std::optional<platform::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        --self->signInsUnderWay_;
        self->handleSignIn(error);
        // Last, so that the state is compared after both the count and a possible refusal have
        // changed, and observers hear of the outcome in one notification.
        self->noteSignInState();
    });
}

void VNHGameCenterManager::signInNow() {
    // Lets a caller ask at any time without starting a second sign-in beside a running one. A
    // retry that is merely waiting does not count as running; loginToGameCenter() cancels it and
    // takes its place.
    if (isLocalPlayerAuthenticated() || signInsUnderWay_ > 0) return;
    loginToGameCenter();
}

void VNHGameCenterManager::noteSignInState() {
    // The told values hold what observers last heard. They are updated before the post, so that an
    // observer that leads back here does not set off the same notification again.
    if (isSigningIn() == toldSigningIn_ && signInRefusal_ == toldRefusal_) return;
    toldSigningIn_ = isSigningIn();
    toldRefusal_ = signInRefusal_;
    platform::NotificationCenter::defaultCenter().post(VNHGameCenterManagerSignInStateDidChangeNotification,
                                                       notificationSender());
}

// Takes in the outcome of a sign-in. When the player is signed in, error is not looked at: the
// player is remembered, the games are refreshed and, if the account changed, observers are told.
// Otherwise a refusal is noted, and then the error decides between forgetting the remembered
// player, waiting, and trying again later.
void VNHGameCenterManager::handleSignIn(std::optional<platform::Error> error) {
    auto localPlayer = session_->localPlayer();
    auto& defaults = platform::UserDefaults::standard();
    // Read and cleared in one step, so that a lapse colours the next answer alone, whether that is
    // a success or a failure.
    const bool afterLapse = std::exchange(signingInAnewAfterLapse_, false);
    if (localPlayer->isAuthenticated()) {
        // The player before, as he was known here: the name he played under.
        const auto before = mostRecentLocalCachedPlayer_;
        platform::RunLoop::main().cancelPreviousPerformRequests(this, kSignInRetrySelector, platform::Value());
        signInRetryPending_ = false;
        signInRefusal_.reset();
        // Scores are adopted once per sign-in, so a new sign-in opens both records again. The
        // refresh started below then triggers the loading.
        localGamesScoreUpdateDone_ = false;
        onlineGamesScoreUpdateDone_ = false;
        // A reset asked for while signed out was kept by setNeedsToResetAllAchievements() and is
        // carried out now. Clearing the flag keeps the next sign-in from repeating it.
        if (needsToResetAllAchievements_) {
            if (hooks_.debugResetAllAchievements) hooks_.debugResetAllAchievements();
            needsToResetAllAchievements_ = false;
        }
        const std::string playerID = localPlayer->playerID();
        mostRecentLocalCachedPlayer_ = hooks_.cachedPlayerForLocalPlayer
                                           ? hooks_.cachedPlayerForLocalPlayer(playerID, localPlayer->alias())
                                           : std::make_shared<VNHSignedInPlayer>(playerID, localPlayer->alias());
        if (hooks_.achievementManager) hooks_.achievementManager();
        // Both remembered values are read before the new ones overwrite them. They are needed
        // below to tell a changed account from the same one, and a first sign-in from a later one.
        auto previous = defaults.stringForKey(VNHUserDefaultsMostRecentLocalPlayerID);
        // None in a home from before the service was kept: which one that id
        // belongs to is not known.
        const auto previousService = defaults.stringForKey(VNHUserDefaultsMostRecentLocalPlayerService);
        const std::string service = session_->connection().serviceAddress();
        defaults.setObject(VNHUserDefaultsMostRecentLocalPlayerID, platform::Value(playerID));
        defaults.setObject(VNHUserDefaultsMostRecentLocalPlayerService, platform::Value(service));
        const bool same = previous && *previous == playerID;
        // An account this computer played as before (a backup of the
        // service's records restored again) brings her games back: no news.
        const bool newHere = !VNHPlayerManager::playerManager()->playerForPlayerID(playerID);
        // The question whether this account is new here is asked before this call and the next,
        // which hand the player to the player manager and could make the answer yes for every
        // account.
        VNHPlayerManager::playerWithDWKGKCachedPlayer(*mostRecentLocalCachedPlayer_);
        VNHPlayerManager::localGameCenterPlayerWithDWKGKCachedPlayer(*mostRecentLocalCachedPlayer_);
        refreshTurnBasedMatchesWithCompletionHandler();
        session_->eventHandler()->setDelegate(weak_from_this());
        if (hooks_.refreshFriendList) hooks_.refreshFriendList();
        // Here the account differs from the remembered one, or none was remembered. Fetched
        // results belonging to the player before are dropped after observers have been told.
        if (!same) {
            platform::NotificationCenter::defaultCenter().post(VNHGameCenterManagerDidChangeLocalPlayerNotification,
                                                               notificationSender());
            VNHGameManager::gameManager()->clearFetchedResultsControllers();
            // The same name, another account new here: the service lost the
            // one she played as, found out by a call just now, or (the same
            // service over the network) since the last run. A player who
            // signs in under another name changed on purpose and needs no
            // word; nor does one at another service than last time, which
            // never had her account, nor one whose service on this computer
            // stands in for a file that cannot be opened now (its account is
            // for this run only).
            const bool overTheNetwork = !session_->connection().secretFile().empty();
            const bool sameService = previousService && *previousService == service;
            // One name as the service counts names (case, look-alike forms).
            const bool sameName = before && !before->alias().empty() &&
                                  platform::gamekit::accountNameKey(before->alias()) ==
                                      platform::gamekit::accountNameKey(localPlayer->alias());
            // The word goes out if the remembered id is the one held in memory, the new account is
            // unknown here, and the loss is evident: it lapsed during this run, or the same
            // networked service gave the same name another id. For example, with a stored id of 1
            // and an answer of 2 for the same name at the same address, the player is told; at
            // another address she is not, unless the sign-in had lapsed.
            if (previous && before && before->playerID() == *previous && newHere &&
                (afterLapse || (overTheNetwork && sameService && sameName)))
                tellAccountNotKnown(*before);
        }
        // No id was stored, so what was played offline is merged into this account. That is the
        // case at the first sign-in, and again after the codes 2 and 4 below have removed the
        // stored id.
        if (!previous) {
            if (hooks_.upmergeAchievementsFromOfflinePlayerToCurrentPlayer)
                hooks_.upmergeAchievementsFromOfflinePlayerToCurrentPlayer();
            VNHPlayerManager::playerManager()->upmergePlayersFromOfflinePlayerToCurrentPlayer();
        }
        return;
    }
    // Ahead of the early returns below, so that a refusal is recorded whichever of them is taken.
    if (error) noteRefusal(*error);
    if (error && error->domain == platform::gamekit::kGameKitErrorDomain) {
        if (error->code == 2 || error->code == 4) {
            // With these codes the player is forgotten in memory and in the defaults, so the next
            // start does not bring him back. If nobody was remembered there is nothing to undo,
            // and in either case no retry is scheduled.
            if (mostRecentLocalCachedPlayer_) {
                mostRecentLocalCachedPlayer_ = nullptr;
                defaults.removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerID);
                defaults.removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerService);
                if (hooks_.forgetLastUsedGameCenterID) hooks_.forgetLastUsedGameCenterID();
                VNHGameManager::gameManager()->clearFetchedResultsControllers();
            }
            return;
        }
        if (error->code == 7) {
            platform::logf("error: authentication already in progress %@", error->description());
            return;
        }
    }
    platform::logf("Game Center login error: %@", error ? error->description() : std::string("(null)"));
    // Errors of other kinds get no retry, as asking again unprompted is meant for a service that
    // could not be reached. The retry calls loginToGameCenter(), and a further unreachable answer
    // comes back here and schedules the next one, ten seconds on.
    if (error && platform::gamekit::isServiceUnreachableError(*error)) {
        // The service away as the app starts: once it is back, the player
        // signs in, the line saying it is away goes and kept moves go out.
        auto& loop = platform::RunLoop::main();
        loop.cancelPreviousPerformRequests(this, kSignInRetrySelector, platform::Value());
        std::weak_ptr<VNHGameCenterManager> weak = weak_from_this();
        signInRetryPending_ = true;
        loop.performAfterDelay(this, kSignInRetrySelector, platform::Value(), kSignInRetryInterval, [weak] {
            if (auto self = weak.lock()) self->loginToGameCenter();
        });
    }
}

// Tells the player that the service refused to let him leave a match. The opponent's name comes
// from the running game if there is one, otherwise from the cached match and the player records,
// and a localized placeholder stands in when neither yields a name.
void VNHGameCenterManager::handleLeaveRefused(const std::string& matchUUID) {
    std::string opponent;
    if (auto state = VNHGameManager::gameManager()->runningGameStateForUUID(matchUUID)) {
        if (auto seat = state->opponentGamePlayer()) opponent = seat->playerName();
        // Kept open, it would ask to leave again at every look at the matches.
        state->setRematchState(RematchStateClosed);
        // The closed rematch state is written into the persistent game and then saved, so that it
        // also holds after the next start.
        VNHGameState_storeIntoPersistentGame(*state);
        VNHGameManager::gameManager()->saveChanges();
    } else if (auto match = mostRecentGameKitMatchForID(matchUUID)) {
        // Reached when the match has no running game. A seat nobody has taken yet has an empty
        // player id, and there is no record to look up for it.
        auto seat = DWK_opponentParticipant(*match, localPlayerID());
        auto player = seat && !seat->playerID().empty()
                          ? VNHPlayerManager::playerManager()->playerForPlayerID(seat->playerID())
                          : nullptr;
        if (player) opponent = player->name();
    }
    if (opponent.empty()) opponent = platform::localized("PLAYER_MANAGER_UNKOWN_GC_PLAYER_NAME");
    platform::Dictionary info{
        {"title", platform::Value(platform::localized("GAME_SERVICE_LEAVE_REFUSED_TITLE"))},
        {"message", platform::Value(platform::format(platform::localized("GAME_SERVICE_LEAVE_REFUSED_MESSAGE"), opponent))}};
    platform::NotificationCenter::defaultCenter().post(VNHGameCenterManagerLeaveRefusedNotification, notificationSender(),
                                                       platform::Value(std::move(info)));
}

// Logs the old and the new account and posts a title and message ready for display. It has to run
// after the sign-in is taken in, because localPlayerID() is read here as the new account's id.
void VNHGameCenterManager::tellAccountNotKnown(const VNHCachedGameCenterPlayer& previous) {
    const std::string name = session_->connection().playerName();
    platform::logf("%s the game service no longer knows the account %@ played as (%@); signed in as its new account "
                   "%@. The old account's games stay on this computer with it",
                   "-[VNHGameCenterManager localPlayerDidChange]", name, previous.playerID(), localPlayerID());
    platform::Dictionary info{
        {"title", platform::Value(platform::localized("GAME_SERVICE_ACCOUNT_NOT_KNOWN_TITLE"))},
        {"message", platform::Value(platform::format(platform::localized("GAME_SERVICE_ACCOUNT_NOT_KNOWN_MESSAGE"), name))}};
    platform::NotificationCenter::defaultCenter().post(VNHGameCenterManagerAccountNotKnownNotification,
                                                       notificationSender(), platform::Value(std::move(info)));
}

// Turns a sign-in error into the refusal shown to the player: his name, a reason and, for trouble
// with the secret file, where that file is. An error that is no refusal leaves signInRefusal_ as
// it was; a successful sign-in clears it.
void VNHGameCenterManager::noteRefusal(const platform::Error& error) {
    using platform::gamekit::SignInRefusal;
    using Reason = VNHSignInRefusal::Reason;
    const SignInRefusal said = platform::gamekit::signInRefusalOf(error);
    if (said == SignInRefusal::None) return;
    VNHSignInRefusal refusal;
    refusal.name = session_->connection().playerName();
    // The player remembered under that name signed in as it on this computer
    // before: for him the service refuses this computer (another service, or
    // one whose data was replaced), however it names the reason.
    const std::string remembered = mostRecentLocalCachedPlayer_ ? mostRecentLocalCachedPlayer_->alias() : std::string();
    // A remembered player without an alias counts as signed in before, since start() may know him
    // by id alone. This turns the reason NameTaken into Refused: the name is taken, but by his own
    // earlier account.
    const bool signedInBefore = mostRecentLocalCachedPlayer_ && (remembered.empty() || remembered == refusal.name);
    switch (said) {
    case SignInRefusal::None: return;
    case SignInRefusal::NameTaken: refusal.reason = signedInBefore ? Reason::Refused : Reason::NameTaken; break;
    // The account knows this computer by its token: its secret is what
    // changed, and the file is the player's to mend. Asking again would
    // meet the same file: he mends it (or plays under another name) and
    // asks, or starts the app again.
    case SignInRefusal::SecretRefused: refusal.reason = Reason::SecretRefused; break;
    case SignInRefusal::SecretFileUnusable: refusal.reason = Reason::SecretFile; break;
    case SignInRefusal::SecretFileUnreadable: refusal.reason = Reason::SecretUnreadable; break;
    case SignInRefusal::NameTooLong: refusal.reason = Reason::NameTooLong; break;
    case SignInRefusal::NameInvisible: refusal.reason = Reason::NameInvisible; break;
    case SignInRefusal::NameLookAlike: refusal.reason = Reason::NameLookAlike; break;
    }
    if (refusal.isAboutSecretFile()) {
        const std::string path = session_->connection().secretFile();
        const size_t slash = path.find_last_of('/');
        // Splits the path at its last slash: /home/u/.game/key gives the file key and the folder
        // /home/u/.game. A bare key lies in the folder ".", and /key in "/".
        refusal.secretFile = slash == std::string::npos ? path : path.substr(slash + 1);
        refusal.secretFolder = slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
        // The home as the shell writes it, so that a home's folder fits the header whole.
        const char* home = std::getenv("HOME");
        // An unset or empty HOME, or one that is just "/", gives an empty prefix and so no
        // shortening.
        const std::string prefix = home && *home && std::string(home) != "/" ? home : "";
        // The prefix has to end at a folder boundary. With HOME as /home/u, the folder
        // /home/u/.game becomes ~/.game and /home/u becomes ~, while /home/u2 stays whole because
        // a 2 and not a slash follows the prefix.
        if (!prefix.empty() && refusal.secretFolder.rfind(prefix, 0) == 0 &&
            (refusal.secretFolder.size() == prefix.size() || refusal.secretFolder[prefix.size()] == '/'))
            refusal.secretFolder = "~" + refusal.secretFolder.substr(prefix.size());
    }
    signInRefusal_ = refusal;
}

void VNHGameCenterManager::setNeedsToResetAllAchievements(bool value) {
    // Signed in, the reset runs at once and the flag stays down. Signed out, the wish is stored
    // below and handleSignIn() carries it out; passing false withdraws a stored wish.
    if (value && !needsToResetAllAchievements_ && isLocalPlayerAuthenticated()) {
        if (hooks_.debugResetAllAchievements) hooks_.debugResetAllAchievements();
        return;
    }
    needsToResetAllAchievements_ = value;
}

// Both layers have to agree: the outer GameKit error by domain and code, and the server error
// inside it. An outer code 3 alone, without the matching inner error, is not treated as the
// session limit.
bool VNHGameCenterManager::VNH_isSessionLimitError(const platform::Error& error) {
    if (error.domain != platform::gamekit::kGameKitErrorDomain || error.code != 3) return false;
    auto underlying = platform::gamekit::underlyingError(error);
    return underlying && underlying->domain == platform::gamekit::kGameKitServerErrorDomain && underlying->code == 5068;
}

// Opens the window for express handling: the first fitting turn event within 20 seconds of this
// moment may be announced as an express notification. Each activation opens it anew.
void VNHGameCenterManager::applicationDidBecomeActiveNotification() {
    lastActivationDate_ = platform::currentDate();
    shouldExpressHandleFirstNotification_ = true;
}

void VNHGameCenterManager::applicationWillResignActiveNotification() {
    // Stops the periodic refresh while the app is inactive. Whatever pushes proved before no
    // longer counts, so polling goes back to the shorter interval until another one arrives.
    platform::RunLoop::main().cancelPreviousPerformRequests(this, kRefreshSelector, platform::Value());
    pushNotificationsState_ = PushStateUnreliable;
    // The badge is kept by newer systems themselves; ours is one of them.
}

// --- Match cache ---

DWKMatchRef VNHGameCenterManager::mostRecentGameKitMatchForID(const std::string& matchUUID) const {
    auto it = turnBasedMatchesByID_.find(matchUUID);
    return it == turnBasedMatchesByID_.end() ? nullptr : it->second.match;
}

std::shared_ptr<VNHGameMatch> VNHGameCenterManager::mostRecentMatchForID(const std::string& matchUUID) const {
    return VNHGameKitMatch::wrap(mostRecentGameKitMatchForID(matchUUID), session_);
}

// Looks at what a turn can change: whose turn it is, the message, the status, the outcomes and the
// dates of the last turns. Without a current participant on either side the matches count as
// different, which errs towards announcing an update.
bool VNHGameCenterManager::matchDiffersFromMatch(const TurnBasedMatch& a, const TurnBasedMatch& b) {
    auto ca = a.currentParticipant();
    auto cb = b.currentParticipant();
    if (!ca || !cb || !ca->isEqual(*cb)) return true;
    if (a.message().empty() || a.message() != b.message()) return true;
    if (a.status() != b.status()) return true;
    auto pa = a.participants();
    auto pb = b.participants();
    // Participants are compared by position, so a seat that moved in the list shows up as a
    // change. A seat that b lacks also counts as one, and the check keeps the index within pb.
    for (size_t i = 0; i < pa.size(); ++i) {
        if (i >= pb.size()) return true;
        if (pa[i]->matchOutcome() != pb[i]->matchOutcome()) return true;
        if (pa[i]->lastTurnDate() != pb[i]->lastTurnDate()) return true;
    }
    return false;
}

// Returns whether the match was taken into the cache. False means there was no match, or that
// another object brought the same content as the copy kept from last time; in that case nothing is
// stored and nothing is posted.
bool VNHGameCenterManager::updateCachedMatchesWithMatch(const DWKMatchRef& match, bool comesFromPush) {
    if (!match) return false;
    const std::string uuid = DWK_matchUUID(*match);
    auto it = turnBasedMatchesByID_.find(uuid);
    const bool cached = it != turnBasedMatchesByID_.end();
    // The client layer brings a match object up to date in place (a turn, a
    // load of its data): what counts is whether the match changed since the
    // cache took it in, so it compares with a copy made then.
    if (cached && it->second.match != match && !matchDiffersFromMatch(*it->second.takenIn, *match)) return false;
    // Stores the live object next to a snapshot of it. The live one is what callers get back, and
    // the snapshot stays as it was for the next comparison.
    turnBasedMatchesByID_[uuid] = {match, match->snapshot()};
    auto wrapped = VNHGameKitMatch::wrap(match, session_);
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::Dictionary info;
    info[VNHGameMatchUserInfoKey] = platform::Value::object(std::static_pointer_cast<VNHGameMatch>(wrapped));
    center.post(VNHGameCenterManagerDidUpdateCachedMatchNotification, notificationSender(), platform::Value(info));
    // For a match already cached, a push leaves this notification to loadMatchAfterEvent(), which
    // posts it when this method returns true.
    if (!cached || !comesFromPush) center.post(VNHGKHandleTurnEventForMatchNotification, match.get(), platform::Value(info));
    return true;
}

// --- Refresh ---

int8_t VNHGameCenterManager::computedPushNotificationState() {
    // Trust in pushes runs out 20 seconds after the last one: asked 21 seconds later, the state
    // falls back to unreliable and stays there until takeNoteOfSuccessfulPushNotification() raises
    // it again.
    if (pushNotificationsState_ == PushStateWorking && lastSuccessfulNotificationDate_ &&
        secondsSince(*lastSuccessfulNotificationDate_) > 20.0) {
        pushNotificationsState_ = PushStateUnreliable;
    }
    return pushNotificationsState_;
}

// Seconds until the next refresh: 15 during an online game, whatever the pushes do, 60 while
// pushes are arriving, 20 otherwise. The state is computed first in any case, so an outdated one
// is lowered even during a game.
double VNHGameCenterManager::proposedRefreshRunTimeInterval() {
    const int8_t state = computedPushNotificationState();
    if (playerIsInOnlineGame_) return 15.0;
    if (state == PushStateWorking) return 60.0;
    return 20.0;
}

void VNHGameCenterManager::scheduleNextRefresh() {
    auto& loop = platform::RunLoop::main();
    // Cancelling first keeps at most one refresh waiting, however many completions ask for the
    // next.
    loop.cancelPreviousPerformRequests(this, kRefreshSelector, platform::Value());
    std::weak_ptr<VNHGameCenterManager> weak = weak_from_this();
    loop.performAfterDelay(this, kRefreshSelector, platform::Value(), proposedRefreshRunTimeInterval(), [weak] {
        if (auto self = weak.lock()) self->refreshTurnBasedMatchesWithCompletionHandler();
    });
}

// Loads all matches and brings the cache in line with the answer. A refresh that is waiting is
// cancelled because this one replaces it, and the following one is scheduled when the answer has
// been dealt with. One already under way is not stopped, which is why refreshes are numbered.
void VNHGameCenterManager::refreshTurnBasedMatchesWithCompletionHandler(std::function<void(bool success)> completion) {
    platform::RunLoop::main().cancelPreviousPerformRequests(this, kRefreshSelector, platform::Value());
    std::weak_ptr<VNHGameCenterManager> weak = weak_from_this();
    const uint64_t number = ++refreshesStarted_;
    DWKGKTurnBasedMatchesRefreshRun::PlayersHook players;
    if (hooks_.cachePlayerInformationForPlayerIDs) {
        // The run calls this hook from its loading callback, so the ids are taken to the main
        // thread first. By then the manager may be gone or its hook cleared, so both are checked
        // again.
        players = [weak](const std::vector<std::string>& ids) {
            platform::performOnMainOrPost([weak, ids] {
                if (auto self = weak.lock(); self && self->hooks_.cachePlayerInformationForPlayerIDs)
                    self->hooks_.cachePlayerInformationForPlayerIDs(ids);
            });
        };
    }
    DWKGKTurnBasedMatchesRefreshRun::refreshMatchesWithCompletionHandler(
        session_,
        [weak, completion, number](DWKGKTurnBasedMatchesRefreshRun& run, std::optional<platform::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                platform::logf("%s DWKGKTurnBasedMatchesRefreshRun failed with error: %@",
                               "-[VNHGameCenterManager refreshTurnBasedMatchesWithCompletionHandler:]_block",
                               error->description());
                // Signed in, the failure is taken as passing and the next refresh is scheduled.
                // Signed out, another refresh would fail the same way, so a sign-in is started
                // instead, and its success refreshes.
                if (self->isLocalPlayerAuthenticated()) {
                    if (completion) completion(false);
                    self->scheduleNextRefresh();
                } else {
                    self->loginToGameCenter();
                    // Nothing was loaded: a pull to refresh must not reload its list.
                    if (completion) completion(false);
                }
                return;
            }
            // With refreshes 4 and 5 under way and 5 answering first, newestRefreshTakenIn_ is 5,
            // and the answer to 4 stops here. Its completion still gets true, since the cache
            // holds a newer list than the one it asked for.
            if (number < self->newestRefreshTakenIn_) {
                // A later refresh has answered already: this list would drop
                // the matches made since it was asked for. Only its reschedule
                // is kept, as every completion's.
                if (completion) completion(true);
                self->scheduleNextRefresh();
                return;
            }
            self->newestRefreshTakenIn_ = number;
            std::set<std::string> stale;
            // Starts with every cached match and strikes out those in the answer; what remains is
            // gone from the service. With A, B and C cached and B, C and D loaded, A is erased and
            // D is added.
            for (const auto& [key, entry] : self->turnBasedMatchesByID_) stale.insert(key);
            std::vector<std::shared_ptr<VNHGameMatch>> loaded;
            for (const auto& match : run.matches()) {
                stale.erase(DWK_matchUUID(*match));
                self->updateCachedMatchesWithMatch(match, false);
                loaded.push_back(VNHGameKitMatch::wrap(match, self->session_));
            }
            for (const auto& key : stale) self->turnBasedMatchesByID_.erase(key);
            // The game manager gets the whole list, not just the changed matches, and gets it once
            // the cache agrees with it, so lookups by match id made from there find the same
            // matches.
            VNHGameManager::gameManager()->handleTurnBasedMatches(loaded);
            if (completion) completion(true);
            if (self->hooks_.loadLeaderboardScoresIfNeeded) self->hooks_.loadLeaderboardScoresIfNeeded();
            self->scheduleNextRefresh();
        },
        std::move(players));
}

// --- Turn events ---

void VNHGameCenterManager::takeNoteOfSuccessfulPushNotification() {
    // An event that arrived is the proof that pushes work. From this moment
    // computedPushNotificationState() counts its 20 seconds.
    lastSuccessfulNotificationDate_ = platform::currentDate();
    pushNotificationsState_ = PushStateWorking;
}

// Posts at most one notification per activation. The flag is used up by the first attempt, even if
// that one turns out to be too late and is just logged.
void VNHGameCenterManager::postExpressNotificationIfAdequate(const platform::Notification& notification) {
    if (!shouldExpressHandleFirstNotification_) return;
    shouldExpressHandleFirstNotification_ = false;
    // The absolute value keeps a clock that was set back from making an old activation look
    // recent: 300 seconds into the future counts as 300, not as less than 20. Without a recorded
    // activation the distance is infinite and nothing is posted.
    const double d = lastActivationDate_ ? std::fabs(secondsSince(*lastActivationDate_)) : INFINITY;
    if (d < 20.0)
        platform::NotificationCenter::defaultCenter().post(notification);
    else
        platform::logf("%s activationWasTooLongAgo %0.2f s", "-[VNHGameCenterManager postExpressNotificationIfAdequate:]", d);
}

// Common path of the three event handlers: loads the match's data, takes the match into the cache
// on the main thread and tells observers. newerForm says that the event itself reported whether it
// made the app active, and ended selects the shorter path for a match that is over.
void VNHGameCenterManager::loadMatchAfterEvent(const DWKMatchRef& match, bool newerForm, bool didBecomeActive,
                                               bool ended) {
    takeNoteOfSuccessfulPushNotification();
    VNHNetworkActivityBegan();
    std::weak_ptr<VNHGameCenterManager> weak = weak_from_this();
    match->loadMatchData([weak, match, newerForm, didBecomeActive, ended](platform::Bytes,
                                                                           std::optional<platform::Error> error) {
        platform::dispatchAsyncMain([weak, match, newerForm, didBecomeActive, ended, error] {
            // Ahead of the check for the manager, so that the Began above is answered even when
            // the manager is gone by now.
            VNHNetworkActivityEnded();
            auto self = weak.lock();
            if (!self) return;
            // Removed by the player since the event came: nothing to tell.
            if (error && self->session_->removedMatches()->contains(match->matchID())) return;
            if (error) {
                platform::logf(ended ? "Error handling match update after match ended push notification: %@ (match: %@)"
                                     : "Error handling match update after push notification: %@ (match: %@)",
                               error->description(), match->description());
                // A failed load leaves the cache as it was. Nothing is retried here, and the next
                // refresh brings the match.
                return;
            }
            if (ended) {
                // Passed as not coming from a push, so that the cache update posts the turn event
                // itself. An ended match gets no express notification.
                self->updateCachedMatchesWithMatch(match, false);
                return;
            }
            const bool took = self->updateCachedMatchesWithMatch(match, true);
            if (took) {
                platform::Dictionary info;
                info[VNHGameMatchUserInfoKey] = platform::Value::object(
                    std::static_pointer_cast<VNHGameMatch>(VNHGameKitMatch::wrap(match, self->session_)));
                platform::NotificationCenter::defaultCenter().post(VNHGKHandleTurnEventForMatchNotification, match.get(),
                                                                   platform::Value(info));
            }
            // The newer form goes by didBecomeActive, even if the cache already had this turn. The
            // older form has no such information and goes by whether the match brought something
            // new.
            if (newerForm ? didBecomeActive : took) {
                platform::Dictionary info;
                info["turnBasedMatch"] = platform::Value::object(
                    std::static_pointer_cast<VNHGameMatch>(VNHGameKitMatch::wrap(match, self->session_)));
                // Built here but posted by postExpressNotificationIfAdequate(), which decides by
                // the time since the last activation whether it goes out at all.
                platform::Notification express;
                express.name = VNHGameCenterManagerDidReceiveYourTurnExpressNotification;
                express.object = self->notificationSender();
                express.userInfo = platform::Value(info);
                self->postExpressNotificationIfAdequate(express);
            }
        });
    });
}

void VNHGameCenterManager::handleTurnEventForMatch(const DWKMatchRef& match) {
    if (!match) {
        platform::logf("%s =================================== aMatch was nil! good job game center! ==================== (%@)",
                       "-[VNHGameCenterManager handleTurnEventForMatch:]", nullptr);
        return;
    }
    loadMatchAfterEvent(match, false, false, false);
}

void VNHGameCenterManager::handleTurnEventForMatchDidBecomeActive(const DWKMatchRef& match, bool didBecomeActive) {
    if (!match) return;
    // didBecomeActive is handed on as reported and decides about the express notification once the
    // data is loaded.
    loadMatchAfterEvent(match, true, didBecomeActive, false);
}

void VNHGameCenterManager::handleMatchEnded(const DWKMatchRef& match) {
    if (!match) return;
    loadMatchAfterEvent(match, false, false, true);
}

void VNHGameCenterManager::handleInviteFromGameCenter(const std::vector<std::string>& playerIDs) {
    VNHAppDelegateServices::shared()->handleInviteFromGameCenter(playerIDs);
}

// --- VNHGameCenterServices ---

bool VNHGameCenterManager::isLocalPlayerAuthenticated() const {
    auto player = session_->localPlayer();
    return player && player->isAuthenticated();
}

std::string VNHGameCenterManager::localPlayerID() const { return DWK_localPlayerID(session_); }

std::string VNHGameCenterManager::mostRecentLocalCachedPlayerID() const {
    return mostRecentLocalCachedPlayer_ ? mostRecentLocalCachedPlayer_->playerID() : std::string();
}

int VNHGameCenterManager::matchStatus(const VNHGameMatch& match) const {
    auto gk = VNHGameKitMatch::gameKitMatch(&match);
    // A match that is not backed by GameKit has no status of its own to ask for and is reported as
    // open.
    return gk ? gk->status() : GameMatchStatusOpen;
}

std::optional<platform::Date> VNHGameCenterManager::matchLastTurnDate(const VNHGameMatch& match) const {
    auto gk = VNHGameKitMatch::gameKitMatch(&match);
    // nullopt marks a match that is not backed by GameKit, so callers have to allow for a missing
    // date.
    if (!gk) return std::nullopt;
    return DWK_lastTurnDate(*gk);
}

std::shared_ptr<VNHGameState> VNHGameCenterManager::gameStateWithMatch(const std::shared_ptr<VNHGameMatch>& match) {
    return VNHGameState_initWithMatch(match);
}

void VNHGameCenterManager::setupGamePlayersForMatch(VNHGameState& gameState) { VNHGameState_setupGamePlayersForMatch(gameState); }

void VNHGameCenterManager::removeGameState(VNHGameState& gameState) { VNHGameState_remove(gameState); }
