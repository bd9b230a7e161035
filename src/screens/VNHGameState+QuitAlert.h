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

class VNHGameState;

void VNHGameState_showAlertForQuittingGameState(const std::shared_ptr<VNHGameState>& gameState,
                                                std::function<void(bool didQuit)> completion);
