// Two friends with a game running between them meet an invitation, each in
// the app's real window over one `game-service` process. Bob's app runs in
// this process and is looked at; Alice's app is this executable again in a
// child role, on the same X server. Once on SQLite with Bob's app in German,
// once on PostgreSQL in English.
//
// Their running game comes first: two online test drivers play its first
// moves by auto-match, each in the home its app then starts on, and the two
// are made friends at the service. Then Alice invites Bob from the
// matchmaker, with a deal that lets her begin:
// - the invitation reaches Bob's app as itself: the menu opens the invited
//   game, not the running one, and asks whether he plays although it is
//   Alice's move;
// - his Games list shows the invitation beside the running game at once;
// - while it is unanswered, his new-game list's Alice opens the invitation,
//   which asks again;
// - Alice's first move waits under the question and is shown once he plays;
// - the service goes away: his new-game screen says so, and his table when he
//   makes his move there; it keeps the move, and says nothing more once the
//   service is back, when the move reaches Alice's table.
// Neither side logs a move applied twice or a turn it cannot explain.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "WindowOnlineSteps.h"

#include "online/FirstSeatBegins.h"
#include "online/OnlineDriverProcess.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "players/DWKGKCachedPlayer.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHResumeGameTableViewController.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHGameServiceStatusLine.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

namespace {

const char* const kInviterRole = "window-online-inviter";
const char* const kJoinerRole = "window-online-joiner";
// What neither side may log in this play: a move applied twice, a turn it
// cannot explain.
const char* const kTroubles[] = {"wrong move number", "applyGameMove:<", "but this device's seat is"};

std::string linesOf(const platform::LogCapture& log) {
    std::string out;
    for (const auto& line : log.lines()) out += "  " + line + "\n";
    return out;
}

size_t movesOf(const VNHGameState& game, bool mine) {
    return size_t(std::count_if(game.playLog().begin(), game.playLog().end(), [mine](const VNHGameMove& m) {
        return m.gamePlayer() && m.gamePlayer()->isMe() == mine;
    }));
}

// Alice's side: the app as the process starts it (the service of
// $VNH_GAME_SERVICE, the name $VNH_PLAYER_NAME) on the home the test seeded
// ($VNH_TEST_APP_HOME). She invites the player named $VNH_TEST_FRIEND from the
// matchmaker with a deal that lets her begin, makes her first move once a
// line "move" comes on standard input, and waits for his. Lines on standard
// output:
//   signed-in <player id>
//   invited <match uuid>     the invitation's game is on her table
//   played <seed and moves>  his first move is on her table (dealAndMovesOf)
//   failed <why>
class InviterAppOfAlice : public screentest::OnlineChildApp {
public:
    int run() override {
        SetUp();
        const char* seeded = std::getenv("VNH_TEST_APP_HOME");
        const char* friendName = std::getenv("VNH_TEST_FRIEND");
        if (!seeded || !friendName) return fail("no home or friend");
        setenv("VNH_HOME", seeded, 1);
        auto menu = launchAndSayWhoSignedIn();
        if (!menu) return fail("not signed in");

        auto newGame = openNewGame(*menu);
        auto matchmaker = newGame ? openMatchmaker(*newGame) : nullptr;
        if (!matchmaker) return fail("no matchmaker");
        if (!waitFor([&] { return aliases(matchmaker->invitablePlayers()) == std::vector<std::string>{friendName}; }))
            return fail("the friend is not invitable");
        auto row = cellInView(*matchmaker->tableView(),
                              IndexPath{platform::gamekit::TurnBasedMatchmakerViewController::kInviteSection, 0});
        if (!row) return fail("no row for the friend");
        onlinetest::seedSoThatTheFirstSeatBegins();
        click(middleOf(row));
        auto screen = tableShownBy(*menu);
        if (!screen) return fail("the invitation opened no game");
        auto game = gameOf(*screen);
        if (game->currentPlayer() != game->myGamePlayer()) return fail("her deal does not let her begin");
        say("invited " + game->UUID());
        savePicture("OnlineEndToEnd-alice-invited.png");

        if (!waitFor([&] { return lineCame("move"); }, 300)) return fail("no word to move");
        if (!waitFor([&] { return myTurnOn(*screen); })) return fail("her turn is not on the table: " + describe(*screen));
        playOneMove(*screen, false);
        if (::testing::Test::HasFailure()) return fail("her move failed");
        if (!waitFor([&] { return movesOf(*gameOf(*screen), false) > 0 && !screen->isInOpponentMoveAnimation(); }, 300))
            return fail("his move did not come: " + describe(*screen));
        settle();
        savePicture("OnlineEndToEnd-alice-sees-his-move.png");
        say("played " + dealAndMovesOf(*gameOf(*screen)));
        return 0;
    }
};

testsupport::ChildRole inviterAppOfAliceRole(kInviterRole, screentest::OnlineChildApp::runAndLeave<InviterAppOfAlice>);

// Alice's side of the auto-match: the app on a home of its own, signed in to
// $VNH_GAME_SERVICE as $VNH_PLAYER_NAME; she asks for an auto-match from the
// new-game list, takes the open seat, makes her first move once her turn
// comes and waits until it has reached the service. Lines on standard output:
//   signed-in <player id>
//   joined <match uuid>
//   played <seed and moves>   (dealAndMovesOf)
//   failed <why>
class JoinerAppOfAlice : public screentest::OnlineChildApp {
public:
    int run() override {
        SetUp();
        auto menu = launchAndSayWhoSignedIn();
        if (!menu) return fail("not signed in");
        auto newGame = openNewGame(*menu);
        auto autoMatch = newGame ? cellInView(*newGame->tableView(), IndexPath{1, 0}) : nullptr;
        if (!autoMatch) return fail("no auto-match row");
        click(middleOf(autoMatch));
        auto screen = tableShownBy(*menu);
        if (!screen) return fail("the auto-match opened no game");
        auto game = gameOf(*screen);
        say("joined " + game->UUID());
        if (!waitFor([&] { return myTurnOn(*screen); }, 120)) return fail("her turn did not come: " + describe(*screen));
        playOneMove(*screen, false);
        if (::testing::Test::HasFailure()) return fail("her move failed: " + describe(*screen));
        if (!waitFor([&] { return game->match() && !game->match()->isLocalPlayerCurrentParticipant(); }))
            return fail("her move did not reach the service");
        settle();
        savePicture("OnlineEndToEnd-alice-joined-and-played.png");
        say("played " + dealAndMovesOf(*game));
        return 0;
    }
};

testsupport::ChildRole joinerAppOfAliceRole(kJoinerRole, screentest::OnlineChildApp::runAndLeave<JoinerAppOfAlice>);

struct Run {
    gamekittest::StorageKind storage;
    const char* language;  // Bob's
};

class OnlineEndToEndInWindows : public screentest::OnlineWindowTest, public ::testing::WithParamInterface<Run> {
protected:
    void SetUp() override {
        OnlineWindowTest::SetUp();
        resetSharedServices();
        // Player photos go to this test's home, not to an earlier test's.
        DWKGKCachedPlayer::resetPathsForTesting();
        platform::Bundle::main().setPreferredLocalizations({GetParam().language});
    }
    void TearDown() override {
        if (app.window) closeApp();
        alice.reset();
        shutDownSession();
        resetSharedServices();
        platform::Bundle::main().setPreferredLocalizations({});
        OnlineWindowTest::TearDown();
    }
    onlinetest::DriverProcess* peer() override { return alice.get(); }
    // The service's store for this run (skips without PostgreSQL), and an X server.
    std::string serviceLocation() {
        if (GetParam().storage == gamekittest::StorageKind::PostgreSQL) {
            auto& postgres = gamekittest::PostgresServer::shared();
            if (!postgres.available()) {
                skipped = postgres.unavailableReason();
                return "";
            }
            return postgres.newDatabase();
        }
        return serviceDir.path() + "/service.sqlite";
    }
    std::string picture(const std::string& name) const {
        return "OnlineEndToEnd-bob-" + name + "-" + GetParam().language + ".png";
    }

    // A game running between Alice and Bob, two moves in, in the stores of
    // Alice's home and of this process's, and the two friends at the service.
    void seedARunningGameBetweenFriends(const std::string& url) {
        const std::vector<std::string> common = {"--service", url, "--auto-match", "--until-moves", "2"};
        auto opener = common, joiner = common;
        opener.insert(opener.end(), {"--name", "alice", "--opener-begins"});
        joiner.insert(joiner.end(), {"--name", "bob"});
        onlinetest::DriverProcess first(aliceHome.path(), "en_US.UTF-8", opener);
        const auto match = first.lineStartingWith("match ");
        ASSERT_TRUE(match) << first.errorLog();
        ASSERT_TRUE(first.lineStartingWith("their-turn 1")) << first.errorLog();
        onlinetest::DriverProcess second(home->path(), "en_US.UTF-8", joiner);
        ASSERT_EQ(second.lineStartingWith("match "), match) << second.errorLog();
        ASSERT_EQ(first.finish(), 0) << first.errorLog();
        ASSERT_EQ(second.finish(), 0) << second.errorLog();
        runningMatch = *match;
        // The apps sign in with the secrets the drivers made.
        for (const std::string& folder : {aliceHome.path(), home->path()})
            std::filesystem::copy_file(folder + "/player.secret", folder + "/game-service-secret");
        ASSERT_TRUE(gamekittest::makeFriends(url, {"alice", aliceHome.path() + "/player.secret"},
                                             {"bob", home->path() + "/player.secret"}));
    }

    // Neither side logged a move applied twice or a turn it cannot explain.
    void expectNothingAmissLogged(const platform::LogCapture& bobsLog) {
        for (const char* trouble : kTroubles) {
            EXPECT_FALSE(bobsLog.contains(trouble)) << "Bob logged: " << trouble;
            EXPECT_EQ(alice->log().find(trouble), std::string::npos) << "Alice logged: " << trouble << "\n" << alice->log();
        }
    }
    // Alice's app in the role, on the service, in English.
    void startAlicesApp(const char* role, const std::string& url, std::vector<std::string> environment = {}) {
        environment.insert(environment.end(), {std::string("VNH_TEST_CHILD_ROLE=") + role, "VNH_GAME_SERVICE=" + url,
                                               "VNH_PLAYER_NAME=alice"});
        alice = std::make_unique<onlinetest::DriverProcess>(aliceHome.path(), "en_US.UTF-8", std::vector<std::string>{},
                                                            screentest::OnlineChildApp::program(), environment);
    }
    void launchBob(const std::string& url) {
        auto c = platform::gamekit::GameKitSession::configurationFromEnvironment();
        c.service = url;
        c.playerName = "bob";
        launchWith(c);
    }

    // The rows of the Games list's online section, by match.
    std::vector<std::string> onlineRowsOf(VNHResumeGameTableViewController& list) {
        std::vector<std::string> rows;
        for (long row = 0; auto game = list.persistentGameObjectAtIndexPath(IndexPath{0, row}); ++row)
            rows.push_back(game->uniqueIdentifier());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::shared_ptr<VNHGameServiceStatusLine> statusLineOn(VNHGameViewController& screen) {
        for (const auto& v : screen.view()->subviews())
            if (auto line = std::dynamic_pointer_cast<VNHGameServiceStatusLine>(v)) return line;
        return nullptr;
    }
    bool statusShownOn(VNHGameViewController& screen) {
        auto line = statusLineOn(screen);
        return line && !line->isHidden() && line->window();
    }

    // A shown view drawn after the overlay over its words (the list's section
    // headers once covered them), or none; the overlay itself when it has none.
    static ViewRef viewDrawnOverTheWordsOf(const ViewRef& overlay) {
        Rect words;
        for (const auto& v : overlay->subviews())
            if (std::dynamic_pointer_cast<Label>(v)) words = v->convertRect(v->bounds(), nullptr);
        if (words.isEmpty()) return overlay;
        for (ViewRef v = overlay, parent; (parent = v->superview()); v = parent) {
            const auto& siblings = parent->subviews();
            auto it = std::find(siblings.begin(), siblings.end(), v);
            for (++it; it != siblings.end(); ++it)
                if (!(*it)->isHidden() && (*it)->alpha() > 0 &&
                    (*it)->convertRect((*it)->bounds(), nullptr).intersects(words))
                    return *it;
        }
        return nullptr;
    }

    testsupport::TempDir serviceDir, aliceHome;
    std::unique_ptr<onlinetest::DriverProcess> alice;
    std::string runningMatch, skipped;
};

TEST_P(OnlineEndToEndInWindows, AnInvitationFromAFriendWithARunningGameArrivesAsItself) {
    const std::string location = serviceLocation();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_FALSE(location.empty());
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    // It starts again at the same address later: a port no connection is handed meanwhile.
    const int port = testsupport::freeLoopbackPort();
    ASSERT_GT(port, 0) << "no free port";
    auto service = std::make_unique<gamekittest::ServiceProcess>(
        location, std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port)});
    const std::string url = service->url();
    ASSERT_FALSE(url.empty());
    ASSERT_NO_FATAL_FAILURE(seedARunningGameBetweenFriends(url));

    platform::LogCapture bobsLog;
    ASSERT_NO_FATAL_FAILURE(launchBob(url));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    startAlicesApp(kInviterRole, url, {"VNH_TEST_FRIEND=bob", "VNH_TEST_APP_HOME=" + aliceHome.path()});
    ASSERT_TRUE(alice->lineStartingWith("signed-in ")) << peerSaid() << alice->errorLog();
    const auto invited = alice->lineStartingWith("invited ");
    ASSERT_TRUE(invited) << peerSaid() << alice->errorLog();

    // The invitation opens its own game in Bob's app and asks, on Alice's move.
    auto screen = tableShownBy(*menu);
    ASSERT_TRUE(screen) << peerSaid();
    ASSERT_TRUE(waitFor([&] { return gameOf(*screen)->UUID() == *invited && invitationQuestionOn(*screen); }))
        << "shown: " << gameOf(*screen)->UUID() << " (the running game is " << runningMatch << "), "
        << describe(*screen);
    EXPECT_NE(gameOf(*screen)->currentPlayer(), gameOf(*screen)->myGamePlayer());
    savePicture(picture("asked-on-her-move"));

    // Unanswered, he leaves it: his Games list has it beside the running game.
    click(middleOf(screen->o_backButton.lock()));
    ASSERT_TRUE(waitFor([&] { return menu->presentedViewController() == nullptr; }));
    settle();
    click(middleOf(menu->gameListButton()));
    std::shared_ptr<VNHResumeGameTableViewController> list;
    ASSERT_TRUE(waitFor(
        [&] { return (list = std::dynamic_pointer_cast<VNHResumeGameTableViewController>(shownContained(*menu))) != nullptr; }));
    settle();
    auto both = std::vector<std::string>{runningMatch, *invited};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(onlineRowsOf(*list), both);
    savePicture(picture("games-list"));
    ASSERT_NO_FATAL_FAILURE(leaveContainer());

    // Alice in his new-game list opens the invitation, not the running game,
    // and it asks again.
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    ASSERT_EQ(firstFriendShownBy(*newGame), "alice");
    click(middleOf(cellInView(*newGame->tableView(), IndexPath{1, 2})));
    screen = tableShownBy(*menu);
    ASSERT_TRUE(screen);
    ASSERT_EQ(gameOf(*screen)->UUID(), *invited);
    ASSERT_TRUE(waitFor([&] { return invitationQuestionOn(*screen) != nullptr; })) << describe(*screen);

    // Her first move comes while he is asked: it waits for his answer.
    auto game = gameOf(*screen);
    ASSERT_TRUE(alice->send("move"));
    ASSERT_TRUE(waitFor([&] { return movesOf(*game, false) == 1; })) << peerSaid() << alice->errorLog();
    for (int i = 0; i < 40; ++i) step(0.05);
    EXPECT_TRUE(invitationQuestionOn(*screen));
    EXPECT_FALSE(screen->isInOpponentMoveAnimation());
    EXPECT_EQ(screen->drawPileView()->remainingLabel()->text(), std::to_string(game->drawPile().size() + 1))
        << "her move was shown under the question";
    savePicture(picture("her-move-waits"));
    ASSERT_TRUE(acceptInvitationIfAsked(*screen));
    ASSERT_TRUE(waitFor([&] { return VNHGameState_didAcceptInvitation(*game) && myTurnOn(*screen); }))
        << describe(*screen);
    EXPECT_EQ(screen->drawPileView()->remainingLabel()->text(), std::to_string(game->drawPile().size()));

    // The service goes away: his new-game screen says so, and so does his
    // table when he moves there; it keeps the move.
    ASSERT_TRUE(service->stop());
    click(middleOf(screen->o_backButton.lock()));
    ASSERT_TRUE(waitFor([&] { return menu->presentedViewController() == nullptr; }));
    newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    const auto newGameLine = [&] {
        std::shared_ptr<VNHGameServiceStatusLine> line;
        for (const auto& v : menu->presentedViewController()->view()->subviews())
            if (auto found = std::dynamic_pointer_cast<VNHGameServiceStatusLine>(v)) line = found;
        return line;
    };
    ASSERT_TRUE(waitFor([&] { return newGameLine() && !newGameLine()->isHidden(); }, 60))
        << "nothing says the service is away";
    settle();
    savePicture(picture("service-away-new-game"));
    ASSERT_NO_FATAL_FAILURE(leaveContainer());
    click(middleOf(menu->gameListButton()));
    ASSERT_TRUE(waitFor(
        [&] { return (list = std::dynamic_pointer_cast<VNHResumeGameTableViewController>(shownContained(*menu))) != nullptr; }));
    settle();
    for (long row = 0; auto stored = list->persistentGameObjectAtIndexPath(IndexPath{0, row}); ++row)
        if (stored->uniqueIdentifier() == *invited) click(middleOf(list->tableView()->cellForRowAtIndexPath(IndexPath{0, row})));
    screen = tableShownBy(*menu);
    ASSERT_TRUE(screen);
    game = gameOf(*screen);
    ASSERT_EQ(game->UUID(), *invited);
    ASSERT_NO_FATAL_FAILURE(playOneMove(*screen, false));
    ASSERT_TRUE(waitFor([&] { return statusShownOn(*screen); }, 60)) << "nothing says the service is away";
    settle();
    EXPECT_EQ(statusLineOn(*screen)->text(), platform::localized("GAME_SERVICE_UNREACHABLE_STATUS"));
    EXPECT_EQ(movesOf(*game, true), 1u);
    savePicture(picture("service-away"));

    // Back, the service takes the move; the line goes, and Alice's table shows it.
    service = std::make_unique<gamekittest::ServiceProcess>(
        location, std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_EQ(service->url(), url);
    ASSERT_TRUE(waitFor([&] { return !statusShownOn(*screen); }, 60)) << "the line stays with the service back";
    ASSERT_TRUE(waitFor([&] { return !alice->linesStartingWith("played ").empty(); }, 120))
        << peerSaid() << alice->errorLog() << "Bob logged:\n" << linesOf(bobsLog);
    EXPECT_EQ(alice->linesStartingWith("played ").front(), dealAndMovesOf(*game));
    settle();
    savePicture(picture("service-back"));
    // The move kept while the service was away went out once.
    const auto lines = bobsLog.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("applying move retroactively") != std::string::npos; }),
              1)
        << linesOf(bobsLog);
    EXPECT_EQ(alice->finish(), 0) << peerSaid() << alice->errorLog();

    expectNothingAmissLogged(bobsLog);
}

// Strangers meet by auto-match: Bob's app opens the match with a deal that
// lets him begin, and Alice's app takes the open seat before his first move,
// which then reaches her app as the first news of the match it has; she
// answers it. While his request is on its way, Bob's screen says so in full.
// Once she has moved, his table names her and shows her picture; neither app
// logs a move applied twice.
TEST_P(OnlineEndToEndInWindows, StrangersMeetByAutoMatch) {
    const std::string location = serviceLocation();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_FALSE(location.empty());
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    gamekittest::ServiceProcess service(location);
    const std::string url = service.url();
    ASSERT_FALSE(url.empty());

    platform::LogCapture bobsLog;
    ASSERT_NO_FATAL_FAILURE(launchBob(url));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    auto autoMatch = cellInView(*newGame->tableView(), IndexPath{1, 0});
    ASSERT_TRUE(autoMatch);
    // The service's answer is held back a moment, so that the screen is seen asking.
    auto session = platform::gamekit::GameKitSession::sharedIfMade();
    session->testHooks().delayCompletions(platform::gamekit::GameKitCall::FindMatch, 2.0);
    onlinetest::seedSoThatTheFirstSeatBegins();
    click(middleOf(autoMatch));
    for (int i = 0; i < 10; ++i) step(0.05);
    ASSERT_TRUE(newGame->activityOverlay());
    if (auto over = viewDrawnOverTheWordsOf(newGame->activityOverlay()))
        ADD_FAILURE() << "the overlay's words are covered by a " << over->className();
    savePicture(picture("looking-for-an-opponent"));
    session->testHooks().delayCompletions(platform::gamekit::GameKitCall::FindMatch, 0);
    auto screen = tableShownBy(*menu);
    ASSERT_TRUE(screen);
    auto game = gameOf(*screen);
    EXPECT_EQ(game->gameType(), GameTypeOnlineRandom);
    ASSERT_TRUE(waitFor([&] { return myTurnOn(*screen); })) << describe(*screen);

    startAlicesApp(kJoinerRole, url);
    ASSERT_TRUE(waitFor([&] { return !alice->linesStartingWith("joined ").empty(); }, 120))
        << peerSaid() << alice->errorLog();
    EXPECT_EQ(alice->linesStartingWith("joined ").front(), game->UUID());
    ASSERT_NO_FATAL_FAILURE(playOneMove(*screen, false));
    ASSERT_TRUE(waitFor([&] { return !alice->linesStartingWith("played ").empty(); }, 120))
        << peerSaid() << alice->errorLog();
    // His table shows her move, her name and her picture.
    const auto unknown = Image::named("AvatarUnknown_128.png");
    ASSERT_TRUE(waitFor([&] {
        return movesOf(*game, false) == 1 && movesOf(*game, true) == 1 && !screen->isInOpponentMoveAnimation() &&
               screen->o_opponentNameLabel.lock()->text() == "alice" &&
               screen->o_opponentPhotoImageView->image() != unknown;
    })) << describe(*screen) << ", named " << screen->o_opponentNameLabel.lock()->text();
    EXPECT_EQ(alice->linesStartingWith("played ").front(), dealAndMovesOf(*game));
    settle();
    savePicture(picture("auto-match-names-her"));
    EXPECT_EQ(alice->finish(), 0) << peerSaid() << alice->errorLog();
    expectNothingAmissLogged(bobsLog);
}

INSTANTIATE_TEST_SUITE_P(StoragesAndLanguages, OnlineEndToEndInWindows,
                         ::testing::Values(Run{gamekittest::StorageKind::SQLite, "de"},
                                           Run{gamekittest::StorageKind::PostgreSQL, "en"}),
                         [](const auto& info) {
                             return std::string(gamekittest::storageName(info.param.storage)) + "_" + info.param.language;
                         });

}  // namespace
