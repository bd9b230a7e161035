// Golden pictures of the screens, rendered headless at scale 2 on a long
// screen and compared with tests/screens/golden within a small tolerance.
// VNH_SCREENS_GOLDEN_WRITE=1 writes them anew (look at them before committing).
#include "screens/ScreensTestSupport.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;
using screenstest::ScreensTest;

namespace {

using ScreensGoldenTest = ScreensTest;

// The three titles go to buttons 1, 2 and 4, so the picture also pins how the dialog lays out its
// buttons when it has fewer titles than slots.
TEST_F(ScreensGoldenTest, AvatarDialogWithThreeButtons) {
    auto host = std::make_shared<View>(Rect(0, 0, 320, 568));
    host->setBackgroundColor(Color::rgba(0.3, 0.2, 0.1));
    auto dialog = VNHAvatarDialogView::avatarDialogView();
    dialog->o_playerAvatarImageView.lock()->setImage(VNHTableImage("AvatarKorvel_AI1"));
    dialog->o_playerNameLabel.lock()->setText("Korvel");
    dialog->o_dialogTextLabel.lock()->setText("Shall I show you how the expeditions work?");
    dialog->setTitle("Listen", [] {}, dialog->o_button1View.lock());
    dialog->setTitle("Read", [] {}, dialog->o_button2View.lock());
    dialog->setTitle("No thanks", [] {}, dialog->o_button4View.lock());
    dialog->showInView(host, nullptr);
    // Gives the showing one virtual second to finish, so the picture holds the dialog at rest.
    advance(1);
    screenstest::expectMatchesGolden(screenstest::pictureOf(*host), "avatar_dialog.png");
}

// The container is shown in no window and no time is advanced: whatever the setters change must
// stand in the view tree as soon as the picture is drawn.
TEST_F(ScreensGoldenTest, HeaderContainerWithBottomBar) {
    auto container = DWKViewControllerBase::viewControllerWithDefaultNib<VNHHeaderContainerViewController>();
    container->setContainedViewController(std::make_shared<ViewController>());
    container->setTitleString("Manual");
    container->setBackButtonTitle("Menu");
    container->setBottomBarButtonTitle("Listen", [] {});
    container->setBottomBarRightButtonTitle("Pause", [] {});
    container->setBottomBarStyle(1);
    // Nothing else sizes the view here; 320 x 568 points drawn at scale 2 give a picture of 640 x
    // 1136 pixels.
    container->view()->setFrame(Rect(0, 0, 320, 568));
    screenstest::expectMatchesGolden(screenstest::pictureOf(*container->view()), "header_container.png");
}

}  // namespace
