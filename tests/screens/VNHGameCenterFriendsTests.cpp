// The new-game screen's friends come from the player cache the app installs:
// after the Game Center manager signs in on a real (embedded) game service,
// the friend list and the friends' players arrive, and the screen lists them
// by alias; a pull to refresh asks the service again.
#include <gtest/gtest.h>

#include <future>

#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameCenterManager.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/ui/Window.h"
#include "players/VNHGameCenterPlayerCache.h"
#include "players/VNHPlayer.h"
#include "screens/DWKUITableViewControllerAdditions.h"
#include "screens/GameListTestSupport.h"
#include "screens/VNHGameCenterFriends.h"
#include "screens/VNHNewGameServices.h"
#include "screens/VNHNewGameTableViewController.h"

using namespace platform::gamekit;

namespace {

class GameCenterFriendsTest : public screenstest::StoreScreensTest {
protected:
    void SetUp() override {
        StoreScreensTest::SetUp();
        for (const char* name : {"alice", "bob", "Carla"}) {
            GameKitSession::Configuration c;
            c.service = dir_.path() + "/service.sqlite";
            c.playerName = name;
            sessions_.push_back(GameKitSession::make(c));
        }
        services_ = std::make_shared<VNHNewGameServices>();
        previousServices_ = VNHNewGameServices::setShared(services_);
        // A network activity count of this test's own.
        previousDelegate_ = VNHAppDelegateServices::setShared(std::make_shared<VNHAppDelegateServices>());
    }
    void TearDown() override {
        // The manager's calls still on their way (its refresh, the players'
        // loads) end here: left to a later test, their counted activity
        // would never be counted off.
        EXPECT_TRUE(waitFor([] {
            return VNHAppDelegateServices::shared()->networkActivityCount() <= 0 &&
                   DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0;
        })) << "calls still on their way: " << VNHAppDelegateServices::shared()->networkActivityCount();
        VNHAppDelegateServices::setShared(previousDelegate_);
        StoreScreensTest::closeWindows();
        manager_.reset();
        VNHNewGameServices::setShared(previousServices_);
        for (auto& s : sessions_) s->shutdown();
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerID);
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerService);
        StoreScreensTest::TearDown();
    }
    bool waitFor(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, 20.0); }
    void signIn(const std::shared_ptr<GameKitSession>& s) {
        bool in = false;
        s->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error>) { in = true; });
        ASSERT_TRUE(waitFor([&] { return in; }));
    }
    void befriend(const std::shared_ptr<GameKitSession>& a, const std::shared_ptr<GameKitSession>& b) {
        std::promise<void> asked[2];
        a->localPlayer()->sendFriendRequest(b->localPlayer()->playerID(), [&](auto) { asked[0].set_value(); });
        b->localPlayer()->sendFriendRequest(a->localPlayer()->playerID(), [&](auto) { asked[1].set_value(); });
        asked[0].get_future().get();
        asked[1].get_future().get();
    }
    std::vector<std::string> friendAliases() {
        std::vector<std::string> aliases;
        for (const auto& f : services_->cachedFriends()) aliases.push_back(f->alias());
        return aliases;
    }

    testsupport::TempDir dir_;
    std::vector<std::shared_ptr<GameKitSession>> sessions_;
    std::shared_ptr<VNHGameCenterManager> manager_;
    std::shared_ptr<VNHNewGameServices> services_, previousServices_;
    std::shared_ptr<VNHAppDelegateServices> previousDelegate_;
};

TEST_F(GameCenterFriendsTest, TheScreenListsTheFriendsTheServiceReturnsAfterSignIn) {
    auto alice = sessions_[0], bob = sessions_[1], carla = sessions_[2];
    signIn(alice);
    signIn(bob);
    signIn(carla);
    befriend(alice, carla);

    // Nothing installed: the screen has no friends to show.
    EXPECT_TRUE(services_->cachedFriends().empty());
    manager_ = std::make_shared<VNHGameCenterManager>(alice);
    manager_->installPlayerCompanions();
    ASSERT_TRUE(VNHInstallGameCenterFriends(manager_, services_));
    manager_->start();
    ASSERT_TRUE(waitFor([&] { return friendAliases() == std::vector<std::string>{"Carla"}; }))
        << ::testing::PrintToString(friendAliases());

    // Bob becomes a friend; a pull to refresh brings him, sorted by alias.
    befriend(alice, bob);
    std::optional<bool> refreshed;
    services_->refreshFriendList([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(waitFor([&] { return refreshed.has_value(); }));
    EXPECT_TRUE(*refreshed);
    ASSERT_TRUE(waitFor([&] { return friendAliases().size() == 2; }));
    EXPECT_EQ(friendAliases(), (std::vector<std::string>{"bob", "Carla"}));

    // The screen's online rows: auto-match, invitation, then the friends.
    gameCenter->cachedPlayerID = "G:me";
    VNHPlayerManager::playerWithDWKGKCachedPlayer(VNHSignedInPlayer("G:me", "alice"));
    auto window = platform::ui::Window::create();
    window->makeKeyAndVisible();
    auto screen = DWK_tableViewControllerWithDefaultNib<VNHNewGameTableViewController>();
    platform::ui::ViewController::setRootViewController(*window, screen);
    auto table = screen->tableView();
    EXPECT_EQ(screen->tableViewNumberOfRowsInSection(*table, 1), 4);
    ASSERT_TRUE(screen->internetFriendForRow(2));
    EXPECT_EQ(screen->internetFriendForRow(2)->playerID(), bob->localPlayer()->playerID());
    EXPECT_EQ(screen->internetFriendForRow(3)->name(), "Carla");
}

}  // namespace
