/*
 * Opens a two-seat game in its own window and supplies the interaction controller for game
 * screens. Opening first adds the interaction maker to the shared collaborators, then sets up the
 * game state, hands it to a flow controller, gives that to the screen and only then shows the
 * view. The appearance calls come last because they start the turn loop, which works on the game,
 * the players and the view set up before.
 */
#include "table/VNHTablePlay.h"

#include "table/VNHGameViewInteractionController.h"

namespace {
class LocalPlayerRecord : public VNHPlayerRecord {
public:
    std::string playerID() const override { return "ME:local"; }
    std::string name() const override { return "You"; }
    bool isMe() const override { return true; }
};
}  // namespace

void VNHInstallTableInteraction() {
    static bool registered = false;
    // The flag guards the scene registration alone; the collaborators below are written again on
    // every call.
    if (!registered) {
        VNHRegisterTableScenes();
        registered = true;
    }
    // Changing one member of a copy and writing it back keeps the hooks that other code has
    // installed.
    VNHGameViewControllerCollaborators c = VNHGameViewController::collaborators();
    c.makeInteractionController = [](VNHGameViewController& screen) {
        auto self = std::static_pointer_cast<VNHGameViewController>(screen.shared_from_this());
        auto controller = std::make_shared<VNHGameViewInteractionController>(self);
        // The controller keeps the closure below, so a strong pointer in it would keep the screen
        // alive as long as the controller.
        std::weak_ptr<VNHGameViewController> weak = self;
        controller->setLevelOverlayHitTest([weak](platform::ui::Point p) {
            // Looked up at each hit test, so a test installed later still counts. With no test, or
            // with the screen gone, the answer is false.
            const auto& test = VNHGameViewController::collaborators().levelOverlayContainsPoint;
            auto screen = weak.lock();
            return screen && test && test(*screen, p);
        });
        return controller;
    };
    VNHGameViewController::setCollaborators(std::move(c));
}

VNHTablePlay VNHOpenTableAgainst(std::shared_ptr<VNHPlayerRecord> opponent, uint32_t seed) {
    VNHInstallTableInteraction();
    VNHTablePlay play;
    play.game = std::make_shared<VNHGameState>();
    play.game->basicSetupWithSeed(seed);
    play.game->setupForStartOfRound();
    play.game->setMyPlayerIndex(0);
    play.game->gamePlayers()[0]->setPlayer(std::make_shared<LocalPlayerRecord>());
    play.game->gamePlayers()[1]->setPlayer(std::move(opponent));
    play.flow = std::make_shared<VNHGameFlowController>();
    play.flow->setGameState(play.game);
    play.screen = VNHGameViewController::gameViewController();
    play.screen->setGameFlowController(play.flow);
    play.window = platform::ui::Window::create();
    play.screen->loadViewIfNeeded();
    play.screen->view()->setFrame(play.window->bounds());
    play.window->addSubview(play.screen->view());
    play.window->makeKeyAndVisible();
    play.screen->viewWillAppear(false);
    play.screen->viewDidAppear(false);  // starts the turn loop
    return play;
}
