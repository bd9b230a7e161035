// What a game does with the game store: it is rebuilt from its stored game,
// copies itself into it after nearly every change, and writes its result once
// when it ends. The game model cannot reach the store itself; it hands these
// on through VNHGameServices, where VNHGameStoreHandOffs plugs them in.
//
// Main thread only, like the store.
#pragma once

#include <cstdint>
#include <memory>

#include "model/VNHGameStateHandOffs.h"
#include "players/VNHGameResult.h"

class VNHGameState;
class VNHPersistentGame;

// What leaving a game means for the local player.
enum VNHQuitOutcome : int32_t {
    QuitOutcomeByScore = -1,  // nobody quit; the scores decide
    QuitOutcomeLocalLose = 0,
    QuitOutcomeNeutral = 1,   // the game counts for nobody
    QuitOutcomeLocalWin = 2,
    QuitOutcomeNone = 3,      // nothing to quit
};

// -[VNHGameState initWithPersistentGame:]: the game read from the stored
// game's record and linked to it; a running online game is brought up to
// date with its cached match. nullptr when the record cannot be read.
std::shared_ptr<VNHGameState> VNHGameState_initWithPersistentGame(const std::shared_ptr<VNHPersistentGame>& persistentGame);

// -[VNHGameState gameResult]: the stored result of this game, or nullptr
// (also when several exist).
std::shared_ptr<VNHGameResult> VNHGameState_gameResult(const VNHGameState& gameState);

// -[VNHGameState recordGameResult]: neutral for a tutorial, by score otherwise,
// as a game played out.
void VNHGameState_recordGameResult(VNHGameState& gameState);
// -[VNHGameState recordGameResultWithQuitOutcome:gameResultType:]: writes the
// game's one result, updates the statistics (and, for a game decided by its
// score, runs the achievement calculation), then saves. Does nothing when a
// result for the game already exists, and nothing for a game in which no seat
// is the device's own user (computer against computer).
void VNHGameState_recordGameResultWithQuitOutcome(VNHGameState& gameState, VNHQuitOutcome quitOutcome,
                                                  VNHGameResultType gameResultType);

// -[VNHGameState storeIntoPersistentGame]: copies the game into its stored
// game (record and list fields) and saves; nothing without a live stored game.
void VNHGameState_storeIntoPersistentGame(VNHGameState& gameState);

// The local half of -[VNHGameState remove]: a game with a match is closed,
// then its stored game is deleted from the context (saved by the next save)
// and forgotten. No result is recorded and nothing is stored.
void VNHGameState_removeStoredGame(VNHGameState& gameState);

// The store's side of the game model's hand-offs: the result and the store.
// The turn to Game Center stays the default until the Game Center layer
// installs its own (derived from this one).
class VNHGameStoreHandOffs : public VNHGameStateHandOffs {
public:
    // Installs a new instance into VNHGameServices; returns the previous hand-offs.
    static std::shared_ptr<VNHGameStateHandOffs> install();

    void recordGameResult(VNHGameState& gameState) override { VNHGameState_recordGameResult(gameState); }
    void storeIntoPersistentGame(VNHGameState& gameState) override { VNHGameState_storeIntoPersistentGame(gameState); }
};
