// Showing a game, the same four steps from every screen: a new turn loop gets
// the game state, a new game screen gets the turn loop, and the screen is
// presented animated from the given controller. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

class VNHGameState;
class VNHGameViewController;

std::shared_ptr<VNHGameViewController> VNHPresentGameScreenForGameState(platform::ui::ViewController& presenter,
                                                                        const std::shared_ptr<VNHGameState>& gameState);
