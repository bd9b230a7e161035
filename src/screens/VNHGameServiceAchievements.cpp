#include "screens/VNHGameServiceAchievements.h"

#include "platform/gamekit/GameCenterViewController.h"
#include "platform/gamekit/LocalPlayer.h"
#include "screens/VNHGameEndAndInformationView.h"
#include "screens/VNHNewGameServices.h"

namespace gk = platform::gamekit;

namespace {

// Closes the screen when its Done button asks; the screen holds it weakly.
class DoneCloses : public gk::GameCenterControllerDelegate {
public:
    void gameCenterViewControllerDidFinish(gk::GameCenterViewController& controller) override {
        if (auto presenter = controller.presentingViewController()) presenter->dismissViewControllerAnimated(true);
    }
};

const std::shared_ptr<DoneCloses>& doneCloses() {
    // Lives to the end of the process: a screen may still hold it at exit.
    static auto* closer = new std::shared_ptr<DoneCloses>(std::make_shared<DoneCloses>());
    return *closer;
}

}  // namespace

bool VNHShowGameServiceAchievements(const std::shared_ptr<VNHGameEndAndInformationViewDelegate>& delegate) {
    auto local = gk::LocalPlayer::localPlayer();
    if (!delegate || !local || !local->isAuthenticated()) return false;
    auto screen = VNHNewGameServices::shared()->makeGameCenterViewController();
    if (!screen) return false;
    screen->setViewState(gk::GameCenterViewControllerStateAchievements);
    screen->setGameCenterDelegate(doneCloses());
    delegate->gameEndAndInformationViewPresentViewController(screen);
    return true;
}
