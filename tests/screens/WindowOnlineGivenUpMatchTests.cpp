// A match that both its players gave up, over a `game-service` process: Alice
// made it by auto-match, Bob joined it, and each app withdrew the request it
// never heard an answer to (as the apps do after a frozen service). Carol then
// asks for any opponent from the app's new-game screen, with the deal letting
// her begin: she gets a game of her own whose seat waits for a stranger, not
// their match, whose opponent would be gone before it began, and no sheet
// says that anybody left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "WindowOnlineSteps.h"

#include "model/VNHGameState.h"
#include "online/FirstSeatBegins.h"
#include "platform/base/Log.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "platform/gamekit/service/GameServiceApi.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHNewGameTableViewController.h"
#include "table/VNHGameViewController.h"
#include "support/TestSupport.h"

using namespace platform::ui;

namespace {

class WindowOnlineGivenUpTest : public screentest::OnlineWindowTest {
protected:
    void SetUp() override {
        OnlineWindowTest::SetUp();
        resetSharedServices();
    }
    void TearDown() override {
        if (app.window) closeApp();
        shutDownSession();
        resetSharedServices();
        OnlineWindowTest::TearDown();
    }
};

TEST_F(WindowOnlineGivenUpTest, WindowOnlineAMatchBothGaveUpIsOfferedToNobodyAndANewcomerGetsHisOwn) {
    using platform::gamekit::api::json;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    testsupport::TempDir serviceDir;
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite");
    const std::string url = service.url();
    ASSERT_FALSE(url.empty());
    const int port = service.port();

    // Alice and Bob over the wire, as their apps would have spoken.
    const auto tokenOf = [&](const std::string& name) {
        const json session = gamekittest::bodyOf(gamekittest::exchange(port, "127.0.0.1", gamekittest::signInRequest(name)));
        return session.contains("token") ? session["token"].get<std::string>() : std::string();
    };
    const std::string alice = tokenOf("alice"), bob = tokenOf("bob");
    ASSERT_FALSE(alice.empty() || bob.empty());
    const auto call = [&](const std::string& token, const std::string& name, const json& body) {
        return gamekittest::exchange(port, "127.0.0.1", gamekittest::post(name, body.dump(), token));
    };
    const json made = gamekittest::bodyOf(call(alice, "find-match", {{"requestKey", "alice-gave-up"}}));
    ASSERT_TRUE(made.contains("match")) << made.dump();
    const std::string givenUp = made["match"]["matchID"];
    const json joined = gamekittest::bodyOf(call(bob, "find-match", {{"requestKey", "bob-gave-up"}}));
    ASSERT_TRUE(joined.contains("match")) << joined.dump();
    ASSERT_EQ(joined["match"]["matchID"], givenUp) << "Bob did not join Alice's match";
    ASSERT_EQ(gamekittest::statusOf(call(alice, "withdraw-match-request", {{"requestKey", "alice-gave-up"}})), 200);
    ASSERT_EQ(gamekittest::statusOf(call(bob, "withdraw-match-request", {{"requestKey", "bob-gave-up"}})), 200);

    // Carol asks for any opponent.
    auto carol = platform::gamekit::GameKitSession::configurationFromEnvironment();
    carol.service = url;
    carol.playerName = "carol";
    ASSERT_NO_FATAL_FAILURE(launchWith(carol));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    onlinetest::seedSoThatTheSeatBegins(0);
    platform::LogCapture log;
    click(middleOf(cellInView(*newGame->tableView(), IndexPath{1, 0})));
    auto screen = tableShownBy(*menu);
    ASSERT_TRUE(screen);
    auto game = gameOf(*screen);
    ASSERT_TRUE(game);
    EXPECT_NE(game->UUID(), givenUp) << "she was put into the match both had given up";
    // The service lists her this one match, hers; her first move is on the table.
    gamekittest::ServiceLook carolsLook(url, "carol", carol.secretFile);
    EXPECT_EQ(carolsLook.matchIDs(), std::vector<std::string>{game->UUID()});
    ASSERT_TRUE(waitFor([&] { return myTurnOn(*screen); })) << describe(*screen);
    settle();
    game = gameOf(*screen);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->gameType(), GameTypeOnlineRandom) << "the opponent is not the stranger still to come";
    EXPECT_EQ(game->rematchState(), 0);
    EXPECT_EQ(VNHCurrentEndOfGameSheet(), nullptr) << "a sheet says the game is over";
    savePicture("WindowOnline-given-up-by-both-newcomer.png");
    EXPECT_FALSE(log.contains("no such match"));
    EXPECT_TRUE(service.stop());
}

}  // namespace
