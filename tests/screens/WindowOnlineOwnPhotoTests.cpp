// The player's own picture on his first start, in the app's real window over a
// `game-service` process. The service is away as the app starts: the new-game
// screen shows the player without a photo. The service comes: the player is
// signed in (still on that screen), his photo (the service's letter picture)
// comes after the sign-in made his own record, and the computer section's
// header shows it, not only from the next start on.
#include <gtest/gtest.h>

#include "WindowOnlineSteps.h"

#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "platform/ui/Image.h"
#include "players/DWKGKCachedPlayer.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHNewGameTableViewHeaderSectionView.h"

using namespace platform::ui;

namespace {

class WindowOnlineOwnPhoto : public screentest::OnlineWindowTest {
protected:
    void SetUp() override {
        OnlineWindowTest::SetUp();
        resetSharedServices();
        // Player photos go to this test's home, not to an earlier test's.
        DWKGKCachedPlayer::resetPathsForTesting();
    }
    void TearDown() override {
        if (app.window) closeApp();
        shutDownSession();
        resetSharedServices();
        OnlineWindowTest::TearDown();
    }
    void launchAs(const std::string& url) {
        auto c = platform::gamekit::GameKitSession::configurationFromEnvironment();
        c.service = url;
        c.playerName = "carol";
        launchWith(c);
    }
    // The picture in the header of the computer section: the player's own.
    static ImageRef ownPictureOn(VNHNewGameTableViewController& newGame) {
        auto header = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(
            newGame.tableView()->headerViewForSection(0));
        auto avatar = header ? header->o_playerAvatarImageView.lock() : nullptr;
        return avatar && !avatar->isHidden() && avatar->window() ? avatar->image() : nullptr;
    }

    testsupport::TempDir serviceDir;
};

TEST_F(WindowOnlineOwnPhoto, TheOwnPhotoThatComesAfterTheFirstSignInShowsAtOnce) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const int port = screentest::freeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::string url = "http://" + address;
    const auto unknown = Image::named("AvatarUnknown_128.png");

    ASSERT_NO_FATAL_FAILURE(launchAs(url));
    auto menu = app.mainViewController;
    ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    EXPECT_FALSE(VNHGameCenterServices::shared()->isLocalPlayerAuthenticated());
    EXPECT_EQ(ownPictureOn(*newGame), unknown);
    savePicture("WindowOnlineOwnPhoto-service-away.png");

    // The service comes where the app looks for it; the sign-in is asked again.
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite", {"--listen", address});
    ASSERT_EQ(service.url(), url);
    ASSERT_TRUE(waitFor([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }));
    const std::string localID = VNHGameCenterServices::shared()->localPlayerID();
    // The signed-in player stays on the new-game screen, which shows his
    // photo once it has come.
    ASSERT_TRUE(waitFor([&] {
        auto picture = ownPictureOn(*newGame);
        return picture && picture != unknown;
    })) << "the own picture stayed the default";
    EXPECT_EQ(VNHPlayerManager::playerManager()->myPlayer()->playerID(), "L" + localID);
    settle();
    EXPECT_EQ(shownContained(*menu), newGame) << "the new-game screen went";
    savePicture("WindowOnlineOwnPhoto-first-start.png");

    EXPECT_TRUE(service.stop());
}

}  // namespace
