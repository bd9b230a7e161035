/*
 * Builds a new flow controller and game screen for one game state, joins them before the animated
 * presentation, and returns the screen to the caller.
 */
#include "screens/VNHGameScreenPresentation.h"

#include "model/VNHGameFlowController.h"
#include "table/VNHGameViewController.h"

std::shared_ptr<VNHGameViewController> VNHPresentGameScreenForGameState(platform::ui::ViewController& presenter,
                                                                        const std::shared_ptr<VNHGameState>& gameState) {
    // Without a game state nothing is presented and null comes back.
    if (!gameState) return nullptr;
    auto flow = std::make_shared<VNHGameFlowController>();
    flow->setGameState(gameState);
    auto screen = VNHGameViewController::gameViewController();
    screen->setGameFlowController(flow);
    presenter.presentViewController(screen, true);
    return screen;
}
