// The stand-in's removal of a game: the store's local half alone. It lives
// beside the store operations it runs, so that the interface itself stays
// below the store classes that ask it.
#include "players/VNHGameCenterServices.h"

#include "players/VNHGameState+Store.h"

void VNHGameCenterServices::removeGameState(VNHGameState& gameState) {
    // Without Game Center there is no match to end: only the stored game goes.
    VNHGameState_removeStoredGame(gameState);
}
