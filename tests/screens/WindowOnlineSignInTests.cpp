// The new-game screen of a player not signed in, in the app's real window,
// in English and in German. The app starts while its `game-service` process is
// away: the online header says that it signs in once the service answers, the
// row says whole that nobody is signed in, and the line across the top says
// that online games cannot start. The service comes, and a click on the
// header signs in at once, not at the app's next retry: the run loop's clock
// stands still from the retry before the click until the player is signed in.
// Signed in, he is still on the new-game screen, which shows him. A sign-in
// the service refuses (the name taken by another home; a home that signed in
// before, on a service whose data was replaced) is said there, with how to
// play under another name.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "WindowOnlineSteps.h"

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceConnection.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "players/DWKGKCachedPlayer.h"
#include "players/VNHGameCenterServices.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHNewGameTableViewHeaderSectionView.h"
#include "table/VNHGameServiceStatusLine.h"

using namespace platform::ui;

namespace {

class WindowOnlineSignIn : public screentest::OnlineWindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        OnlineWindowTest::SetUp();
        resetSharedServices();
        // The players this test's app remembers are cached in its own home.
        DWKGKCachedPlayer::resetPathsForTesting();
        // A player new to the app: none signed in on it before.
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerID);
        platform::Bundle::main().setPreferredLocalizations({GetParam()});
    }
    void TearDown() override {
        if (app.window) closeApp();
        shutDownSession();
        resetSharedServices();
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerID);
        platform::Bundle::main().setPreferredLocalizations({});
        OnlineWindowTest::TearDown();
    }
    // The online section's header as the list shows it.
    static std::shared_ptr<VNHNewGameTableViewHeaderSectionView> onlineHeader(VNHNewGameTableViewController& newGame) {
        auto header = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(
            newGame.tableView()->headerViewForSection(1));
        return header && header->window() ? header : nullptr;
    }
    static std::string headingOf(VNHNewGameTableViewController& newGame) {
        auto header = onlineHeader(newGame);
        auto label = header ? header->o_sectionHeaderLabel.lock() : nullptr;
        return label ? label->text() : std::string();
    }
    static long signInErrors(const platform::LogCapture& log) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("Game Center login error") != std::string::npos; });
    }
    // Another home signs in under the name first, and so has it.
    bool anotherHomeTakes(const std::string& url, const std::string& name) {
        return platform::gamekit::makeHttpConnection(url, name, serviceDir.path() + "/other-home.secret")->signIn().ok();
    }
    // The app started as configured, refused: its new-game screen's heading
    // says why (`key`, with the name), the rest as expectRefusalSaid; settled.
    void launchAndSeeRefusal(const platform::gamekit::GameKitSession::Configuration& c, const char* key) {
        ASSERT_NO_FATAL_FAILURE(launchWith(c));
        auto menu = app.mainViewController;
        ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
        auto newGame = openNewGame(*menu);
        ASSERT_TRUE(newGame);
        const std::string why = platform::format(platform::localized(key), c.playerName);
        ASSERT_TRUE(waitFor([&] { return headingOf(*newGame) == why; })) << "the header says: " << headingOf(*newGame);
        ASSERT_NO_FATAL_FAILURE(expectRefusalSaid(*newGame));
        settle();
    }
    // The refused player is not signed in, the online section lists nobody,
    // and the header says what to do, whole.
    void expectRefusalSaid(VNHNewGameTableViewController& newGame) {
        EXPECT_FALSE(VNHGameCenterServices::shared()->isLocalPlayerAuthenticated());
        EXPECT_EQ(newGame.tableView()->numberOfRowsInSection(1), 0);
        auto header = onlineHeader(newGame);
        ASSERT_TRUE(header);
        auto help = header->o_signInHelpLabel.lock();
        ASSERT_TRUE(help);
        EXPECT_FALSE(help->isHidden());
        EXPECT_EQ(help->text(), platform::localized("NEWGAMETABLEVIEW_CHOOSE_ANOTHER_NAME"));
        EXPECT_TRUE(header->o_playerNameLabel.lock()->isHidden());
        for (const auto& label : {header->o_sectionHeaderLabel.lock(), help}) EXPECT_FALSE(label->isTextCutShort()) << label->text();
    }
    // The app's configuration as `name`, for a service at a loopback address
    // free now (in `*address`; empty when there is none).
    static platform::gamekit::GameKitSession::Configuration configurationAtAFreeAddress(const std::string& name,
                                                                                       std::string* address) {
        const int port = screentest::freeLoopbackPort();
        *address = port > 0 ? "127.0.0.1:" + std::to_string(port) : std::string();
        auto c = platform::gamekit::GameKitSession::configurationFromEnvironment();
        c.service = "http://" + *address;
        c.playerName = name;
        return c;
    }
    // The app signs in as `c` says to a service on `database` at `address`,
    // then quits, and the service stops: the home remembers the player.
    void signInOnceAt(const std::string& address, const std::string& database,
                      const platform::gamekit::GameKitSession::Configuration& c) {
        gamekittest::ServiceProcess first(database, {"--listen", address});
        ASSERT_EQ(first.url(), c.service);
        ASSERT_NO_FATAL_FAILURE(launchWith(c));
        ASSERT_TRUE(menuOnceSignedIn());
        closeApp();
        shutDownSession();
        resetSharedServices();
        EXPECT_TRUE(first.stop());
    }
    // Lets the window and the run loop work without moving the clock on.
    bool waitWithoutTime(const std::function<bool()>& done, double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            host->pumpEvents();
            loop().drain();
            host->presentFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    testsupport::TempDir serviceDir;
};

TEST_P(WindowOnlineSignIn, TheHeaderSignsInAtOnceAndSaysSoWhileTheServiceIsAway) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = GetParam();
    const int port = screentest::freeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    platform::LogCapture log;

    auto c = platform::gamekit::GameKitSession::configurationFromEnvironment();
    c.service = "http://" + address;
    c.playerName = "dora";
    ASSERT_NO_FATAL_FAILURE(launchWith(c));
    auto menu = app.mainViewController;
    ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    ASSERT_TRUE(waitFor([&] { return headingOf(*newGame) == platform::localized("NEWGAMETABLEVIEW_SIGNING_IN"); }))
        << "the header says: " << headingOf(*newGame);
    EXPECT_FALSE(VNHGameCenterServices::shared()->isLocalPlayerAuthenticated());
    auto header = onlineHeader(*newGame);
    ASSERT_TRUE(header);
    for (const auto& label : {header->o_sectionHeaderLabel.lock(), header->o_playerNameLabel.lock()}) {
        ASSERT_TRUE(label);
        EXPECT_FALSE(label->isTextCutShort()) << label->text();
    }
    EXPECT_EQ(header->o_playerNameLabel.lock()->text(), platform::localized("NEWGAMETABLEVIEW_NO_GAME_CENTER_PLAYER"));
    std::shared_ptr<VNHGameServiceStatusLine> line;
    for (const auto& view : newGame->parentViewController()->view()->subviews())
        if (auto found = std::dynamic_pointer_cast<VNHGameServiceStatusLine>(view)) line = found;
    ASSERT_TRUE(line);
    // The line comes with the first sign-in that found no service, which a
    // busy machine may answer after the header already says it is waiting.
    const std::string unreachable = platform::localized("NEWGAMETABLEVIEW_SERVICE_UNREACHABLE_STATUS");
    EXPECT_TRUE(waitFor([&] { return !line->isHidden() && line->text() == unreachable; }))
        << "the status line " << (line->isHidden() ? "is hidden" : "says: " + line->text());
    settle();
    savePicture("WindowOnlineSignIn-away-" + language + ".png");
    // The log says what failed.
    EXPECT_TRUE(log.contains("signin: no connection to the game service at http://" + address));

    // Right after a retry, the service comes; the clock stands still from
    // here on, so the next retry (10 s of it away) cannot sign in.
    const long before = signInErrors(log);
    ASSERT_TRUE(waitFor([&] { return signInErrors(log) > before; }));
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite", {"--listen", address});
    ASSERT_EQ(service.url(), "http://" + address);
    header = onlineHeader(*newGame);
    ASSERT_TRUE(header);
    click(middleOf(header));
    ASSERT_TRUE(waitWithoutTime([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }))
        << "the click did not sign in";

    // Signed in, he stays where he clicked: the new-game screen shows him
    // and his online opponents.
    ASSERT_TRUE(waitFor([&] {
        return headingOf(*newGame) == platform::localized("NEWGAMETABLEVIEW_VERSUS_ONLINE_OPPONENT");
    })) << "the header says: " << headingOf(*newGame);
    settle();
    EXPECT_EQ(shownContained(*menu), newGame) << "the new-game screen went";
    EXPECT_EQ(onlineHeader(*newGame)->o_playerNameLabel.lock()->text(), "dora");
    EXPECT_EQ(newGame->tableView()->numberOfRowsInSection(1), 2);
    savePicture("WindowOnlineSignIn-signed-in-" + language + ".png");
    EXPECT_TRUE(service.stop());
}

// Two homes under one name on one `game-service` process: the name is
// whoever's signed in under it first. A new player whose name is taken is
// told so on the new-game screen, with the setting for another name, and the
// screen offers no online opponent.
TEST_P(WindowOnlineSignIn, ANameTakenIsSaidWithHowToPlayUnderAnother) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = GetParam();
    platform::LogCapture log;
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite");
    ASSERT_FALSE(service.url().empty());
    ASSERT_TRUE(anotherHomeTakes(service.url(), "erik"));

    auto c = platform::gamekit::GameKitSession::configurationFromEnvironment();
    c.service = service.url();
    c.playerName = "erik";
    ASSERT_NO_FATAL_FAILURE(launchAndSeeRefusal(c, "NEWGAMETABLEVIEW_NAME_TAKEN"));
    EXPECT_TRUE(log.contains("name taken"));
    savePicture("WindowOnlineSignIn-name-taken-" + language + ".png");
    EXPECT_TRUE(service.stop());
}

// A home that signed in before meets a service whose data was replaced, where
// another home has taken its name meanwhile: its remembered player, who
// stands in for it while a service cannot be reached, is not shown as signed
// in with Auto-Match and Invite; the screen says the sign-in was refused and
// how to play under another name.
TEST_P(WindowOnlineSignIn, ARefusedSignInOfAPlayerFromBeforeIsSaidNotShownAsSignedIn) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = GetParam();
    std::string address;
    const auto c = configurationAtAFreeAddress("erik", &address);
    ASSERT_FALSE(address.empty());
    ASSERT_NO_FATAL_FAILURE(signInOnceAt(address, serviceDir.path() + "/first.sqlite", c));
    // The service again, on a database of its own; another home takes the name.
    gamekittest::ServiceProcess replaced(serviceDir.path() + "/replaced.sqlite", {"--listen", address});
    ASSERT_EQ(replaced.url(), c.service);
    ASSERT_TRUE(anotherHomeTakes(c.service, "erik"));

    platform::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(launchAndSeeRefusal(c, "NEWGAMETABLEVIEW_SIGN_IN_REFUSED"));
    EXPECT_TRUE(log.contains("Game Center login error"));
    savePicture("WindowOnlineSignIn-refused-" + language + ".png");
    EXPECT_TRUE(replaced.stop());
}

// A home that signed in before starts while its service does not answer:
// its remembered player is told what a new player is told, that the app
// signs in once the service answers, and is offered no online opponent yet;
// the header names him (his records are his). The service back, a click
// signs him in and his opponents come.
TEST_P(WindowOnlineSignIn, ARememberedPlayerIsToldWhatANewOneIsWhileTheSignInWaits) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = GetParam();
    std::string address;
    const auto c = configurationAtAFreeAddress("gerda", &address);
    ASSERT_FALSE(address.empty());
    ASSERT_NO_FATAL_FAILURE(signInOnceAt(address, serviceDir.path() + "/service.sqlite", c));
    ASSERT_NO_FATAL_FAILURE(launchWith(c));
    auto menu = app.mainViewController;
    ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    ASSERT_TRUE(waitFor([&] { return headingOf(*newGame) == platform::localized("NEWGAMETABLEVIEW_SIGNING_IN"); }))
        << "the header says: " << headingOf(*newGame);
    settle();
    EXPECT_FALSE(VNHGameCenterServices::shared()->isLocalPlayerAuthenticated());
    EXPECT_EQ(newGame->tableView()->numberOfRowsInSection(1), 0) << "online opponents offered before the sign-in";
    auto header = onlineHeader(*newGame);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->o_playerNameLabel.lock()->text(), "gerda");
    EXPECT_FALSE(header->o_sectionHeaderLabel.lock()->isTextCutShort());
    savePicture("WindowOnlineSignIn-remembered-waiting-" + language + ".png");

    gamekittest::ServiceProcess back(serviceDir.path() + "/service.sqlite", {"--listen", address});
    ASSERT_EQ(back.url(), c.service);
    click(middleOf(onlineHeader(*newGame)));
    ASSERT_TRUE(waitFor([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }))
        << "the click did not sign in";
    ASSERT_TRUE(waitFor([&] {
        return headingOf(*newGame) == platform::localized("NEWGAMETABLEVIEW_VERSUS_ONLINE_OPPONENT");
    })) << "the header says: " << headingOf(*newGame);
    EXPECT_EQ(newGame->tableView()->numberOfRowsInSection(1), 2);
    EXPECT_EQ(onlineHeader(*newGame)->o_playerNameLabel.lock()->text(), "gerda");
    EXPECT_TRUE(back.stop());
}

// A home that signed in before finds the file of its secret malformed (a
// newline put before the secret): the service is up, but nothing is asked
// of it. The new-game screen says which file holds no secret and what to do,
// whole, and does not show the remembered player as signed in; the file is
// left as it is, the line that the service cannot be reached stays away,
// and the log says it once, not again and again. Mended, a click on the
// header signs in.
TEST_P(WindowOnlineSignIn, AnUnusableSecretFileIsSaidAsSuchAndThePlayerIsNotSignedIn) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = GetParam();
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite");
    ASSERT_FALSE(service.url().empty());
    auto c = platform::gamekit::GameKitSession::configurationFromEnvironment();
    c.service = service.url();
    c.playerName = "fenna";
    ASSERT_NO_FATAL_FAILURE(launchWith(c));
    ASSERT_TRUE(menuOnceSignedIn());
    closeApp();
    shutDownSession();
    resetSharedServices();
    const auto secret = platform::readFile(c.secretFile);
    ASSERT_TRUE(secret);
    platform::Bytes malformed{'\n'};
    malformed.insert(malformed.end(), secret->begin(), secret->end());
    ASSERT_TRUE(platform::writeFileAtomically(c.secretFile, malformed, nullptr, 0600));

    platform::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(launchWith(c));
    auto menu = app.mainViewController;
    ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    const std::string heading = platform::format(platform::localized("NEWGAMETABLEVIEW_SECRET_FILE_UNUSABLE"),
                                                 std::string("game-service-secret"));
    ASSERT_TRUE(waitFor([&] { return headingOf(*newGame) == heading; })) << "the header says: " << headingOf(*newGame);
    // The clock runs on past the retries an unreachable service would have.
    for (int second = 0; second < 40; ++second) step(1.0);
    settle();
    EXPECT_FALSE(VNHGameCenterServices::shared()->isLocalPlayerAuthenticated());
    EXPECT_EQ(newGame->tableView()->numberOfRowsInSection(1), 0);
    auto header = onlineHeader(*newGame);
    ASSERT_TRUE(header);
    auto help = header->o_signInHelpLabel.lock();
    EXPECT_FALSE(help->isHidden());
    EXPECT_EQ(help->text(), platform::localized("NEWGAMETABLEVIEW_SECRET_FILE_HELP"));
    EXPECT_TRUE(header->o_playerNameLabel.lock()->isHidden());
    for (const auto& label : {header->o_sectionHeaderLabel.lock(), help}) EXPECT_FALSE(label->isTextCutShort()) << label->text();
    for (const auto& view : newGame->parentViewController()->view()->subviews())
        if (auto line = std::dynamic_pointer_cast<VNHGameServiceStatusLine>(view)) {
            EXPECT_TRUE(line->isHidden()) << "the status line says: " << line->text();
        }
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("holds no secret") != std::string::npos; }),
              1);
    EXPECT_TRUE(log.contains(c.secretFile)) << "the log does not name the file";
    EXPECT_EQ(platform::readFile(c.secretFile), malformed) << "the file was changed";
    savePicture("WindowOnlineSignIn-secret-file-" + language + ".png");

    // Mended, a click signs in.
    ASSERT_TRUE(platform::writeFileAtomically(c.secretFile, *secret, nullptr, 0600));
    click(middleOf(header));
    ASSERT_TRUE(waitFor([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }))
        << "the click did not sign in";
    ASSERT_TRUE(waitFor([&] {
        return headingOf(*newGame) == platform::localized("NEWGAMETABLEVIEW_VERSUS_ONLINE_OPPONENT");
    })) << "the header says: " << headingOf(*newGame);
    EXPECT_EQ(onlineHeader(*newGame)->o_playerNameLabel.lock()->text(), "fenna");
    EXPECT_TRUE(service.stop());
}

INSTANTIATE_TEST_SUITE_P(WindowOnlineSignIn, WindowOnlineSignIn, ::testing::Values("en", "de"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
