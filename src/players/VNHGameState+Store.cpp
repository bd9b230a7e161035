/*
 * Moves a game between its live state and the store. Loading rebuilds the state from the stored
 * record and links the two, and later stores write back through that link. Recording a result
 * fills a new result object, lets the statistics and achievements react to it, and notes the
 * figures before and after. The order of those steps matters, since each figure is read from the
 * live player objects. Removing a game cuts the link, after which storing does nothing.
 */
#include "players/VNHGameState+Store.h"

#include <algorithm>

#include "model/VNHGameMatch.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameStore.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"

namespace {

// Null for an empty seat and for a player that is not a stored one; the callers then leave the
// player's statistics alone and use 0 for skill and level.
std::shared_ptr<VNHPlayer> storedPlayerOf(const std::shared_ptr<VNHGamePlayer>& seat) {
    return seat ? std::dynamic_pointer_cast<VNHPlayer>(seat->player()) : nullptr;
}

bool hasDeviceUserSeat(const VNHGameState& gameState) {
    const auto& seats = gameState.gamePlayers();
    return std::any_of(seats.begin(), seats.end(), [](const auto& seat) { return seat && seat->isMe(); });
}

// Decides the stored game's turn flag from the rematch state. States not listed give false.
bool myTurnForStoredGame(const VNHGameState& gameState) {
    const auto me = gameState.myGamePlayer();
    switch (gameState.rematchState()) {
        case RematchStateRunning: {
            const auto& current = gameState.currentPlayer();
            const auto opponent = gameState.opponentGamePlayer();
            // Against a computer opponent the game counts as the user's turn even while the
            // computer is the current player.
            return (current && current->isMe()) || (opponent && opponent->isAI());
        }
        case RematchStateDecision:
            // Unseen results are enough to make it this player's turn; once they are seen, the
            // match decides, and without a match the answer is false.
            if (me && !me->hasSeenResults()) return true;
            return gameState.match() && gameState.match()->isLocalPlayerCurrentParticipant();
        case RematchStateOpponentLeft:
            // With the results seen nothing waits for this player: the turn
            // the match gives him is only the opponent's leaving handing it on.
            return me && !me->hasSeenResults();
        default: return false;
    }
}

}  // namespace

std::shared_ptr<VNHGameState> VNHGameState_initWithPersistentGame(const std::shared_ptr<VNHPersistentGame>& persistentGame) {
    if (!persistentGame) return nullptr;
    auto state = VNHGameState::initWithBinaryRepresentation(persistentGame->binarySerialisation());
    if (!state) return nullptr;
    // Linked before the match is applied below, so the state already has its stored game when the
    // update runs.
    state->setPersistentGame(persistentGame);
    // A closed game is left as its record describes it and no match is looked up.
    if (state->isOnlineGame() && state->rematchState() != RematchStateClosed) {
        if (auto match = VNHGameCenterServices::shared()->mostRecentMatchForID(state->UUID())) {
            state->setMatch(match);
            // Without a cached match the game is still returned, as last stored. The message is
            // left out when the opponent has left.
            VNHGameServices::shared().flowServices()->updateWithMatch(*state, match);
        } else if (state->rematchState() != RematchStateOpponentLeft) {
            platform::logf("%s did not get a match for the current game: %@", "-[VNHGameState initWithPersistentGame:]",
                           state->UUID());
        }
    }
    return state;
}

std::shared_ptr<VNHGameResult> VNHGameState_gameResult(const VNHGameState& gameState) {
    return VNHGameStore::gameStore()->gameResultForUUID(gameState.UUID(), gameState.rematchID());
}

void VNHGameState_recordGameResult(VNHGameState& gameState) {
    VNHGameState_recordGameResultWithQuitOutcome(
        gameState, gameState.tutorialType() != TutorialTypeNone ? QuitOutcomeNeutral : QuitOutcomeByScore,
        GameResultTypePlayedOut);
}

void VNHGameState_recordGameResultWithQuitOutcome(VNHGameState& gameState, VNHQuitOutcome quitOutcome,
                                                  VNHGameResultType gameResultType) {
    // Computer against computer (a headless game) counts for nobody: no
    // result, no statistics, no leaderboard scores.
    if (!hasDeviceUserSeat(gameState)) return;
    auto manager = VNHGameStore::gameStore();
    // Once per game and rematch: any result at all stops a second one, even
    // where the display lookup (exactly one) would not find it.
    if (manager->hasGameResultForUUID(gameState.UUID(), gameState.rematchID())) return;
    auto context = manager->managedObjectContext();
    if (!context) return;

    // The pending date makes the store step near the end run for a neutral end too, and it can
    // become the game's last move date.
    if (quitOutcome == QuitOutcomeNeutral) gameState.setDateToStore(platform::currentDate());

    auto result = context->insert<VNHGameResult>(VNHGameResult::kEntityName);
    if (!result) return;
    const auto mySeat = gameState.myGamePlayer();
    const auto opponentSeat = gameState.opponentGamePlayer();
    const auto me = storedPlayerOf(mySeat);
    const auto opponent = storedPlayerOf(opponentSeat);

    // Identity and scores go in before the outcome is chosen, because the by-score case compares
    // the scores held by the result.
    result->setGameUniqueIdentifier(gameState.UUID());
    result->setRematchID(int16_t(gameState.rematchID()));
    result->setGameResultType(int16_t(gameResultType));
    if (mySeat) {
        result->setLocalPlayerID(mySeat->playerID());
        result->setLocalScore(int16_t(mySeat->currentScore()));
    }
    // Read before the statistics and achievement calls below, so it is the level from before they
    // could change it.
    if (me) result->setLocalCurrentLevelBeforeGameEnd(int16_t(me->currentLevel()));
    if (opponentSeat) {
        result->setOpponentPlayerID(opponentSeat->playerID());
        result->setOpponentScore(int16_t(opponentSeat->currentScore()));
    }
    switch (quitOutcome) {
        case QuitOutcomeByScore: result->calculateOutcome(); break;
        case QuitOutcomeLocalLose: result->setOutcome(GameOutcomeLoss); break;
        case QuitOutcomeNeutral: result->setOutcome(GameOutcomeNone); break;
        case QuitOutcomeLocalWin: result->setOutcome(GameOutcomeWin); break;
        default: break;  // the new record's own value stays
    }

    auto skill = [](const std::shared_ptr<VNHPlayer>& player) { return player ? player->currentSkillRounded() : 0.0; };
    auto level = [](const std::shared_ptr<VNHPlayer>& player) {
        return player ? (long long)player->currentLevel() : 0LL;
    };
    // Skills are read on both sides of the statistics update, and levels on both sides of the
    // achievement check. If the skill reads 0.4 before the update and 0.5 after it, the difference
    // shown comes from this result alone.
    platform::Dictionary diff;
    diff[VNHGameResultDiffMySkillBefore] = skill(me);
    diff[VNHGameResultDiffOpponentSkillBefore] = skill(opponent);
    if (me) me->updateStatsWithGameResult(result);
    diff[VNHGameResultDiffMySkillAfter] = skill(me);
    diff[VNHGameResultDiffOpponentSkillAfter] = skill(opponent);
    diff[VNHGameResultDiffMyLevelBefore] = level(me);
    if (quitOutcome == QuitOutcomeByScore) {
        // No list means the key is left out, whereas an empty list is stored as an empty array.
        if (auto achieved = VNHGameCenterServices::shared()->checkForAchievementsForFinishedGameState(gameState)) {
            platform::Array identifiers;
            for (const auto& identifier : *achieved) identifiers.emplace_back(identifier);
            diff[VNHGameResultDiffAchieved] = platform::Value(std::move(identifiers));
        }
    }
    diff[VNHGameResultDiffMyLevelAfter] = level(me);
    result->setResultDiffDictionary(platform::Value(std::move(diff)));

    // Storing the game saves as well, but it returns early without a live stored game. The save
    // after it makes sure the result is written in either case.
    if (gameState.dateToStore()) VNHGameState_storeIntoPersistentGame(gameState);
    manager->saveChanges();
}

void VNHGameState_storeIntoPersistentGame(VNHGameState& gameState) {
    const auto game = gameState.persistentGame();
    // A game whose object was deleted or has lost its context must not be written to.
    if (!game || game->isDeleted() || !game->managedObjectContext()) return;

    // If no record can be made, the previous one stays in place.
    if (auto record = gameState.binaryRepresentation()) game->setBinarySerialisation(*record);
    game->setRematchID(gameState.rematchID());
    game->setRematchState(gameState.rematchState());

    if (const auto& match = gameState.match()) {
        const std::optional<platform::Date> lastTurn = VNHGameCenterServices::shared()->matchLastTurnDate(*match);
        const std::optional<platform::Date> stored = game->lastMoveDate();
        // An online game's last move date only moves forward.
        if (lastTurn && (!stored || *lastTurn > *stored)) game->setLastMoveDate(*lastTurn);
        // A pending date counts only when it is later than the match's last turn, or when there is
        // no such turn. With a last turn at 10:05, a pending 10:07 is stored and cleared, while a
        // pending 10:03 is neither used nor cleared.
        if (const auto pending = gameState.dateToStore(); pending && (!lastTurn || *pending > *lastTurn)) {
            game->setLastMoveDate(*pending);
            gameState.setDateToStore(std::nullopt);
        }
    } else {
        // Without a match there is no turn date to go by, so the moment of storing becomes the
        // last move date.
        game->setLastMoveDate(platform::currentDate());
    }

    // Runs on the first store, or when the object held another game's identifier. Later stores
    // skip it, which keeps the creation date fixed.
    if (!game->hasUniqueIdentifier() || game->uniqueIdentifier() != gameState.UUID()) {
        game->setUniqueIdentifier(gameState.UUID());
        if (const auto me = gameState.myGamePlayer()) game->setMyPlayerID(me->playerID());
        game->setCreatedAt(platform::currentDate());
    }
    game->setGameType(gameState.gameType());
    if (const auto opponent = gameState.opponentGamePlayer()) game->setOpponentPlayerID(opponent->playerID());
    game->setRemainingCards(uint16_t(gameState.drawPile().size()));
    // Taken from the live state, so the match and rematch state must be up to date before the game
    // is stored.
    game->setMyTurn(myTurnForStoredGame(gameState));

    VNHGameStore::gameStore()->saveChanges();
}

// Without a stored game nothing happens, not even the closing. Clearing the link at the end makes
// later stores return early instead of writing to the deleted object.
void VNHGameState_removeStoredGame(VNHGameState& gameState) {
    const auto game = gameState.persistentGame();
    if (!game) return;
    if (gameState.match()) gameState.setRematchState(RematchStateClosed);
    if (auto context = game->managedObjectContext()) context->deleteObject(game);
    gameState.setPersistentGame(nullptr);
}

// Hands back the previous hand-offs, so the caller can put them back.
std::shared_ptr<VNHGameStateHandOffs> VNHGameStoreHandOffs::install() {
    return VNHGameServices::shared().setHandOffs(std::make_shared<VNHGameStoreHandOffs>());
}
