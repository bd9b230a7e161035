// What an online game does with its match: it is created from a match (read
// from its record, or dealt and sent as its first turn), its seats follow the
// match's participants, it is reconciled with newer match records, its local
// moves go out as turns, and it is left, closed, rematched or removed.
//
// The match record from the other side is outside input: a record that does
// not decode or is far too large is logged and the game is kept as it was.
// The match is the truth all the same: when it holds another game under this
// one's name (another deal, or another move somewhere), the device's copy is
// kept on disk for diagnosis (VNHGameState+DroppedCopy.h) and replaced by the
// match's game.
//
// Main thread; the service's completions are brought back to it.
#pragma once

#include <memory>
#include <string>

#include "model/VNHGameFlowServices.h"
#include "players/VNHGameState+Store.h"

class VNHGameCenterManager;
class VNHGameMatch;
class VNHGameState;

// Installs the online operations into VNHGameServices (the turn loop's
// services and the hand-offs after a move), with the manager's push evidence.
void VNHGameState_installOnlineOperations(const std::shared_ptr<VNHGameCenterManager>& manager);

// --- Creation and reconciliation ---
std::shared_ptr<VNHGameState> VNHGameState_initWithMatch(const std::shared_ptr<VNHGameMatch>& match);
bool VNHGameState_setupWithMatchData(VNHGameState& gameState, const platform::Bytes& data);
void VNHGameState_setupGamePlayersForMatch(VNHGameState& gameState);
// With the players `match` names (the state's own match when null).
void VNHGameState_updateGamePlayersFromMatchIfNecessary(VNHGameState& gameState,
                                                        const std::shared_ptr<VNHGameMatch>& match = nullptr);
VNHMatchDifference VNHGameState_moveDifferenceInMatchData(VNHGameState& gameState, const platform::Bytes& data);
std::vector<VNHGameMove> VNHGameState_newMovesInMatchData(VNHGameState& gameState, const platform::Bytes& data);
void VNHGameState_updateWithMatch(VNHGameState& gameState, const std::shared_ptr<VNHGameMatch>& match);
void VNHGameState_diePeacefullyWithoutImplications(VNHGameState& gameState);

// --- Turns and invitations ---
void VNHGameState_performGameCenterMove(VNHGameState& gameState);
// The match's message for the turn just applied (the opponent's language).
std::string VNHGameState_turnMessage(VNHGameState& gameState);
bool VNHGameState_didAcceptInvitation(const VNHGameState& gameState);
void VNHGameState_setDidAcceptInvitation(VNHGameState& gameState, bool accepted);
// A first game by invitation of the other participant that the local player
// has not yet answered (fewer than two moves, whoever is to move).
bool VNHGameState_isUnconfirmedInvitation(const VNHGameState& gameState);
// A turn of this device that the game service refused (answered, not
// unreachable) is sent again by reconciliation this often at most for one
// position of the game; then the player is told
// (VNHGameStateTurnRefusedNotification, VNHGameFlowServices.h), and it goes
// again only after a restart.
inline constexpr int VNHGameStateMaxRefusedTurns = 3;
// The game's turn from its present position was refused that often.
bool VNHGameState_isTurnRefused(const VNHGameState& gameState);

// --- Leaving, quitting and rematch ---
inline constexpr double VNHGameStateIdleLimit = 259200.0;  // 72 hours
VNHQuitOutcome VNHGameState_quitOutcomeIfLocalPlayerWillQuit(const VNHGameState& gameState);
VNHQuitOutcome VNHGameState_quitOutcomeIfOpponentPlayerWillQuit(const VNHGameState& gameState);
void VNHGameState_transitionToRematchStateFinishedByLeaving(VNHGameState& gameState);
void VNHGameState_transitionToRematchStateFinished(VNHGameState& gameState);
void VNHGameState_transitionToLocalRematch(VNHGameState& gameState);
bool VNHGameState_didIndicateRematchWantedResultInNextRound(VNHGameState& gameState);
bool VNHGameState_submitRematchWantedToGameCenterIfNeededDidInitiateRematch(VNHGameState& gameState);
void VNHGameState_initiateOnlineRematch(VNHGameState& gameState);
void VNHGameState_sendOutStartedRematchViaGameCenter(VNHGameState& gameState);
void VNHGameState_remove(VNHGameState& gameState);
// The player left the game's match where the game is not open (the game
// service's matchmaker), which has quit it there: a running game counts as
// left, as leaving it from the table or the game list does (it records that
// result, which also keeps the match from bringing it back), and its stored
// game goes from the store at once, and so from every list; a game played to
// its end (its rematch question open, or its opponent gone) keeps its result
// and is closed, as its result sheet's OK closes it: it moves to the finished
// games. Nothing is sent to the match.
void VNHGameState_removeAfterLeavingItsMatch(VNHGameState& gameState);
// The "left" message, in the language of the seat that will read it.
std::string VNHGameState_leftMessage(const VNHGameState& gameState, const std::string& name);
