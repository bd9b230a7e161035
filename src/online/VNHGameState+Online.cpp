#include "online/VNHGameState+Online.h"

#include <algorithm>
#include <map>

#include "model/VNHGameFlowController.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameKitMatch.h"
#include "online/VNHGameState+DroppedCopy.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameResult.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"

namespace {

// Posted with the game as object; the table observes them.
constexpr const char* kGamePlayersDidChange = "VNHGameStateGamePlayersDidChangeNotification";
constexpr const char* kDidChangeToMyTurn = "VNHGameStateDidChangeOnlineGameToMyTurnNotification";

std::shared_ptr<VNHGameKitMatch> wrapperOf(const VNHGameState& state) {
    return std::dynamic_pointer_cast<VNHGameKitMatch>(state.match());
}

DWKMatchRef gkOf(const VNHGameState& state) { return VNHGameKitMatch::gameKitMatch(state.match()); }

std::string localIDOf(const VNHGameState& state) {
    auto wrapper = wrapperOf(state);
    return wrapper ? wrapper->localPlayerID() : VNHGameCenterServices::shared()->localPlayerID();
}

bool isGerman(const VNHGameState& state) {
    auto opponent = state.opponentGamePlayer();
    return opponent && opponent->preferredLocalization() == "de";
}

bool participantLeft(const DWKParticipantRef& participant) {
    return participant && (participant->matchOutcome() == 1 || participant->status() == 5);
}

std::string seatName(const std::shared_ptr<VNHGamePlayer>& seat) {
    return seat && seat->player() ? seat->player()->name() : std::string();
}

bool isPlaceholder(const std::shared_ptr<VNHGamePlayer>& seat) {
    return seat && seat->player() && seat->player()->playerID() == VNHPlayerIDRandomOnlineOpponent;
}

void store(VNHGameState& state) { VNHGameState_storeIntoPersistentGame(state); }

// After the player left the match: its removal from his list, logged with
// `line` (the operation's name, then the removal's error). A way out that
// was not needed (he was out already) is not named in the line.
std::function<void()> removingAfter(const DWKMatchRef& gk, const char* operation, const char* line) {
    return [gk, operation, line] {
        const char* said = platform::gamekit::TurnBasedMatch::wayOutWasNeedless()
                               ? "%s removed game it was out of already %@"
                               : line;
        gk->removeWithCompletionHandler([operation, said](std::optional<platform::Error> e) {
            platform::logf(said, operation, e ? e->description() : std::string("(null)"));
        });
    };
}

// The service's completion, counted as network activity and brought to the
// main thread.
platform::gamekit::TurnBasedMatch::ErrorCompletion counted(
    std::function<void(const std::optional<platform::Error>&)> block) {
    VNHNetworkActivityBegan();
    return [block = std::move(block)](std::optional<platform::Error> error) {
        platform::dispatchAsyncMain([block, error] {
            VNHNetworkActivityEnded();
            if (block) block(error);
        });
    };
}

// Turns this device has sent and whose answer has not come back, by match.
std::map<std::string, int>& turnsOnTheirWay() {
    static auto* turns = new std::map<std::string, int>();
    return *turns;
}

bool hasTurnOnItsWay(const std::string& matchUUID) {
    auto it = turnsOnTheirWay().find(matchUUID);
    return it != turnsOnTheirWay().end() && it->second > 0;
}

// The match's version that the latest turn of this device made, by match.
std::map<std::string, int64_t>& versionsOfOwnTurns() {
    static auto* versions = new std::map<std::string, int64_t>();
    return *versions;
}

// A match object loaded before the service took a turn of this device (two
// refreshes under way together): it does not know that turn yet.
bool predatesOwnTurn(const VNHGameMatch& match) {
    auto gk = VNHGameKitMatch::gameKitMatch(&match);
    auto it = versionsOfOwnTurns().find(match.matchUUID());
    return gk && it != versionsOfOwnTurns().end() && gk->version() < it->second;
}

// The match has it the local player's turn, and no turn of this device is on
// its way to it: one that is has given the turn away, though the match object
// says so only once the answer is in.
bool hasLocalTurn(const VNHGameState& state) {
    const auto& match = state.match();
    return match && match->isLocalPlayerCurrentParticipant() && !hasTurnOnItsWay(state.UUID()) &&
           !predatesOwnTurn(*match);
}

// A game's position as this device sends it: its rematch id and its moves.
struct TurnPosition {
    uint16_t rematchID = 0;
    size_t moves = 0;
    bool operator==(const TurnPosition& other) const {
        return rematchID == other.rematchID && moves == other.moves;
    }
};

TurnPosition positionOf(const VNHGameState& state) { return {state.rematchID(), state.playLog().size()}; }

// Turns of this device that the service answered with a refusal, by match:
// the position they were sent from and how often. A turn the service did not
// judge is no refusal (it goes again once the service is back, takes calls
// again, or knows the new sign-in).
struct RefusedTurns {
    TurnPosition position;
    int count = 0;
};
std::map<std::string, RefusedTurns>& refusedTurns() {
    static auto* refused = new std::map<std::string, RefusedTurns>();
    return *refused;
}

void postTurnRefused(const std::string& uuid, bool refused) {
    platform::NotificationCenter::defaultCenter().post(
        VNHGameStateTurnRefusedNotification, nullptr,
        platform::Value(platform::Dictionary{{"uuid", platform::Value(uuid)}, {"refused", platform::Value(refused)}}));
}

void noteTurnAnswer(const std::string& uuid, const TurnPosition& position, const std::optional<platform::Error>& error) {
    auto it = refusedTurns().find(uuid);
    if (!error) {
        if (it == refusedTurns().end()) return;
        const bool told = it->second.count >= VNHGameStateMaxRefusedTurns;
        refusedTurns().erase(it);
        if (told) postTurnRefused(uuid, false);
        return;
    }
    if (!platform::gamekit::isRefusalOfTheCall(*error)) return;
    auto& refused = refusedTurns()[uuid];
    if (!(refused.position == position)) refused = RefusedTurns{position, 0};
    if (++refused.count == VNHGameStateMaxRefusedTurns) {
        platform::logf("%s the game service refused the turn of %@ at move %d %d times; it is not sent again: %@",
                       "-[VNHGameState performGameCenterMove]", uuid, int(position.moves), VNHGameStateMaxRefusedTurns,
                       error->description());
        postTurnRefused(uuid, true);
    }
}

// Whether reconciliation may send this position's turn once more: not once
// the service has refused it as often as it may.
bool mayTurnGoAgain(const VNHGameState& state) { return !VNHGameState_isTurnRefused(state); }

// The completion of a turn sent to the state's match: counted as network
// activity and as a turn on its way until it has run on the main thread.
platform::gamekit::TurnBasedMatch::ErrorCompletion sentTurn(
    const VNHGameState& state, const DWKMatchRef& gk, std::function<void(const std::optional<platform::Error>&)> block) {
    const std::string uuid = state.UUID();
    const TurnPosition position = positionOf(state);
    ++turnsOnTheirWay()[uuid];
    return counted([uuid, position, gk, block = std::move(block)](const std::optional<platform::Error>& error) {
        if (auto it = turnsOnTheirWay().find(uuid); it != turnsOnTheirWay().end() && --it->second <= 0)
            turnsOnTheirWay().erase(it);
        if (!error && gk) {
            int64_t& version = versionsOfOwnTurns()[uuid];
            version = std::max(version, gk->version());
        }
        noteTurnAnswer(uuid, position, error);
        if (block) block(error);
    });
}

// The state for a completion to hold until it has run (nullptr for one that
// no shared pointer owns: its completion then has nothing to do).
std::shared_ptr<VNHGameState> keptAlive(VNHGameState& state) { return state.weak_from_this().lock(); }

// The store after a turn's completion, from a state that may have been made
// only to send it. Another state of the same game may have stored a later
// position meanwhile (the table's, with the opponent's next move, or a
// closed game): that one stays.
void storeUnlessOvertaken(VNHGameState& state) {
    auto game = state.persistentGame();
    if (game && game->hasUniqueIdentifier() && game->rematchID() == state.rematchID()) {
        const bool closedMeanwhile =
            game->rematchState() == RematchStateClosed && state.rematchState() != RematchStateClosed;
        if (closedMeanwhile || game->remainingCards() < state.drawPile().size()) return;
    }
    store(state);
}

// Reloads the match's data and then, without error, stores the game. The
// completion holds the state: it may be one made only for this turn.
void reloadThenStore(const std::shared_ptr<VNHGameState>& state, const char* operation, bool storeAfter) {
    auto match = state ? state->match() : nullptr;
    if (!match) return;
    match->loadMatchData([state, operation, storeAfter](const std::optional<platform::Error>& error) {
        if (error) {
            platform::logf("%s error:%@", operation, error->description());
            return;
        }
        if (storeAfter) storeUnlessOvertaken(*state);
    });
}

std::optional<platform::Bytes> recordOf(const VNHGameState& state) { return state.matchDataForCurrentState(); }

// The seat an auto-match placeholder holds takes the player the match names
// there. A player not known yet is asked for and his record made at once; it
// takes his name when he arrives (the game screen then shows it).
void setSeatPlayerIfKnown(VNHGameState& state, size_t index, const std::string& playerID, bool post) {
    if (playerID.empty() || index >= state.gamePlayers().size()) return;
    auto& seat = state.gamePlayers()[index];
    if (!isPlaceholder(seat)) return;
    std::shared_ptr<VNHPlayerRecord> player = VNHPlayerManager::playerManager()->playerForPlayerID(playerID);
    if (!player) player = VNHGameServices::shared().playerDirectory()->ensuredPlayerForGameCenterID(playerID);
    if (!player) return;
    seat->setPlayer(player);
    if (post)
        platform::NotificationCenter::defaultCenter().post(kGamePlayersDidChange, &state);
}

// The opponent seat of `state` as the record `recorded` has it.
std::shared_ptr<VNHGamePlayer> opponentSeatIn(const VNHGameState& state, const VNHGameState& recorded) {
    auto opponent = state.opponentGamePlayer();
    const size_t index = size_t(opponent ? opponent->playerIndex() : 0);
    return index < recorded.gamePlayers().size() ? recorded.gamePlayers()[index] : nullptr;
}

// Takes the opponent seat's language from his record; true when it changed.
bool takeOpponentLocalization(VNHGameState& state, const VNHGameState& recorded) {
    auto opponent = state.opponentGamePlayer();
    auto theirs = opponentSeatIn(state, recorded);
    if (!opponent || !theirs || opponent->preferredLocalization() == theirs->preferredLocalization()) return false;
    opponent->setPreferredLocalization(theirs->preferredLocalization());
    return true;
}

// The participant whose seat is to move in the state's game: the one to
// whom its first turn goes.
DWKParticipantRef startingParticipant(const VNHGameState& state, const platform::gamekit::TurnBasedMatch& gk,
                                      const std::string& localID) {
    auto current = state.currentPlayer();
    if (current && current->player() && current->player()->playerID() == localID)
        return DWK_myParticipant(gk, localID);
    return DWK_opponentParticipant(gk, localID);
}

// Sends this device's deal (with what was played on it) to a match that holds
// no game yet, towards the seat that is to move.
void sendDealAsFirstTurn(const std::shared_ptr<VNHGameState>& state) {
    static const char* kName = "-[VNHGameState initWithMatch:]";
    auto gk = state ? gkOf(*state) : nullptr;
    if (!gk) return;
    auto starting = startingParticipant(*state, *gk, localIDOf(*state));
    auto record = recordOf(*state);
    if (!starting || !record) return;
    gk->endTurnWithNextParticipant(starting, *record, sentTurn(*state, gk, [state](const std::optional<platform::Error>& error) {
        if (error) platform::logf("%s error when sending initial turn:%@", kName, error->description());
        reloadThenStore(state, kName, false);
    }));
}

class VNHOnlineFlowServices : public VNHGameFlowServices {
public:
    explicit VNHOnlineFlowServices(std::weak_ptr<VNHGameCenterManager> manager) : manager_(std::move(manager)) {}
    int pushNotificationsState() const override {
        auto manager = manager_.lock();
        return manager ? int(manager->pushNotificationsState()) : int(PushStateNone);
    }
    VNHMatchDifference moveDifferenceInMatchData(VNHGameState& state, const platform::Bytes& data) override {
        return VNHGameState_moveDifferenceInMatchData(state, data);
    }
    void updateGamePlayersFromMatchIfNecessary(VNHGameState& state, const std::shared_ptr<VNHGameMatch>& match) override {
        VNHGameState_updateGamePlayersFromMatchIfNecessary(state, match);
    }
    void updateWithMatch(VNHGameState& state, const std::shared_ptr<VNHGameMatch>& match) override {
        VNHGameState_updateWithMatch(state, match);
    }
    bool didIndicateRematchWantedResultInNextRound(VNHGameState& state) override {
        return VNHGameState_didIndicateRematchWantedResultInNextRound(state);
    }
    void transitionToLocalRematch(VNHGameState& state) override { VNHGameState_transitionToLocalRematch(state); }
    bool isTurnRefused(const VNHGameState& state) const override { return VNHGameState_isTurnRefused(state); }

private:
    std::weak_ptr<VNHGameCenterManager> manager_;
};

class VNHOnlineHandOffs : public VNHGameStoreHandOffs {
public:
    void performGameCenterMove(VNHGameState& state) override { VNHGameState_performGameCenterMove(state); }
};

}  // namespace

void VNHGameState_installOnlineOperations(const std::shared_ptr<VNHGameCenterManager>& manager) {
    VNHGameServices::shared().setFlowServices(std::make_shared<VNHOnlineFlowServices>(manager));
    VNHGameServices::shared().setHandOffs(std::make_shared<VNHOnlineHandOffs>());
}

// --- Creation ---

std::shared_ptr<VNHGameState> VNHGameState_initWithMatch(const std::shared_ptr<VNHGameMatch>& match) {
    static const char* kName = "-[VNHGameState initWithMatch:]";
    auto gk = VNHGameKitMatch::gameKitMatch(match);
    if (!gk) return nullptr;
    auto state = std::make_shared<VNHGameState>();
    state->setUUID(match->matchUUID());
    state->setMatch(match);
    state->setGameType(GameTypeOnline);
    const platform::Bytes data = match->matchData();
    if (!data.empty()) {
        if (!VNHGameState_setupWithMatchData(*state, data)) return nullptr;
        state->setUUID(match->matchUUID());
        return state;
    }
    state->setupRandomGame();
    const std::string localID = wrapperOf(*state)->localPlayerID();
    auto manager = VNHPlayerManager::playerManager();
    int64_t mySeat = 0;
    auto participants = gk->participants();
    for (size_t i = 0; i < participants.size(); ++i) {
        if (i >= 2) {
            platform::logf("%s more players than 2 - what is wrong with you? %@", kName, gk->description());
            break;
        }
        if (i >= state->gamePlayers().size()) break;
        const std::string id = participants[i]->playerID();
        std::shared_ptr<VNHPlayerRecord> player = id.empty() ? nullptr : manager->playerForPlayerID(id);
        if (!player) {
            player = manager->randomOnlineOpponentPlayer();
            state->setGameType(GameTypeOnlineRandom);
        }
        state->gamePlayers()[i]->setPlayer(player);
        if (player && player->isMe()) mySeat = int64_t(i);
    }
    // Who took the open seat of another's match asked for any opponent and
    // was invited by nobody: it is an auto-match game, as its maker's deal
    // says, and does not ask him whether he plays.
    if (mySeat > 0 && participants[size_t(mySeat)]->status() != platform::gamekit::ParticipantStatusInvited)
        state->setGameType(GameTypeOnlineRandom);
    state->_internalSetMyPlayerIndex(mySeat);
    VNHGameState_setupGamePlayersForMatch(*state);
    state->updateMySerializedPlayerStats();
    if (!startingParticipant(*state, *gk, localID)) {
        platform::logf("%s didn't have start participant: %@ %@", kName, gk->description(), state->UUID());
        return nullptr;
    }
    if (!recordOf(*state)) return nullptr;
    // The match waits for the deal of the player whose turn it is: another
    // player's first turn (the match's maker, or a player who joined it
    // first) would be refused, and this deal waits for his.
    if (hasLocalTurn(*state)) sendDealAsFirstTurn(state);
    return state;
}

bool VNHGameState_setupWithMatchData(VNHGameState& state, const platform::Bytes& data) {
    std::optional<platform::Error> error;
    const bool ok = state.setupWithBinaryRepresentation(data, &error);
    if (ok)
        VNHGameState_setupGamePlayersForMatch(state);
    else
        platform::logf("%s problem with setup: %@", "-[VNHGameState setupWithMatchData:]",
                       error ? error->description() : std::string("(null)"));
    return ok;
}

void VNHGameState_setupGamePlayersForMatch(VNHGameState& state) {
    if (auto gk = gkOf(state)) {
        auto participants = gk->participants();
        for (size_t i = 0; i < participants.size(); ++i) {
            if (i >= 2) {
                platform::logf("%s more players than 2 - what is wrong with you? %@",
                               "-[VNHGameState setupGamePlayersForMatch]", gk->description());
                break;
            }
            setSeatPlayerIfKnown(state, i, participants[i]->playerID(), true);
        }
    }
    state.validateMyPlayerIndex();
}

void VNHGameState_updateGamePlayersFromMatchIfNecessary(VNHGameState& state, const std::shared_ptr<VNHGameMatch>& match) {
    auto gk = match ? VNHGameKitMatch::gameKitMatch(match) : gkOf(state);
    if (!gk) return;
    auto participants = gk->participants();
    for (size_t i = 0; i < participants.size() && i < 2; ++i)
        setSeatPlayerIfKnown(state, i, participants[i]->playerID(), true);
    if (participants.size() > 2)
        platform::logf("%s more players than 2 - what is wrong with you? %@",
                       "-[VNHGameState updateGamePlayersFromMatchIfNecessary]", gk->description());
    // The turn loop takes the opponent's moves one by one without reading his
    // seat again; his language comes with his record, and the texts this
    // device writes for him must follow it.
    // (A match that holds no game yet has no record to read.)
    const platform::Bytes data = gk->matchData();
    if (data.empty()) return;
    if (auto recorded = VNHGameState::initWithBinaryRepresentation(data)) takeOpponentLocalization(state, *recorded);
}

// --- Reconciliation ---

VNHMatchDifference VNHGameState_moveDifferenceInMatchData(VNHGameState& state, const platform::Bytes& data) {
    VNHMatchDifference result;
    if (data.empty()) return result;
    auto recorded = VNHGameState::initWithBinaryRepresentation(data);
    const int64_t theirs = recorded ? int64_t(recorded->playLog().size()) : 0;
    const int64_t mine = int64_t(state.playLog().size());
    if (recorded && theirs > mine) {
        for (int64_t i = mine; i < theirs; ++i) {
            VNHGameMove move = recorded->playLog()[size_t(i)];
            const int64_t seat = move.gamePlayer() ? move.gamePlayer()->playerIndex() : -1;
            if (seat >= 0 && size_t(seat) < state.gamePlayers().size()) move.setGamePlayer(state.gamePlayers()[size_t(seat)]);
            move.setGameState(state.weak_from_this());
            result.moves.push_back(move);
        }
    }
    result.difference = theirs - mine;
    result.recordedGameState = recorded;
    return result;
}

std::vector<VNHGameMove> VNHGameState_newMovesInMatchData(VNHGameState& state, const platform::Bytes& data) {
    auto difference = VNHGameState_moveDifferenceInMatchData(state, data);
    return difference.difference >= 1 ? difference.moves : std::vector<VNHGameMove>{};
}

void VNHGameState_diePeacefullyWithoutImplications(VNHGameState& state) {
    state.setMatch(nullptr);
    if (auto game = state.persistentGame())
        if (auto context = game->managedObjectContext()) context->deleteObject(game);
    state.setPersistentGame(nullptr);
}

namespace {

// Tells a turn loop carrying the state that it is another game now.
void postBecameAnotherGame(VNHGameState& state) {
    platform::NotificationCenter::defaultCenter().post(VNHGameStateDidBecomeAnotherGameNotification, &state);
}

// The match holds another game under this one's name (dealt from another
// seed, or with another move somewhere): the match's game wins. The device's
// copy is kept on disk for diagnosis and its stored game goes; the game
// manager builds the match's game (read from its record, or dealt when the
// match holds none yet), and this state becomes that game too, so that a
// table showing it follows.
void takeOverTheMatchsGame(VNHGameState& state, const std::shared_ptr<VNHGameMatch>& match,
                           const VNHGameState* recorded, const char* reason) {
    static const char* kName = "-[VNHGameState updateWithMatch:]";
    // The local player's yes to the invitation was to the match, whichever
    // deal it came with: it is not asked again.
    const bool accepted = VNHGameState_didAcceptInvitation(state);
    VNHGameState_keepDroppedCopy(state, recorded, reason);
    if (auto game = state.persistentGame())
        if (auto context = game->managedObjectContext()) context->deleteObject(game);
    state.setPersistentGame(nullptr);
    auto rebuilt = VNHGameManager::gameManager()->runningGameStateForMatch(match);
    if (rebuilt.get() == &state) return;
    std::optional<platform::Error> error;
    const auto bytes = rebuilt ? rebuilt->binaryRepresentation() : std::nullopt;
    if (!bytes || !state.setupWithBinaryRepresentation(*bytes, &error)) {
        // The manager let the match go (the local player had left it, or its
        // game could not be built): so does this state.
        platform::logf("%s no game of the match to take over: %@", kName,
                       error ? error->description() : std::string("(null)"));
        state.setMatch(nullptr);
        return;
    }
    state.setPersistentGame(rebuilt->persistentGame());
    state.setMatch(match);
    VNHGameState_setupGamePlayersForMatch(state);
    state.noteReplaced();
    if (accepted) {
        VNHGameState_setDidAcceptInvitation(*rebuilt, true);
        VNHGameState_setDidAcceptInvitation(state, true);
    }
    postBecameAnotherGame(state);
}

// The opponent (or the local player on another device) left the running
// round: the result by who left, the game closed, the match quit and removed.
void endGameTheOpponentLeft(VNHGameState& state, VNHGameMatch& match, bool changed) {
    const auto gk = gkOf(state);
    const bool iLeft = gk && participantLeft(DWK_myParticipant(*gk, localIDOf(state)));
    const VNHQuitOutcome outcome = iLeft ? VNHGameState_quitOutcomeIfLocalPlayerWillQuit(state)
                                         : VNHGameState_quitOutcomeIfOpponentPlayerWillQuit(state);
    if (outcome != QuitOutcomeNone) {
        VNHGameState_recordGameResultWithQuitOutcome(state, outcome,
                                                     iLeft ? GameResultTypeLocalPlayerLeft : GameResultTypeOpponentLeft);
        state.setRematchState(RematchStateClosed);
        match.quitAndRemove();
        store(state);
        return;
    }
    if (changed) store(state);
}

}  // namespace

void VNHGameState_updateWithMatch(VNHGameState& state, const std::shared_ptr<VNHGameMatch>& match) {
    static const char* kName = "-[VNHGameState updateWithMatch:]";
    if (!match) return;
    state.setMatch(match);
    VNHGameState_setupGamePlayersForMatch(state);
    const platform::Bytes data = match->matchData();
    // A match without data whose first turn from this device is on its way:
    // its data is about to be this very game. Read as the empty game it still
    // is, this one would count as another deal and be dealt again.
    if (data.empty() && hasTurnOnItsWay(state.UUID())) return;
    auto diff = VNHGameState_moveDifferenceInMatchData(state, data);
    // An empty match reads as the game of rematch 0, seed 0, running, without
    // moves: T stays null and each step below takes those values.
    auto T = diff.recordedGameState;
    // The record comes from the other side: one that cannot be read says
    // nothing about this game, and must neither close it nor drop it.
    if (!data.empty() && !T) {
        platform::logf("%s unreadable match record of %@ bytes; the game stays as it is", kName, int64_t(data.size()));
        return;
    }
    const uint16_t own = state.rematchID();
    const uint16_t theirs = T ? T->rematchID() : 0;
    const auto gk = gkOf(state);
    const std::string localID = localIDOf(state);
    const bool opponentLeft = gk && participantLeft(DWK_opponentParticipant(*gk, localID));
    if (data.empty() && own == 0) {
        // The match holds no game yet: the deal of the player whose turn it
        // is has not come in. That is no other game than this one, which
        // stays as it is (nothing dropped, nothing dealt anew) until it does;
        // when the turn is this device's, this deal goes out as that first
        // turn. An opponent who left before any deal ends it as his leaving
        // ends any game.
        if (opponentLeft && state.rematchState() == RematchStateRunning) {
            endGameTheOpponentLeft(state, *match, false);
        } else if (!opponentLeft && hasLocalTurn(state) && mayTurnGoAgain(state)) {
            sendDealAsFirstTurn(keptAlive(state));
        }
        return;
    }
    if (theirs != own) {
        if (int(theirs) == int(own) + 1) {
            state.setRematchState(RematchStateClosed);
            store(state);
            auto manager = VNHGameManager::gameManager();
            auto next = manager->persistentGameForUUID(state.UUID(), theirs);
            const bool inserted = !next;
            if (!next) next = manager->insertedPersistentGame();
            auto bytes = T->binaryRepresentation();
            std::optional<platform::Error> error;
            if (!bytes || !state.setupWithBinaryRepresentation(*bytes, &error)) {
                platform::logf("%s could not take over the rematch: %@", kName,
                               error ? error->description() : std::string("(null)"));
                return;
            }
            state.setPersistentGame(next);
            if (inserted) store(state);
            postBecameAnotherGame(state);
        } else if (int(theirs) == int(own) - 1) {
            if (hasLocalTurn(state) && mayTurnGoAgain(state)) VNHGameState_sendOutStartedRematchViaGameCenter(state);
        } else if (int(theirs) > int(own) + 1) {
            VNHGameState_diePeacefullyWithoutImplications(state);
        }
        return;
    }
    const uint32_t theirSeed = T ? T->mersenneSeed() : 0;
    if (state.mersenneSeed() != theirSeed) {
        platform::logf("%s we had different ideas of a seed: me %x vs gamecenter %x!", kName, state.mersenneSeed(),
                       theirSeed);
        takeOverTheMatchsGame(state, match, T.get(), "seed");
        return;
    }
    if (const auto at = T ? state.firstMoveDifferingFrom(*T) : std::nullopt) {
        platform::logf("%s the match's history differs from ours at move %@", kName, int64_t(*at));
        takeOverTheMatchsGame(state, match, T.get(), "history");
        return;
    }
    bool changed = false;
    const int64_t d = diff.difference;
    if (d >= 1) {
        const auto before = state.binaryRepresentation();
        for (const auto& move : diff.moves) {
            if (!state.applyGameMove(move, true)) {
                platform::logf("%s a move of the match does not apply; the game stays as it was", kName);
                if (before) state.setupWithBinaryRepresentation(*before);
                return;
            }
        }
        if (state.roundFinished()) VNHGameState_recordGameResult(state);
        store(state);
        if (auto game = state.persistentGame(); game && game->myTurn())
            platform::NotificationCenter::defaultCenter().post(kDidChangeToMyTurn, &state);
    } else if (d == -1 && match->isLocalPlayerCurrentParticipant()) {
        // Unless that move is on its way right now, or the match object was
        // loaded before the service took it, it never reached the match.
        if (!hasTurnOnItsWay(state.UUID()) && !predatesOwnTurn(*match) && mayTurnGoAgain(state)) {
            platform::logf("%s applying move retroactively", kName);
            VNHGameState_performGameCenterMove(state);
        }
        changed = true;
    } else if (d < 0) {
        for (int64_t i = 0; i < -d; ++i) state.undoLastGameMove();
        changed = true;
    } else {
        auto game = state.persistentGame();
        auto last = VNHGameCenterServices::shared()->matchLastTurnDate(*match);
        changed = game && last && game->lastMoveDate() != last;
        auto me = state.myGamePlayer();
        if (hasLocalTurn(state) && me && me->wantsRematch() && !opponentLeft) {
            if (VNHGameState_submitRematchWantedToGameCenterIfNeededDidInitiateRematch(state)) return;
        }
        // The turn that came back because the opponent left (declined the
        // invitation, say) is no turn of ours to send again: nobody could take
        // it. His leaving is dealt with below.
        auto current = state.currentPlayer();
        if (!state.roundFinished() && hasLocalTurn(state) && current && !current->isMe() && !opponentLeft &&
            mayTurnGoAgain(state))
            VNHGameState_performGameCenterMove(state);
    }
    const uint8_t theirRematchState = T ? T->rematchState() : uint8_t(RematchStateRunning);
    if (theirRematchState != state.rematchState() && theirRematchState != RematchStateClosed) {
        state.setRematchState(theirRematchState);
        changed = true;
    }
    if (opponentLeft && state.rematchState() == RematchStateRunning) {
        endGameTheOpponentLeft(state, *match, changed);
        return;
    }
    auto opponent = state.opponentGamePlayer();
    auto theirOpponent = T ? opponentSeatIn(state, *T) : nullptr;
    if (T && takeOpponentLocalization(state, *T)) changed = true;
    if (opponentLeft && state.rematchState() != RematchStateClosed) {
        state.setRematchState(RematchStateOpponentLeft);
        changed = true;
    }
    if (state.rematchState() == RematchStateDecision) {
        const bool theyWant = (opponent && opponent->wantsRematch()) || (theirOpponent && theirOpponent->wantsRematch());
        if (theyWant && opponent && !opponent->wantsRematch()) {
            opponent->setWantsRematch(true);
            changed = true;
        }
        // A wish sent above gave the turn away, though the match object says
        // so only once the answer is in: no rematch starts on it.
        auto me = state.myGamePlayer();
        if (theyWant && me && me->wantsRematch() && hasLocalTurn(state)) {
            VNHGameState_initiateOnlineRematch(state);
            return;
        }
        // A changed wish is kept even when no rematch starts now.
    }
    if (changed) store(state);
}

// --- Turns ---

std::string VNHGameState_turnMessage(VNHGameState& state) {
    const bool de = isGerman(state);
    auto me = state.myGamePlayer();
    auto opponent = state.opponentGamePlayer();
    if (!state.roundFinished()) {
        const int64_t n = int64_t(state.drawPile().size());
        std::string alias;
        if (auto wrapper = wrapperOf(state); wrapper && wrapper->session())
            alias = platform::gamekit::GameKitSession::orShared(wrapper->session())->localPlayer()->alias();
        std::string suffix;
        if (!state.playLog().empty()) {
            const auto& last = state.playLog().back();
            if (me && last.gamePlayer() == me && last.emoticonType() != 0) {
                if (auto emoji = VNHGameState::emojiStringForGameStateMoveEmoticon(last.emoticonType())) suffix = " " + *emoji;
            }
        }
        if (de) return platform::format("Noch %d gegen %@%@", n, alias, suffix);
        return platform::format(n == 1 ? "%d card vs %@%@" : "%d cards vs %@%@", n, alias, suffix);
    }
    auto result = VNHGameManager::gameManager()->gameResultForUUID(state.UUID(), state.rematchID());
    const int outcome = result ? result->outcome() : -1;
    const std::string myName = seatName(me), theirName = seatName(opponent);
    switch (outcome) {
    case 0:
        return platform::format(de ? "%@ gewann %d zu %d" : "%@ won %d vs %d", theirName, int(result->opponentScore()),
                                int(result->localScore()));
    case 1:
        return platform::format(de ? "Unentschieden mit je %d Punkten zwischen %@ und %@" : "A tie at %d between %@ and %@",
                                int(result->localScore()), myName, theirName);
    case 2:
        return platform::format(de ? "%@ gewann %d zu %d" : "%@ won %d vs %d", myName, int(result->localScore()),
                                int(result->opponentScore()));
    default:
        return de ? "Spiel vorbei" : "Game over";
    }
}

void VNHGameState_performGameCenterMove(VNHGameState& state) {
    static const char* kName = "-[VNHGameState performGameCenterMove]";
    auto gk = gkOf(state);
    if (!gk) {
        platform::logf("%s wanted to perform a game center move without having a match.", kName);
        return;
    }
    auto opponent = DWK_opponentParticipant(*gk, localIDOf(state));
    if (!opponent) {
        platform::logf("%s wanted to perform a game center move without having a opponent.", kName);
        reloadThenStore(keptAlive(state), kName, true);
        return;
    }
    // A turn replaces the match's data. When the match already shows another
    // game under this one's name (the other side's deal came in first), the
    // match's game wins: this one's move stays here, and the reconciliation
    // that the match's change brings takes the match's game over.
    const platform::Bytes shownData = gk->matchData();
    if (auto shown = shownData.empty() ? nullptr : VNHGameState::initWithBinaryRepresentation(shownData);
        shown && state.isOtherGameUnderItsName(*shown)) {
        platform::logf("%s the match holds another game than this one; no turn is sent", kName);
        return;
    }
    const bool goesOn = !state.roundFinished();
    if (goesOn)
        state.updateMySerializedPlayerStats();
    else
        state.setRematchState(RematchStateDecision);
    gk->setMessage(VNHGameState_turnMessage(state));
    auto record = recordOf(state);
    if (!record) return;
    std::string lastMove = state.playLog().empty() ? std::string() : state.playLog().back().description();
    const int64_t sentAt = gk->version();
    gk->endTurnWithNextParticipant(
        opponent, *record,
        sentTurn(state, gk, [self = keptAlive(state), goesOn, lastMove, opponent, gk,
                         sentAt](const std::optional<platform::Error>& error) {
            if (error) {
                if (goesOn)
                    platform::logf("%s submitted move: %@ error: %@ --------> next: %@", kName, lastMove,
                                   error->description(), opponent->description());
                // The match had moved on in a way the turn could not simply
                // go again on: the client has loaded it as it is now, and the
                // game follows it at once rather than at the next refresh.
                if (self && self->match() && VNHGameKitMatch::gameKitMatch(self->match()) == gk &&
                    error->domain == platform::gamekit::kGameKitErrorDomain &&
                    platform::gamekit::isMatchConflictCode(error->code) && gk->version() > sentAt)
                    VNHGameState_updateWithMatch(*self, self->match());
                return;
            }
            reloadThenStore(self, kName, true);
        }));
}

bool VNHGameState_didAcceptInvitation(const VNHGameState& state) {
    auto me = state.myGamePlayer();
    return me && me->didAcceptInvitation();
}

void VNHGameState_setDidAcceptInvitation(VNHGameState& state, bool accepted) {
    auto me = state.myGamePlayer();
    if (!accepted || !me || me->didAcceptInvitation()) return;
    me->setDidAcceptInvitation(true);
    store(state);
}

bool VNHGameState_isUnconfirmedInvitation(const VNHGameState& state) {
    // Whose turn it is does not matter: an invited player who opens the game
    // while the inviter still has the first move is asked as well.
    if (VNHGameState_didAcceptInvitation(state) || state.gameType() != GameTypeOnline || state.playLog().size() >= 2 ||
        state.rematchID() != 0)
        return false;
    // The match's first participant made it. Before the match has come (a
    // game opened from the store right after the start), the seats tell:
    // seat i belongs to participant i.
    auto gk = gkOf(state);
    if (!gk) return state.myPlayerIndex() != 0;
    auto participants = gk->participants();
    return !participants.empty() && !DWK_isLocalPlayer(participants[0].get(), localIDOf(state));
}

bool VNHGameState_isTurnRefused(const VNHGameState& state) {
    auto it = refusedTurns().find(state.UUID());
    return it != refusedTurns().end() && it->second.position == positionOf(state) &&
           it->second.count >= VNHGameStateMaxRefusedTurns;
}

// --- Leaving, quitting and rematch ---

std::string VNHGameState_leftMessage(const VNHGameState& state, const std::string& name) {
    return platform::format(isGerman(state) ? "%@ hat das Spiel verlassen" : "%@ left", name);
}

VNHQuitOutcome VNHGameState_quitOutcomeIfLocalPlayerWillQuit(const VNHGameState& state) {
    if (state.rematchState() != RematchStateRunning) return QuitOutcomeNone;
    if (state.gameType() != GameTypeLocal) {
        if (state.playLog().size() < 2) return QuitOutcomeNeutral;
        auto current = state.currentPlayer();
        auto game = state.persistentGame();
        if (current && !current->isMe() && game && game->lastMoveDate() &&
            platform::currentDate().secondsSince1970 - game->lastMoveDate()->secondsSince1970 > VNHGameStateIdleLimit)
            return QuitOutcomeLocalWin;
        return QuitOutcomeLocalLose;
    }
    if (state.tutorialType() != TutorialTypeNone || state.playLog().size() < 2) return QuitOutcomeNeutral;
    return QuitOutcomeLocalLose;
}

VNHQuitOutcome VNHGameState_quitOutcomeIfOpponentPlayerWillQuit(const VNHGameState& state) {
    if (state.rematchState() != RematchStateRunning) return QuitOutcomeNone;
    if (state.gameType() != GameTypeLocal) {
        if (state.playLog().size() < 2) return QuitOutcomeNeutral;
        auto current = state.currentPlayer();
        if (current && current->isMe()) {
            if (auto gk = gkOf(state)) {
                auto me = DWK_myParticipant(*gk, localIDOf(state));
                auto last = me ? me->lastTurnDate() : std::nullopt;
                if (last && platform::currentDate().secondsSince1970 - last->secondsSince1970 > VNHGameStateIdleLimit)
                    return QuitOutcomeLocalLose;
            }
        }
        return QuitOutcomeLocalWin;
    }
    platform::logf("%s what are you doing here? no local opponent will ever quit!!!!",
                   "-[VNHGameState quitOutcomeIfOpponentPlayerWillQuit]");
    return QuitOutcomeNone;
}

void VNHGameState_transitionToRematchStateFinishedByLeaving(VNHGameState& state) {
    static const char* kName = "-[VNHGameState transitionToRematchStateFinishedByLeaving]";
    if (state.rematchState() == RematchStateClosed) return;
    if (state.rematchState() == RematchStateRunning) {
        VNHGameState_recordGameResultWithQuitOutcome(state, VNHGameState_quitOutcomeIfLocalPlayerWillQuit(state),
                                                     GameResultTypeLocalPlayerLeft);
        auto gk = gkOf(state);
        if ((state.gameType() & 3) != 0 && gk) {
            const std::string localID = localIDOf(state);
            auto opponent = DWK_opponentParticipant(*gk, localID);
            if (DWK_isMyTurn(*gk, localID) && !participantLeft(opponent)) {
                gk->setMessage(VNHGameState_leftMessage(state, state.myGamePlayer() ? state.myGamePlayer()->playerName() : ""));
                auto record = recordOf(state);
                if (record)
                    gk->participantQuitInTurnWithOutcome(1, opponent, *record,
                                                         DWK_leaving(gk, localID, kName, "quit in turn",
                                                                     removingAfter(gk, kName, "%s removed game after quit with opponent still there %@")));
            } else if (DWK_isMyTurn(*gk, localID)) {
                // Nobody to hand the turn to: what is left is the end of the match.
                DWK_quitAndRemove(gk, localID);
            } else {
                gk->participantQuitOutOfTurnWithOutcome(
                    1, DWK_leaving(gk, localID, kName, "quit out of turn",
                                   removingAfter(gk, kName, "%s remove game after out of turn quit %@")));
            }
        }
    } else {
        platform::logf("---------------> %s This should not happen! (we can't leave while game is in decision phase, works a different route.",
                       kName);
    }
    state.setRematchState(RematchStateClosed);
    store(state);
}

void VNHGameState_transitionToRematchStateFinished(VNHGameState& state) {
    static const char* kName = "-[VNHGameState transitionToRematchStateFinished]";
    state.setRematchState(RematchStateClosed);
    auto gk = gkOf(state);
    if (state.isOnlineGame() && gk) {
        const std::string localID = localIDOf(state);
        auto opponent = DWK_opponentParticipant(*gk, localID);
        auto me = DWK_myParticipant(*gk, localID);
        auto removeLog = [gk, localID](const char* what, const char* line) {
            return DWK_leaving(gk, localID, kName, what, removingAfter(gk, kName, line));
        };
        if (DWK_isMyTurn(*gk, localID)) {
            if (participantLeft(opponent)) {
                if (me) me->setMatchOutcome(1);
                if (auto record = recordOf(state))
                    DWK_endMatchInTurnRetryingOnce(gk, *record, kName,
                                                   removeLog("end of the match",
                                                             "%s remove game after quit while opponent already left %@"));
            } else {
                state.setRematchState(RematchStateOpponentLeft);
                // The opponent reads this message: in the opponent's language.
                gk->setMessage(VNHGameState_leftMessage(state, seatName(state.myGamePlayer())));
                auto record = recordOf(state);
                state.setRematchState(RematchStateClosed);
                if (record)
                    gk->participantQuitInTurnWithOutcome(
                        1, opponent, *record,
                        removeLog("quit in turn", "%s removed game after quit with opponent still there %@"));
            }
        } else {
            gk->participantQuitOutOfTurnWithOutcome(
                1, removeLog("quit out of turn", "%s removed game after out of turn quit %@"));
        }
    }
    store(state);
}

void VNHGameState_transitionToLocalRematch(VNHGameState& state) {
    VNHGameState_transitionToRematchStateFinished(state);
    state.setPersistentGame(VNHGameManager::gameManager()->insertedPersistentGame());
    state.setRematchID(uint16_t(state.rematchID() + 1));
    state.setRematchState(RematchStateRunning);
    state.setTutorialType(TutorialTypeNone);
    state.setupRandomGame();
    if (auto me = state.myGamePlayer()) {
        me->setHasSeenResults(false);
        me->setWantsRematch(false);
    }
    store(state);
}

bool VNHGameState_didIndicateRematchWantedResultInNextRound(VNHGameState& state) {
    if (!state.roundFinished()) {
        platform::logf("%s the round is not over yet", "-[VNHGameState didIndicateRematchWantedResultInNextRound]");
        return false;
    }
    auto me = state.myGamePlayer();
    if (me) {
        me->setWantsRematch(true);
        me->setHasSeenResults(true);
    }
    if (hasLocalTurn(state)) return VNHGameState_submitRematchWantedToGameCenterIfNeededDidInitiateRematch(state);
    store(state);
    return false;
}

bool VNHGameState_submitRematchWantedToGameCenterIfNeededDidInitiateRematch(VNHGameState& state) {
    static const char* kName = "-[VNHGameState submitRematchWantedToGameCenterIfNeededDidInitiateRematch]";
    auto gk = gkOf(state);
    if (!state.roundFinished() || !gk || state.rematchState() != RematchStateDecision) return false;
    auto me = state.myGamePlayer();
    if (!me || !me->wantsRematch()) return false;
    const std::string localID = localIDOf(state);
    if (!DWK_isMyTurn(*gk, localID) || hasTurnOnItsWay(state.UUID())) return false;
    auto opponent = state.opponentGamePlayer();
    if (opponent && opponent->wantsRematch()) {
        VNHGameState_initiateOnlineRematch(state);
        return true;
    }
    gk->setMessage(platform::format(isGerman(state) ? "%@ will eine Revanche!" : "%@ wants a rematch!", seatName(me)));
    auto record = recordOf(state);
    if (!record) return false;
    // The completion holds the state: reconciliation sends the wish from one
    // made for the purpose, and the store after the turn must still run.
    gk->endTurnWithNextParticipant(DWK_opponentParticipant(*gk, localID), *record,
                                   sentTurn(state, gk, [self = keptAlive(state)](const std::optional<platform::Error>& error) {
                                       if (error) {
                                           platform::logf("%s indicating rematch failed with error: %@", kName,
                                                          error->description());
                                           return;
                                       }
                                       if (!self) return;
                                       storeUnlessOvertaken(*self);
                                       reloadThenStore(self, kName, false);
                                   }));
    return false;
}

void VNHGameState_initiateOnlineRematch(VNHGameState& state) {
    platform::logf("%s generating rematch: %@ %d", "-[VNHGameState initiateOnlineRematch]", state.UUID(),
                   int(state.rematchID()));
    state.setRematchState(RematchStateClosed);
    store(state);
    state.setPersistentGame(VNHGameManager::gameManager()->insertedPersistentGame());
    state.setRematchID(uint16_t(state.rematchID() + 1));
    state.setRematchState(RematchStateRunning);
    state.setupRandomGame();
    for (auto& seat : state.gamePlayers()) {
        seat->setWantsRematch(false);
        seat->setHasSeenResults(false);
        seat->setIsLocal(seat->isMe());
    }
    store(state);
    VNHGameState_sendOutStartedRematchViaGameCenter(state);
    postBecameAnotherGame(state);
}

void VNHGameState_sendOutStartedRematchViaGameCenter(VNHGameState& state) {
    static const char* kName = "-[VNHGameState sendOutStartedRematchViaGameCenter]";
    auto gk = gkOf(state);
    if (!gk) return;
    const std::string localID = localIDOf(state);
    gk->setMessage(platform::format(isGerman(state) ? "Revanche gegen %@!" : "Rematch vs %@!", seatName(state.myGamePlayer())));
    auto current = state.currentPlayer();
    auto next = current && current->isMe() ? DWK_myParticipant(*gk, localID) : DWK_opponentParticipant(*gk, localID);
    auto record = recordOf(state);
    if (!next || !record) return;
    gk->endTurnWithNextParticipant(next, *record, sentTurn(state, gk, [self = keptAlive(state)](
                                                              const std::optional<platform::Error>& error) {
        if (error) {
            platform::logf("%s sent initial turn for rematch - error:%@", kName, error->description());
            return;
        }
        reloadThenStore(self, kName, false);
    }));
}

void VNHGameState_remove(VNHGameState& state) {
    static const char* kName = "-[VNHGameState remove]";
    if (!state.persistentGame()) return;
    if (auto gk = gkOf(state)) {
        state.setRematchState(RematchStateClosed);
        const std::string localID = localIDOf(state);
        auto me = DWK_myParticipant(*gk, localID);
        if (me && (me->status() == 4 || me->status() == 1)) {
            if (DWK_isMyTurn(*gk, localID)) {
                for (const auto& participant : gk->participants())
                    participant->setMatchOutcome(participant->playerID() == localID ? 1 : 6);
                if (auto record = state.binaryRepresentation())
                    DWK_endMatchInTurnRetryingOnce(gk, *record, kName, DWK_leaving(gk, localID, kName, "end of the match", nullptr));
            } else {
                gk->participantQuitOutOfTurnWithOutcome(1, DWK_leaving(gk, localID, kName, "quit out of turn", nullptr));
            }
        }
    }
    VNHGameState_removeStoredGame(state);
}

void VNHGameState_removeAfterLeavingItsMatch(VNHGameState& state) {
    if (!state.persistentGame()) return;
    if (state.rematchState() == RematchStateRunning) {
        VNHGameState_recordGameResultWithQuitOutcome(state, VNHGameState_quitOutcomeIfLocalPlayerWillQuit(state),
                                                     GameResultTypeLocalPlayerLeft);
        VNHGameState_removeStoredGame(state);
    } else {
        state.setRematchState(RematchStateClosed);
        store(state);
    }
    // The lists, Continue and the your-turn count follow the saved store.
    VNHGameManager::gameManager()->saveChanges();
}
