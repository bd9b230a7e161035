/*
 * Turns a game played by the tests' rule into a stored one: the state gets its players from the
 * player store and is adjusted, then written through a newly inserted persistent game, whose
 * fields a case may still change.
 */
#include "screens/GameListTestSupport.h"

#include "model/VNHGamePlayer.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPlayer.h"
#include "table/TableTestSupport.h"

namespace screenstest {

std::shared_ptr<VNHPersistentGame> StoreScreensTest::storeGame(const std::string& opponentID, int moves, uint32_t seed,
                                                               const std::function<void(VNHGameState&)>& adjust,
                                                               const std::function<void(VNHPersistentGame&)>& fields) {
    auto game = tabletest::playedGame(seed, moves);
    auto players = VNHPlayerManager::playerManager();
    game->gamePlayers()[0]->setPlayer(players->myPlayer());
    game->gamePlayers()[1]->setPlayer(players->playerForPlayerID(opponentID));
    if (adjust) adjust(*game);
    game->setPersistentGame(manager()->insertedPersistentGame());
    VNHGameState_storeIntoPersistentGame(*game);
    auto stored = game->persistentGame();
    // Runs after the state is written, which could otherwise overwrite the case's values; these
    // late changes need a save of their own.
    if (fields) {
        fields(*stored);
        manager()->saveChanges();
    }
    return stored;
}

}  // namespace screenstest
