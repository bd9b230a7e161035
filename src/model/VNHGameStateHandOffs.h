// The three things a move applied on this device hands on beyond the game
// itself (VNHGameState::applyGameMove without internalOnly), in this order:
//   1. recordGameResult: the move emptied the draw pile; write the game's
//      result once, update statistics and achievements;
//   2. performGameCenterMove: the game has a match and the move was the
//      device's own user's; end the turn on Game Center with the new record;
//   3. storeIntoPersistentGame: always; copy the game into its stored game.
// Moves replayed from a record or a match (internalOnly) do none of them.
//
// The store and Game Center layers install the real implementation through
// VNHGameServices; the default does nothing, so the rules run on their own.
// Main thread.
#pragma once

class VNHGameState;

class VNHGameStateHandOffs {
public:
    virtual ~VNHGameStateHandOffs() = default;

    virtual void recordGameResult(VNHGameState& /*gameState*/) {}
    virtual void performGameCenterMove(VNHGameState& /*gameState*/) {}
    virtual void storeIntoPersistentGame(VNHGameState& /*gameState*/) {}
};
