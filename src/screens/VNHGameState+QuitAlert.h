// +[VNHGameState showAlertForQuittingGameState:completion:]: asks the player
// to confirm leaving a running game, with texts by what leaving means (a
// loss, a win, or nothing counted). Confirmed, the game is closed by leaving
// and the completion gets true; cancelled, false. A game with nothing to quit
// gets false at once and no alert.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "players/VNHGameState+Store.h"

class VNHGameState;

void VNHGameState_showAlertForQuittingGameState(const std::shared_ptr<VNHGameState>& gameState,
                                                std::function<void(bool didQuit)> completion);
// The same question, its answer only reported (true: he quits) and the game
// left as it is, for a caller that leaves it its own way (the matchmaker's
// list). False at once, without a question, where there is nothing to quit.
void VNHGameState_askWhetherToQuitGameState(const std::shared_ptr<VNHGameState>& gameState,
                                            std::function<void(bool quits)> completion);

// The title of a button that quits a running game with this outcome, the
// same wherever the game is quit: the alert above, a row of the game list, a
// row of the matchmaker. Giving up, claiming the win and leaving are kept
// apart; a game played to its end (its rematch question open, or its
// opponent gone) is left: nothing it counts changes.
std::string VNHGameState_quitButtonTitle(VNHQuitOutcome outcome);
