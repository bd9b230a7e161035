/*
 * Stands between the new-game code and the game service: it finds and loads matches, shows the
 * matchmaker and takes the player out of a match. Requests run on the session of the Game Center
 * manager, and matches handed back to callers are wrapped as VNHGameMatch. For questions about
 * quitting, a service match is traced to the local running game through its match UUID, and that
 * game's state supplies the outcome. One replaceable instance, guarded by a mutex, is shared by
 * all callers.
 */
#include "screens/VNHNewGameServices.h"

#include <algorithm>
#include <mutex>

#include "online/DWKGameKitAdditions.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameKitMatch.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Log.h"
#include "platform/gamekit/Player.h"
#include "platform/gamekit/TurnBasedMatch.h"
#include "platform/ui/ViewController.h"
#include "players/VNHGameManager.h"
#include "players/VNHPlayerGameCenterServices.h"
#include "screens/VNHGameState+QuitAlert.h"

namespace {

std::mutex& sharedMutex() {
    // Allocated once and never deleted, so the lock stays usable while other static objects are
    // destroyed at exit. The slot below is kept the same way.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<VNHNewGameServices>& sharedSlot() {
    static auto* services = new std::shared_ptr<VNHNewGameServices>();
    return *services;
}

}  // namespace

// Makes the instance on first use, and again after setShared was given null. The caller's own
// reference keeps the instance alive even if it is replaced meanwhile. The constructor runs under
// the lock, which is not recursive, so it must not call back into here.
std::shared_ptr<VNHNewGameServices> VNHNewGameServices::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<VNHNewGameServices>();
    return slot;
}

std::shared_ptr<VNHNewGameServices> VNHNewGameServices::setShared(std::shared_ptr<VNHNewGameServices> services) {
    std::shared_ptr<VNHNewGameServices> previous;
    {
        std::lock_guard lock(sharedMutex());
        // The old instance is moved out rather than overwritten, because its destructor could call
        // shared() and wait forever on the lock this thread holds.
        previous = std::exchange(sharedSlot(), std::move(services));
    }
    return previous;  // released outside the lock
}

std::vector<std::shared_ptr<VNHCachedGameCenterPlayer>> VNHNewGameServices::cachedFriends() {
    return friendsSource_ ? friendsSource_() : std::vector<std::shared_ptr<VNHCachedGameCenterPlayer>>{};
}

// Without a refresher the completion gets false before this call returns, so callers must be ready
// for an immediate answer. An empty completion is accepted on that path.
void VNHNewGameServices::refreshFriendList(std::function<void(bool success)> completion) {
    if (friendsRefresher_)
        friendsRefresher_(std::move(completion));
    else if (completion)
        completion(false);
}

// The completion must not be empty, since it is called without a check. The session is captured so
// that the match found is wrapped with the same session that asked for it.
void VNHNewGameServices::findMatch(const std::vector<std::string>& playersToInvite, MatchCompletion completion) {
    auto session = VNHGameCenterManager::gameCenterManager()->session();
    platform::gamekit::MatchRequest request;
    // Equal limits ask for exactly two players, the local one included.
    request.minPlayers = 2;
    request.maxPlayers = 2;
    request.playersToInvite = playersToInvite;
    platform::gamekit::TurnBasedMatch::findMatchForRequest(
        request,
        [session, completion = std::move(completion)](DWKMatchRef match, std::optional<platform::Error> error) {
            completion(VNHGameKitMatch::wrap(match, session), std::move(error));
        },
        session);
}

// A null match is answered at once with an error; otherwise the answer comes whenever the match
// reports its load.
void VNHNewGameServices::loadMatchData(const std::shared_ptr<VNHGameMatch>& match, ErrorCompletion completion) {
    if (!match) {
        completion(platform::Error{"VNHNewGameServices", 1, {}});
        return;
    }
    match->loadMatchData([completion = std::move(completion)](const std::optional<platform::Error>& error) {
        completion(error);
    });
}

// Looks for a match that still awaits the local player's answer and in which the given player is
// already active. Null without an error means that the matches loaded but none fits; null with an
// error means that they could not be loaded.
void VNHNewGameServices::loadInvitationFrom(const std::string& playerID, MatchCompletion completion) {
    auto session = VNHGameCenterManager::gameCenterManager()->session();
    platform::gamekit::TurnBasedMatch::loadMatches(
        [session, playerID, completion = std::move(completion)](std::vector<DWKMatchRef> matches,
                                                                std::optional<platform::Error> error) {
            if (error) return completion(nullptr, std::move(error));
            const std::string me = DWK_localPlayerID(session);
            // The newest first: the service lists a player's matches as they were made.
            for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
                // Ended matches are passed over, as an invitation in one can no longer be played.
                if (!*match || (*match)->status() == platform::gamekit::MatchStatusEnded) continue;
                bool invited = false, fromThem = false;
                for (const auto& participant : (*match)->participants()) {
                    if (participant->playerID() == me)
                        invited = participant->status() == platform::gamekit::ParticipantStatusInvited;
                    else if (participant->playerID() == playerID)
                        fromThem = participant->status() == platform::gamekit::ParticipantStatusActive;
                }
                // Both flags must hold in the same match. If the list is A, B, C and both A and C
                // qualify, the walk from the back returns C and never looks at A.
                if (invited && fromThem) return completion(VNHGameKitMatch::wrap(*match, session), std::nullopt);
            }
            completion(nullptr, std::nullopt);
        },
        session);
}

void VNHNewGameServices::loadPlayers(const std::vector<std::string>& playerIDs, PlayersCompletion completion) {
    platform::gamekit::Player::loadPlayersForIdentifiers(
        playerIDs,
        [completion = std::move(completion)](std::vector<std::shared_ptr<platform::gamekit::Player>> players,
                                             std::optional<platform::Error> error) {
            std::vector<std::string> ids;
            // Players that come back null are dropped, so the result can be shorter than the
            // request and must not be paired with it by index. IDs that did arrive are passed on
            // even beside an error.
            for (const auto& player : players)
                if (player) ids.push_back(player->playerID());
            completion(std::move(ids), std::move(error));
        },
        VNHGameCenterManager::gameCenterManager()->session());
}

bool VNHNewGameServices::isSessionLimitError(const platform::Error& error) {
    return VNHGameCenterManager::VNH_isSessionLimitError(error);
}

// The delegate is held weakly, so the caller has to keep it alive while the matchmaker shows. The
// result is true whatever happens on screen later.
bool VNHNewGameServices::presentMatchmaker(
    platform::ui::ViewController& presenting, const std::vector<std::string>& playersToInvite, bool showExistingMatches,
    std::weak_ptr<platform::gamekit::TurnBasedMatchmakerViewControllerDelegate> delegate) {
    platform::gamekit::MatchRequest request;
    request.minPlayers = 2;
    request.maxPlayers = 2;
    request.playersToInvite = playersToInvite;
    auto matchmaker = std::make_shared<platform::gamekit::TurnBasedMatchmakerViewController>(
        request, VNHGameCenterManager::gameCenterManager()->session());
    matchmaker->setShowExistingMatches(showExistingMatches);
    matchmaker->setTurnBasedMatchmakerDelegate(std::move(delegate));
    presenting.presentViewController(matchmaker, true);
    return true;
}

std::shared_ptr<platform::gamekit::GameCenterViewController> VNHNewGameServices::makeGameCenterViewController() {
    return std::make_shared<platform::gamekit::GameCenterViewController>(
        VNHGameCenterManager::gameCenterManager()->session());
}

std::shared_ptr<VNHGameMatch> VNHNewGameServices::gameMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) {
    return VNHGameKitMatch::wrap(match, VNHGameCenterManager::gameCenterManager()->session());
}

// Leaves the match on the service in one of two ways, depending on whose turn it is and whether
// the opponent is still there. It does not call removeGameOfLeftMatch; clearing the local game is
// a separate step for the caller.
void VNHNewGameServices::quitMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) {
    if (!match) return;
    static const char* kName = "-[VNHNewGameTableViewController turnBasedMatchmakerViewController:playerQuitForMatch:]";
    auto session = VNHGameCenterManager::gameCenterManager()->session();
    const std::string me = DWK_localPlayerID(session);
    auto next = DWK_opponentParticipant(*match, me);
    if (!DWK_isMyTurn(*match, me) || (next && next->hasLeft())) {
        // The service takes no quit in turn from a player whose turn it is
        // not (an auto-match waiting for a stranger after the first turn),
        // nor one that hands the turn to an opponent who left: such a match
        // is left the way the game leaves any match.
        if (auto game = gameMatch(match)) game->quitAndRemove();
        return;
    }
    // Reached only on the local player's turn. The match data goes back unchanged, as quitting
    // makes no move. Removal is handed over as a follow-up step instead of being started here
    // beside the quit, and its lambda holds the match alive until then.
    match->participantQuitInTurnWithOutcome(
        platform::gamekit::MatchOutcomeQuit, next, match->matchData(),
        DWK_leaving(match, me, kName, "quit in turn", [match] {
            match->removeWithCompletionHandler([](std::optional<platform::Error>) {});
        }));
}

// Null covers three cases alike: no match, a match that could not be wrapped, and a match without
// a running local game.
std::shared_ptr<VNHGameState> VNHNewGameServices::runningGameStateOfMatch(
    const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) {
    const auto game = match ? gameMatch(match) : nullptr;
    return game ? VNHGameManager::gameManager()->runningGameStateForUUID(game->matchUUID()) : nullptr;
}

void VNHNewGameServices::removeGameOfLeftMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) {
    if (auto state = runningGameStateOfMatch(match)) VNHGameState_removeAfterLeavingItsMatch(*state);
}

// Asks only a manager that already exists; without one, nobody is signing in. The two functions
// below treat a missing manager in the same way.
bool VNHNewGameServices::isSigningIn() {
    auto manager = VNHGameCenterManager::sharedManagerIfMade();
    return manager && manager->isSigningIn();
}

void VNHNewGameServices::signInNow() {
    if (auto manager = VNHGameCenterManager::sharedManagerIfMade()) manager->signInNow();
}

// An empty result means either no refusal or no manager yet, and the two cannot be told apart
// here.
std::optional<VNHSignInRefusal> VNHNewGameServices::signInRefusal() {
    auto manager = VNHGameCenterManager::sharedManagerIfMade();
    return manager ? manager->signInRefusal() : std::nullopt;
}

// Can call `decided` with true before returning, namely when there is nothing to ask about;
// otherwise the player's answer arrives through the dialog.
void VNHNewGameServices::askWhetherToQuitMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match,
                                               std::function<void(bool quits)> decided) {
    // A match nobody has joined yet counts for nobody and ends nobody else's
    // game: nothing is lost that a question could save.
    const auto participants =
        match ? match->participants() : std::vector<platform::gamekit::TurnBasedMatch::ParticipantRef>{};
    // A seat still waiting for an auto-match has an empty player ID. A null match gives an empty
    // list and so no empty seat, but it has no game state either and is also decided at once.
    const bool seatEmpty = std::any_of(participants.begin(), participants.end(),
                                       [](const auto& participant) { return participant->playerID().empty(); });
    const auto state = runningGameStateOfMatch(match);
    // The null test has to come before the outcome, which dereferences the state.
    if (seatEmpty || !state || VNHGameState_quitOutcomeIfLocalPlayerWillQuit(*state) == QuitOutcomeNone) {
        decided(true);
        return;
    }
    VNHGameState_askWhetherToQuitGameState(state, std::move(decided));
}

std::optional<std::string> VNHNewGameServices::quitTitleForMatch(
    const std::shared_ptr<platform::gamekit::TurnBasedMatch>& match) {
    const auto state = runningGameStateOfMatch(match);
    if (!state) return std::nullopt;
    // Takes the title from the same outcome that askWhetherToQuitMatch checks, so the button and
    // the question agree on what quitting means.
    return VNHGameState_quitButtonTitle(VNHGameState_quitOutcomeIfLocalPlayerWillQuit(*state));
}
