// Online games in the app's real window against a second process: the app
// is played in this process with the mouse, from the menu on, on an X server
// of the test's own; the other player is the online test driver (a computer
// behaviour choosing the moves) in a process of its own; both use one
// embedded service file. Pictures of each moment are kept with the test's
// artifacts.
//
// Bob invites Alice and, when his deal lets him begin, makes the first move;
// Alice's app starts, finds the game on the menu and opens it; and the seams
// of the table and its sheet are looked at as a player meets them:
// - the rematch Bob asked for and Alice accepts: her result sheet leaves the
//   new deal by itself;
// - Bob's move that ends the round, with Alice's information sheet open: the
//   sheet goes before the move is shown, and the result comes on its own;
// - declining the next rematch with another game waiting: the next table is
//   built once the sheet has gone;
// - Bob leaving while Alice lays a card with her information open: the board
//   stays as it is, the sheet says that he left, no button sound plays.
//
// The other way round, Alice (the driver) invites Bob (the app), and Bob's app
// looks at its games (a pull on the game list) before her first turn has
// reached the service: it deals a game of its own for the match, and the
// table opened from the list shows that deal. When her deal arrives, the open
// table takes it over, and the app's own deal is kept in its Library.
//
// Two people who are not yet friends: Alice's app here, Bob's app in a process
// of its own (this executable in a child role) on the same X server. Alice
// asks Bob by his name in the game service's friends screen (reached from the
// new-game screen's Invite); Bob accepts in his; each new-game list then names
// the other, Alice invites Bob from hers, the invitation opens the game in
// Bob's app, and each plays a turn.
//
// Alone, Alice leaves an auto-match nobody has joined from the new-game
// screen's matchmaker, on her turn or while the stranger's seat is to move
// (which the row says): it goes from the service, from the matchmaker's list
// and, at once, from her stored games, the Games list, the next table and
// Continue.
//
// Answers reach a player wherever he is, over a `game-service` process, with
// Alice's app in English and in German: Bob's app declines her friend request
// while she is in the menu, Carol accepts hers while her app is closed, and
// the friends screen tells each answer once when she opens it; Bob (the
// driver) answers the rematch question with no while her result sheet asks
// it, and the sheet says at once that he left, as the Games list does, also
// after a restart.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <tuple>

#include "WindowOnlineSteps.h"

#include "model/VNHGameFlowController.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "online/DWKGameKitAdditions.h"
#include "online/FirstSeatBegins.h"
#include "online/OnlineDriverProcess.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameState+DroppedCopy.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/AccountStore.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/ServiceScreenHeader.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "platform/gamekit/service/GameServiceServer.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameServiceDefinition.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameResult.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayerIDs.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHResumeGameTableViewCell.h"
#include "screens/VNHResumeGameTableViewController.h"
#include "screens/VNHShortDialogView.h"
#include "table/VNHCardView.h"
#include "table/VNHGameViewController.h"
#include "table/VNHNextTableView.h"
#include "table/VNHTableSounds.h"
#include "support/TestSupport.h"

using namespace platform::ui;

namespace {

class WindowOnlineTest : public screentest::OnlineWindowTest {
protected:
    void SetUp() override {
        OnlineWindowTest::SetUp();
        resetSharedServices();
        VNHTableEffectObserver() = [this](const std::string& name) { sounds.push_back(name); };
    }
    void TearDown() override {
        VNHTableEffectObserver() = nullptr;
        if (app.window) closeApp();
        bob.reset();
        shutDownSession();
        resetSharedServices();
        OnlineWindowTest::TearDown();
    }
    onlinetest::DriverProcess* peer() override { return bob.get(); }

    // A session to the test's service file, signed in as `name`; over the
    // `game-service` process at `url` when one is given, with the secret of
    // the app's home, as the app signs in.
    platform::gamekit::GameKitSession::Configuration sessionAs(const std::string& name,
                                                               const std::string& url = "") const {
        platform::gamekit::GameKitSession::Configuration c;
        if (!url.empty()) c = platform::gamekit::GameKitSession::configurationFromEnvironment();
        c.service = url.empty() ? serviceFile() : url;
        c.playerName = name;
        return c;
    }
    // The app started as the process starts it, signed in with `c`, again
    // as after a restart: the first app's services and session go, and the
    // settings are read back from disk.
    void restartWith(const platform::gamekit::GameKitSession::Configuration& c) {
        if (app.window) closeApp();
        shutDownSession();
        resetSharedServices();
        ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
        platform::UserDefaults::standard().resetForTesting();
        launchWith(c);
    }
    std::string serviceFile() const { return service_.path() + "/service.sqlite"; }
    // The question a give-up asks first (in the matchmaker's list as in the
    // game list), answered with a click: give up, or cancel. Null when no
    // question came; else the alert that asked.
    std::shared_ptr<AlertView> answerTheQuitQuestion(bool givesUp) {
        std::shared_ptr<AlertView> asked;
        if (!waitFor([&] { return (asked = AlertView::topAlertView()) != nullptr; }, 30)) return nullptr;
        settle();
        click(middleOf(asked->buttonViewAtIndex(givesUp ? 1 : 0)));
        if (!waitFor([&] { return AlertView::topAlertView() != asked; }, 10)) return nullptr;
        settle();
        return asked;
    }
    // The app started as the process starts it, on a session of `name`'s.
    void launchSignedInAs(const std::string& name) { OnlineWindowTest::launchSignedInAs(serviceFile(), name); }

    // Bob invites Alice and his first turn reaches the service (a move, when
    // his deal lets him begin); then the app starts as the process does, signs
    // in as Alice to the service file and finds the game in the menu's
    // next-table view, which opens it (Alice accepts it when it asks).
    // Alice's account is made first, by a sign-in of its own.
    // Over the `game-service` process at `url` when one is given. Alice's app
    // starts once Bob has said `ready` (his first turn is in, by default); it
    // opens the game from the Games list instead, or leaves it unopened at
    // her menu (the answer is then null), as `opens` says. With
    // `onceAliceIsAtTheMenu`, her app starts first and is at rest at its menu
    // (its music playing) when that runs and Bob invites her; the invitation
    // then opens the table.
    enum class AliceOpens { FromTheNextTable, FromTheGamesList, Nothing };
    std::shared_ptr<VNHGameViewController> bobInvitesThenAliceOpens(
        std::vector<std::string> bobOptions, const std::string& url = "", const std::string& ready = "their-turn ",
        AliceOpens opens = AliceOpens::FromTheNextTable, const std::function<void()>& onceAliceIsAtTheMenu = nullptr) {
        std::string why;
        if (!server.start(&why)) {
            skipped = "no X server for the window test: " + why;
            return nullptr;
        }
        const auto c = sessionAs("alice", url);
        std::string alice;
        {
            auto first = platform::gamekit::GameKitSession::make(c);
            bool in = false;
            first->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error>) { in = true; });
            EXPECT_TRUE(loop().runUntil([&] { return in; }, 60));
            alice = first->localPlayer()->playerID();
            first->shutdown();
        }
        // Invitations go to friends.
        const std::string bobsSecret = url.empty() ? "" : driverHome_.path() + "/player.secret";
        if (!gamekittest::makeFriends(c.service, {"alice", c.secretFile}, {"bob", bobsSecret})) {
            ADD_FAILURE() << "Alice and Bob could not be made friends";
            return nullptr;
        }
        // What Alice's app logs until its table shows, said when a step fails.
        platform::LogCapture appLog;
        const auto logged = [&appLog] {
            std::string out;
            for (const auto& line : appLog.lines()) out += "  " + line + "\n";
            return out;
        };
        std::shared_ptr<VNHMainViewController> menu;
        const auto aliceStarts = [&] {
            launchWith(c);
            if (::testing::Test::HasFatalFailure()) return false;
            menu = menuOnceSignedIn();
            if (!menu) ADD_FAILURE() << "Alice's app did not sign in";
            return menu != nullptr;
        };
        if (onceAliceIsAtTheMenu) {
            if (!aliceStarts()) return nullptr;
            settle();
            onceAliceIsAtTheMenu();
        }

        std::vector<std::string> arguments = {"--service", c.service, "--name", "bob", "--invite", alice};
        arguments.insert(arguments.end(), bobOptions.begin(), bobOptions.end());
        bob = std::make_unique<onlinetest::DriverProcess>(driverHome_.path(), "en_US.UTF-8", arguments);
        // The deal decides who begins: the service has it Alice's turn once
        // Bob's first move, or his deal letting her begin, is in.
        const auto readyLine = bob->lineStartingWith(ready);
        if (!readyLine) {
            ADD_FAILURE() << "Bob did not say \"" << ready << "\"\n" << bob->errorLog();
            return nullptr;
        }
        if (onceAliceIsAtTheMenu) {
            // Told of the invitation, her app opens the game against its
            // sender (the new-game screen finds it).
            auto screen = tableShownBy(*menu);
            if (!screen) ADD_FAILURE() << "the invitation opened no table; Alice's app logged:\n" << logged();
            return screen;
        }
        if (!aliceStarts()) return nullptr;
        if (!waitFor([&] { return menu->nextTableView()->player() != nullptr; })) {
            std::string stored = "none";
            if (ready == "match ")
                if (auto g = VNHGameManager::gameManager()->persistentGameForUUID(*readyLine, 0))
                    stored = std::string("myTurn ") + (g->myTurn() ? "yes" : "no") + ", cards " + std::to_string(g->remainingCards()) + ", type " + std::to_string(g->gameType());
            ADD_FAILURE() << "the menu's next table never showed the game (stored: " << stored << "); Alice's app logged:\n"
                          << logged() << "Bob's driver:\n" << bob->errorLog();
            return nullptr;
        }
        settle();
        if (opens == AliceOpens::Nothing) return nullptr;
        if (opens == AliceOpens::FromTheGamesList) {
            auto list = gamesList(*menu);
            auto row = list ? cellInView(*list->tableView(), IndexPath{0, 0}) : nullptr;
            if (!row) {
                ADD_FAILURE() << "the Games list has no row of the game";
                return nullptr;
            }
            click(middleOf(row));
        } else {
            click(middleOf(menu->nextTableView()));
        }
        // A game by invitation asks first (playOneMove accepts it); one the
        // service matched starts at once.
        auto screen = tableShownBy(*menu);
        if (!screen) ADD_FAILURE() << "no table came from the click on the game; Alice's app logged:\n" << logged();
        return screen;
    }

    static constexpr long kGames = platform::gamekit::TurnBasedMatchmakerViewController::kMatchesSection;
    // New Game, then Invite: the matchmaker and the row of the only game it
    // lists (null from where one did not come).
    struct MatchmakerRow {
        std::shared_ptr<VNHNewGameTableViewController> newGame;
        std::shared_ptr<platform::gamekit::TurnBasedMatchmakerViewController> matchmaker;
        std::shared_ptr<TableViewCell> row;
    };
    MatchmakerRow onlyGameRowFrom(VNHMainViewController& menu) {
        MatchmakerRow shown;
        shown.newGame = openNewGame(menu);
        shown.matchmaker = shown.newGame ? openMatchmaker(*shown.newGame) : nullptr;
        shown.row = shown.matchmaker ? onlyGameRow(*shown.matchmaker) : nullptr;
        return shown;
    }
    // The matchmaker's row of the only game it lists, brought into view (null
    // when it lists none or more).
    std::shared_ptr<TableViewCell> onlyGameRow(platform::gamekit::TurnBasedMatchmakerViewController& matchmaker) {
        if (matchmaker.tableView()->numberOfRowsInSection(kGames) != 1) return nullptr;
        return cellInView(*matchmaker.tableView(), IndexPath{kGames, 0});
    }

    // The Games list, opened from the menu's button.
    std::shared_ptr<VNHResumeGameTableViewController> gamesList(VNHMainViewController& menu) {
        click(middleOf(menu.gameListButton()));
        std::shared_ptr<VNHResumeGameTableViewController> list;
        waitFor([&] {
            return (list = std::dynamic_pointer_cast<VNHResumeGameTableViewController>(shownContained(menu))) != nullptr;
        });
        settle();
        return list;
    }

    // Alice's moves until the round ends on the last card of the draw pile,
    // taken by Bob (`bobLast`) or by Alice: she draws from a discard pile
    // whenever the count would hand the last card to the other one. While no
    // discard pile offers her a card she discards one herself, so that one is
    // there when the count has to be turned (without it, at three cards left
    // she would have to hand the last card to the wrong player).
    void playUntilTheLastCardGoesTo(VNHGameViewController& screen, bool bobLast) {
        auto game = gameOf(screen);
        for (;;) {
            // Alice never draws at one card left when Bob is to take it (she
            // stops below), so a pile emptied meanwhile was emptied by him: his
            // answer to her last move may come before this look.
            if (bobLast && (game->drawPile().empty() ||
                            (game->drawPile().size() == 1 && game->currentPlayer() != game->myGamePlayer())))
                return;
            ASSERT_FALSE(game->drawPile().empty()) << "Bob took the last card";
            if (game->currentPlayer() != game->myGamePlayer()) {
                ASSERT_TRUE(waitFor([&] { return game->currentPlayer() == game->myGamePlayer() || game->drawPile().empty(); }))
                    << bob->errorLog();
                continue;
            }
            const size_t n = game->drawPile().size();
            ASSERT_FALSE(bobLast && n == 1) << "the count leaves the last card to Alice";
            ASSERT_NO_FATAL_FAILURE(playOneMove(screen, n > 1 && n % 2 == (bobLast ? 1u : 0u),
                                                !drawableDiscard(screen)));
            if (!bobLast && game->drawPile().empty()) return;
        }
    }
    void playToTheEnd(VNHGameViewController& screen) {
        auto game = gameOf(screen);
        while (!game->drawPile().empty()) {
            if (!waitFor([&] { return myTurnOn(screen) || game->drawPile().empty(); })) FAIL() << "the game stopped";
            if (game->drawPile().empty()) break;
            ASSERT_NO_FATAL_FAILURE(playOneMove(screen, false));
        }
    }
    size_t sheetsOn(VNHGameViewController& screen) const {
        size_t n = 0;
        std::function<void(const View&)> count = [&](const View& v) {
            for (const auto& sub : v.subviews()) {
                if (std::dynamic_pointer_cast<VNHGameEndAndInformationView>(sub)) ++n;
                count(*sub);
            }
        };
        count(*screen.view());
        return n;
    }
    std::shared_ptr<VNHGameEndAndInformationView> openInformation(VNHGameViewController& screen) {
        click(middleOf(screen.o_infoButton.lock()));
        std::shared_ptr<VNHGameEndAndInformationView> sheet;
        waitFor([&] { return (sheet = VNHCurrentEndOfGameSheet()) && sheet->window() && sheet->alpha() == 1.0; }, 60);
        return sheet;
    }

    std::string skipped;
    std::unique_ptr<onlinetest::DriverProcess> bob;
    std::vector<std::string> sounds;
    testsupport::TempDir driverHome_;

private:
    testsupport::TempDir service_;
};

TEST_F(WindowOnlineTest, WindowOnlineTheRematchTheLastMoveAndTheNextTableMeetTheSheetRightly) {
    // Bob's move that may end a game waits for the test's word.
    auto screen = bobInvitesThenAliceOpens({"--rematches", "1", "--hold-last-draw"});
    if (!screen && !skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(screen) << (bob ? bob->errorLog() : "");
    auto game = gameOf(*screen);
    ASSERT_TRUE(game);
    ASSERT_NE(game->gameType(), 0);

    // Alice takes the last card; Bob, whose turn it then is, asks for a
    // rematch; Alice's yes starts it, and her result sheet leaves the new
    // deal by itself.
    ASSERT_NO_FATAL_FAILURE(playUntilTheLastCardGoesTo(*screen, false));
    std::shared_ptr<VNHGameEndAndInformationView> result;
    ASSERT_TRUE(waitFor([&] { return (result = VNHCurrentEndOfGameSheet()) && result->window(); }));
    ASSERT_TRUE(waitFor([&] {
        return game->opponentGamePlayer()->wantsRematch() && game->match() && game->match()->isLocalPlayerCurrentParticipant();
    })) << bob->errorLog();
    settle();
    ASSERT_EQ(result->footerForm(), VNHGameEndFooterForm::RematchQuestion);
    savePicture("WindowOnline-result.png");
    click(middleOf(result->o_confirmRematchButton));
    ASSERT_TRUE(waitFor([&] { return game->rematchID() == 1 && !game->drawPile().empty(); }, 60)) << bob->errorLog();
    ASSERT_TRUE(waitFor([&] { return result->window() == nullptr; }, 60)) << "the result stays over the new deal";
    EXPECT_EQ(VNHCurrentEndOfGameSheet(), nullptr);
    EXPECT_EQ(sheetsOn(*screen), 0u);
    EXPECT_EQ(gameOf(*screen), game);
    ASSERT_TRUE(waitFor([&] { return screen->handcardViews().size() == 8; }, 60));
    settle();
    savePicture("WindowOnline-rematch.png");

    // A game against a persona waits meanwhile.
    auto waiting = VNHGameManager::gameManager()->persistentGameStateForNewAIGameAgainst(
        VNHPlayerManager::playerManager()->playerForPlayerID("AI:1"));
    ASSERT_TRUE(waiting);
    VNHGameManager::gameManager()->saveChanges();

    // Bob's move ends the rematch while Alice looks at her information: the
    // sheet goes before the move is shown, and the result comes on its own.
    // He makes it once her information is up.
    ASSERT_NO_FATAL_FAILURE(playUntilTheLastCardGoesTo(*screen, true));
    auto information = openInformation(*screen);
    ASSERT_TRUE(information);
    ASSERT_FALSE(game->drawPile().empty()) << "Bob's last move came before the information was up";
    ASSERT_TRUE(bob->send("move"));
    ASSERT_TRUE(waitFor([&] { return game->drawPile().empty(); })) << bob->errorLog();
    EXPECT_EQ(bob->linesStartingWith("holding last").size(), 1u) << "Bob held " << peerSaid();
    EXPECT_EQ(screen->currentGameEndAndInformationView(), nullptr);
    EXPECT_TRUE(screen->isInOpponentMoveAnimation());
    for (int i = 0; i < 8; ++i) step(0.05);
    EXPECT_EQ(information->window(), nullptr) << "the information still hides Bob's last move";
    EXPECT_TRUE(screen->isInOpponentMoveAnimation());
    EXPECT_EQ(VNHCurrentEndOfGameSheet(), nullptr) << "the result comes over Bob's last move";
    EXPECT_EQ(sheetsOn(*screen), 0u);
    savePicture("WindowOnline-last-move.png");
    ASSERT_TRUE(waitFor([&] { return (result = VNHCurrentEndOfGameSheet()) && result != information && result->window(); }));
    // Bob is done with the series, and the result has been seen.
    ASSERT_TRUE(waitFor([&] {
        const auto& said = bob->lines();
        return result->animationState() >= VNHGameEndAnimationStateAchievements &&
               std::any_of(said.begin(), said.end(), [](const std::string& l) { return l.rfind("done ", 0) == 0; });
    })) << bob->errorLog();
    settle();
    EXPECT_EQ(VNHCurrentEndOfGameSheet(), result);
    EXPECT_EQ(sheetsOn(*screen), 1u);
    ASSERT_EQ(result->footerForm(), VNHGameEndFooterForm::RematchQuestion);

    // Alice wants no other: the table goes on to the waiting game once the
    // sheet has gone.
    click(middleOf(result->o_declineRematchButton));
    EXPECT_TRUE(result->window()) << "the sheet went at once";
    EXPECT_EQ(gameOf(*screen), game) << "the next table was built under the sheet";
    savePicture("WindowOnline-leaving.png");
    ASSERT_TRUE(waitFor([&] { return result->window() == nullptr; }, 60));
    ASSERT_TRUE(waitFor([&] { return gameOf(*screen) && gameOf(*screen)->UUID() == waiting->UUID(); }, 60));
    settle();
    EXPECT_EQ(sheetsOn(*screen), 0u);
    savePicture("WindowOnline-next-table.png");
    EXPECT_EQ(bob->finish(), 0) << bob->errorLog();
}

TEST_F(WindowOnlineTest, WindowOnlineBobLeavesWhileAliceLaysACardWithHerInformationOpen) {
    auto screen = bobInvitesThenAliceOpens({"--quit-on-request"});
    if (!screen && !skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(screen) << (bob ? bob->errorLog() : "");
    auto game = gameOf(*screen);
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(playOneMove(*screen, false));
    ASSERT_TRUE(waitFor([&] { return myTurnOn(*screen); }));
    ASSERT_NO_FATAL_FAILURE(layACard(*screen));
    const auto card = screen->currentPlayerCardView();
    ASSERT_TRUE(card);
    auto information = openInformation(*screen);
    ASSERT_TRUE(information);
    sounds.clear();

    ASSERT_TRUE(bob->send("quit"));
    ASSERT_TRUE(waitFor([&] { return information->footerForm() == VNHGameEndFooterForm::OpponentLeft; }))
        << bob->errorLog();
    settle();
    EXPECT_EQ(VNHCurrentEndOfGameSheet(), information);
    EXPECT_EQ(sheetsOn(*screen), 1u);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "Generic Button"), 0) << "a button sound nobody asked for";
    EXPECT_EQ(game->rematchState(), 3);
    EXPECT_EQ(screen->currentPlayerCardView(), card) << "the card Alice was laying went back";
    EXPECT_EQ(card->cardState(), kVNHCardViewStatePlayed);
    EXPECT_TRUE(screen->currentProposedMove());
    savePicture("WindowOnline-opponent-left.png");

    // Sharing the result: Alice, online and not yet named by an account, is
    // first asked which one names her; the desktop has none, so the only
    // answer is none. Then the share chooser comes.
    platform::removeItem(platform::AccountStore::accountsFilePath(platform::kAccountTypeIdentifierTwitter));
    click(middleOf(information->o_shareButton));
    std::shared_ptr<ActionSheet> chooser;
    ASSERT_TRUE(waitFor([&] { return (chooser = ActionSheet::topActionSheet()) && chooser->isVisible(); }));
    settle();
    ASSERT_EQ(chooser->numberOfButtons(), 1);
    EXPECT_EQ(chooser->buttonTitleAtIndex(0), platform::localized("OPTIONS_VIEW_OPTION_NO_IDENTITY"));
    EXPECT_FALSE(information->shareSheet()) << "the share chooser waits for the answer";
    savePicture("WindowOnline-identity.png");
    click(middleOf(chooser->buttonViewAtIndex(0)));
    ASSERT_TRUE(waitFor([&] { return information->shareSheet() && information->shareSheet()->window(); }));
    settle();
    EXPECT_TRUE(ActionSheet::visibleActionSheets().empty());
    savePicture("WindowOnline-share.png");
    information->shareSheet()->choose(std::nullopt);
    EXPECT_EQ(bob->finish(), 0) << bob->errorLog();
}

TEST_F(WindowOnlineTest, WindowOnlineTheInvitedPlayersOwnDealGivesWayToTheInvitersGame) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    ASSERT_NO_FATAL_FAILURE(launchSignedInAs("bob"));
    auto menu = app.mainViewController;
    ASSERT_TRUE(waitFor([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }));
    ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    const std::string bobID = VNHGameCenterServices::shared()->localPlayerID();
    ASSERT_FALSE(bobID.empty());

    // Alice invites Bob, her friend; her first turn waits for the test's word.
    ASSERT_TRUE(gamekittest::makeFriends(serviceFile(), {"alice", ""}, {"bob", ""}));
    onlinetest::DriverProcess alice(driverHome_.path(), "en_US.UTF-8",
                                    {"--service", serviceFile(), "--name", "alice", "--invite", bobID, "--hold-deal"});
    const auto match = alice.lineStartingWith("match ");
    ASSERT_TRUE(match) << alice.errorLog();

    // The game list, pulled down: the app deals its own game for the match.
    click(middleOf(menu->gameListButton()));
    std::shared_ptr<VNHResumeGameTableViewController> list;
    ASSERT_TRUE(waitFor([&] {
        auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController());
        if (container && !container->presentedViewController())
            list = std::dynamic_pointer_cast<VNHResumeGameTableViewController>(container->containedViewController());
        return list != nullptr;
    }));
    settle();
    const auto rowOfTheMatch = [&]() -> std::optional<long> {
        for (long row = 0; auto game = list->persistentGameObjectAtIndexPath(IndexPath{0, row}); ++row)
            if (game->uniqueIdentifier() == *match) return row;
        return std::nullopt;
    };
    const Rect table = list->tableView()->superview()->convertRect(list->tableView()->frame(), nullptr);
    drag(Point{table.midX(), table.minY() + 40}, Point{table.midX(), table.minY() + 40 + 160});
    ASSERT_TRUE(waitFor([&] { return rowOfTheMatch().has_value(); })) << "the pull brought no row for the match";
    settle();
    savePicture("WindowOnline-list.png");

    // Opened from its row, the table shows the app's own deal.
    click(middleOf(list->tableView()->cellForRowAtIndexPath(IndexPath{0, *rowOfTheMatch()})));
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_TRUE(waitFor([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
    settle();
    const auto state = screen->gameFlowController()->gameState();
    ASSERT_EQ(state->UUID(), *match);
    const uint32_t ownDeal = state->mersenneSeed();
    savePicture("WindowOnline-own-deal.png");
    // When his own deal lets him begin, the table asks first whether he
    // plays; he does.
    const bool accepted = acceptInvitationIfAsked(*screen) != nullptr;
    if (accepted) {
        ASSERT_TRUE(waitFor([&] { return VNHGameState_didAcceptInvitation(*screen->gameFlowController()->gameState()); }));
        settle();
        savePicture("WindowOnline-own-deal-accepted.png");
    }

    // Alice deals and sends her first turn: the open table becomes her game.
    // The app looks again only once her turn is in, and so meets her deal
    // with her first move already in it when she began: the table then
    // lays her game out before that move and shows the move on the game's
    // start, after asking whether he plays when he has not said so yet.
    ASSERT_TRUE(alice.send("deal"));
    const auto alicesDeal = alice.lineStartingWith("opened ");
    ASSERT_TRUE(alicesDeal) << alice.errorLog();
    ASSERT_NE(std::to_string(ownDeal), *alicesDeal);
    ASSERT_TRUE(alice.lineStartingWith("their-turn ")) << alice.errorLog();
    ASSERT_TRUE(waitFor([&] {
        auto shown = screen->gameFlowController()->gameState();
        return std::to_string(shown->mersenneSeed()) == *alicesDeal;
    })) << "the table kept the app's own deal";
    auto shown = screen->gameFlowController()->gameState();
    const auto handOfHerDealOnTable = [&] {
        std::vector<const VNHCard*> handOnTable;
        for (const auto& view : screen->handcardViews()) handOnTable.push_back(view->card());
        auto hand = shown->myGamePlayer()->handCards();
        std::sort(handOnTable.begin(), handOnTable.end());
        std::sort(hand.begin(), hand.end());
        return handOnTable == hand;
    };
    // At rest, the board shows her game as it stands: her first move, when
    // she began, played in, and the draw pile's count the game's. While the
    // question is up, the board is her game already, her move held back until
    // he answers: her deal's hand, and a pile one card fuller than the game's
    // (what an unanswered question looks like: 44 against 43).
    bool askedForHerDeal = false;
    std::string boardWhileAsked;
    const auto showsTheGame = [&] {
        auto game = screen->gameFlowController()->gameState();
        if (invitationQuestionOn(*screen)) {
            boardWhileAsked = "pile " + screen->drawPileView()->remainingLabel()->text() + " of " +
                              std::to_string(game->drawPile().size()) + ", " +
                              (handOfHerDealOnTable() ? "her deal's hand" : "another hand");
            askedForHerDeal = acceptInvitationIfAsked(*screen) != nullptr;
        }
        return !screen->isInOpponentMoveAnimation() && screen->handcardViews().size() == 8 &&
               screen->drawPileView()->remainingLabel()->text() == std::to_string(game->drawPile().size());
    };
    ASSERT_TRUE(waitFor(showsTheGame)) << "draw pile shows " << screen->drawPileView()->remainingLabel()->text()
                                         << ", the game has " << shown->drawPile().size() << "; " << describe(*screen);
    for (int i = 0; i < 60; ++i) step(0.05);
    EXPECT_TRUE(showsTheGame());
    // His yes to the invitation holds for her deal too: he is not asked again.
    if (accepted) {
        EXPECT_TRUE(VNHGameState_didAcceptInvitation(*shown));
        EXPECT_FALSE(askedForHerDeal);
    }
    // Asked, he was asked about her game, her first move (when she began)
    // not yet shown.
    RecordProperty("boardWhileAsked", askedForHerDeal ? boardWhileAsked : "not asked");
    if (askedForHerDeal) {
        const size_t heldBack = shown->playLog().size();
        ASSERT_LE(heldBack, 1u);
        EXPECT_EQ(boardWhileAsked, "pile " + std::to_string(shown->drawPile().size() + heldBack) + " of " +
                                       std::to_string(shown->drawPile().size()) + ", her deal's hand");
    }
    EXPECT_TRUE(handOfHerDealOnTable()) << "the cards on the table are not the hand of the inviter's deal";
    savePicture("WindowOnline-inviters-deal.png");

    // The app's own deal is on disk, and so is the copy it held when her
    // deal came.
    bool ownKept = false, droppedForHers = false;
    for (const auto& entry : std::filesystem::directory_iterator(VNHGameState_droppedCopiesDirectory())) {
        auto bytes = platform::readFile(entry.path().string());
        auto copy = bytes ? platform::parsePropertyList(*bytes) : std::nullopt;
        const auto* fields = copy ? copy->asDictionary() : nullptr;
        if (!fields || fields->at("matchID").stringValue() != *match) continue;
        const auto& local = *fields->at("local").asDictionary();
        const auto& theirs = *fields->at("match").asDictionary();
        ownKept = ownKept || local.at("seed").integerValue() == int64_t(ownDeal);
        droppedForHers = droppedForHers || std::to_string(theirs.at("seed").integerValue()) == *alicesDeal;
    }
    EXPECT_TRUE(ownKept);
    EXPECT_TRUE(droppedForHers);
}

// --- Bob's app, in a process of its own ---

// Bob's side of the friends test: the app as the process starts it (signed in
// to the service of $VNH_GAME_SERVICE as $VNH_PLAYER_NAME) in a window of the
// parent's X server. In the service's friends screen it accepts the request of
// the player named by $VNH_TEST_FRIEND, waits until its new-game list names
// that player, takes the invitation that comes and plays a turn. Lines on
// standard output:
//   signed-in <player id>
//   accepted               the request is accepted and the new-game list names the friend
//   opened                 the invitation's game is on the table
//   played <seed> <moves>  a turn each is on the table (dealAndMovesOf)
//   failed <why>
class FriendsAppOfBob : public screentest::OnlineChildApp {
public:
    int run() override {
        SetUp();
        const char* friendName = std::getenv("VNH_TEST_FRIEND");
        if (!friendName) return fail("no friend named");
        const std::vector<std::string> friendOnly = {friendName};
        auto menu = launchAndSayWhoSignedIn();
        if (!menu) return fail("not signed in");

        auto newGame = openNewGame(*menu);
        auto matchmaker = newGame ? openMatchmaker(*newGame) : nullptr;
        auto friends = matchmaker ? openFriends(*matchmaker) : nullptr;
        if (!friends) return fail("no friends screen");
        // The request, when it comes: the screen follows the service's events.
        if (!waitFor([&] { return aliases(friends->requests()) == friendOnly && friends->acceptButtonForRequest(0); }, 120))
            return fail("no request");
        settle();
        savePicture("WindowOnline-friends-request.png");
        click(middleOf(friends->acceptButtonForRequest(0)));
        if (!waitFor([&] { return aliases(friends->friends()) == friendOnly && !friends->isBusy(); }))
            return fail("not accepted");
        settle();
        savePicture("WindowOnline-friends-accepted.png");
        click(middleOf(headerButton(*friends)));  // Done
        if (!waitFor([&] { return !matchmaker->presentedViewController() && !matchmaker->isBusy(); }))
            return fail("the friends screen stays");
        settle();
        click(middleOf(headerButton(*matchmaker)));  // Cancel
        // The new-game list names the friend, and so the app knows her.
        if (!waitFor([&] { return !newGame->presentedViewController() && firstFriendShownBy(*newGame) == friendName; }))
            return fail("the new-game list does not name the friend");
        settle();
        say("accepted");

        // Her invitation opens the game, through the menu.
        auto screen = tableShownBy(*menu, 120);
        if (!screen) return fail("the invitation opened no game");
        say("opened");
        playATurnEach(*screen);
        auto game = gameOf(*screen);
        if (game->playLog().size() < 2) return fail("no turn each: " + describe(*screen));
        settle();
        savePicture("WindowOnline-friends-bob-played.png");
        say("played " + dealAndMovesOf(*game));
        return 0;
    }
};

testsupport::ChildRole friendsAppOfBobRole("window-online-friend", screentest::OnlineChildApp::runAndLeave<FriendsAppOfBob>);

TEST_F(WindowOnlineTest, WindowOnlineFriendsMadeByNameInviteAndPlayATurnEach) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    // Bob's app comes up first, in a process of its own.
    bob = std::make_unique<onlinetest::DriverProcess>(
        driverHome_.path(), "en_US.UTF-8", std::vector<std::string>{}, screentest::OnlineChildApp::program(),
        std::vector<std::string>{"VNH_TEST_CHILD_ROLE=window-online-friend", "VNH_GAME_SERVICE=" + serviceFile(),
                                 "VNH_PLAYER_NAME=bob", "VNH_TEST_FRIEND=alice"});
    ASSERT_TRUE(bob->lineStartingWith("signed-in ")) << peerSaid() << bob->errorLog();

    ASSERT_NO_FATAL_FAILURE(launchSignedInAs("alice"));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    EXPECT_EQ(firstFriendShownBy(*newGame), "") << "a friend before anyone asked";
    auto matchmaker = openMatchmaker(*newGame);
    ASSERT_TRUE(matchmaker);
    EXPECT_EQ(matchmaker->statusLabel()->text(), "No friends to invite yet.");
    savePicture("WindowOnline-friends-none.png");
    auto friends = openFriends(*matchmaker);
    ASSERT_TRUE(friends);

    // She asks him by his name, typed into the field, then Ask.
    click(middleOf(friends->nameField()));
    ASSERT_TRUE(host->pushTextInput("bob"));
    step(0.1);
    ASSERT_EQ(friends->nameField()->text(), "bob");
    click(middleOf(friends->tableView()->cellForRowAtIndexPath(IndexPath{0, 0})->accessoryView()));
    ASSERT_TRUE(waitFor([&] { return !friends->isBusy() && friends->nameField()->text().empty(); }))
        << friends->statusLabel()->text();
    EXPECT_EQ(friends->statusLabel()->text(), "Friend request sent to bob.");
    settle();
    savePicture("WindowOnline-friends-asked.png");

    // He accepts in his app: her open screen lists him as her friend.
    const std::vector<std::string> bobOnly = {"bob"};
    ASSERT_TRUE(waitFor([&] { return aliases(friends->friends()) == bobOnly && !friends->isBusy(); }, 120))
        << peerSaid() << bob->errorLog();
    settle();
    savePicture("WindowOnline-friends-befriended.png");
    // Back in the matchmaker he can be invited, and the new-game list names him.
    click(middleOf(headerButton(*friends)));
    ASSERT_TRUE(waitFor([&] {
        return !matchmaker->presentedViewController() && !matchmaker->isBusy() && aliases(matchmaker->invitablePlayers()) == bobOnly;
    }));
    click(middleOf(headerButton(*matchmaker)));
    ASSERT_TRUE(waitFor([&] { return !newGame->presentedViewController() && firstFriendShownBy(*newGame) == "bob"; }));
    settle();
    savePicture("WindowOnline-friends-new-game.png");

    // Once his app knows her too, she invites him from the list; the
    // invitation opens the game in his app, and each plays a turn.
    ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("accepted").empty(); }, 120)) << peerSaid() << bob->errorLog();
    click(middleOf(cellInView(*newGame->tableView(), IndexPath{1, 2})));
    auto screen = tableShownBy(*menu);
    ASSERT_TRUE(screen);
    ASSERT_EQ(gameOf(*screen)->opponentGamePlayer()->playerName(), "bob");
    ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("opened").empty(); }, 120)) << peerSaid() << bob->errorLog();
    ASSERT_NO_FATAL_FAILURE(playATurnEach(*screen));
    settle();
    savePicture("WindowOnline-friends-played.png");
    ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("played ").empty(); }, 120)) << peerSaid() << bob->errorLog();
    // Both tables show the same deal and the same two moves.
    EXPECT_EQ(bob->linesStartingWith("played ").front(), dealAndMovesOf(*gameOf(*screen)));
    EXPECT_EQ(bob->finish(), 0) << peerSaid() << bob->errorLog();
}

// Alice starts an auto-match from the new-game screen and goes back to the
// menu; the deal gives her the first move (the menu's next table names the
// game, with the red dot) or the stranger's seat (the service waits for
// someone to join; the matchmaker's row says so, in her language). Back on the
// new-game screen she leaves the game from the matchmaker's list: the service
// lets her go, the list opened again has no game, and at once, before any
// refresh or restart, the game is gone from her store, the Games list, the
// next table and the count of games waiting for her, and Continue has nothing
// to open.
struct LeftAutoMatch {
    bool herTurn;
    const char* language;
};

class WindowOnlineLeaveTest : public WindowOnlineTest, public ::testing::WithParamInterface<LeftAutoMatch> {
protected:
    void SetUp() override {
        WindowOnlineTest::SetUp();
        platform::Bundle::main().setPreferredLocalizations({GetParam().language});
    }
    void TearDown() override {
        WindowOnlineTest::TearDown();
        platform::Bundle::main().setPreferredLocalizations({});
    }
};

TEST_P(WindowOnlineLeaveTest, WindowOnlineAnAutoMatchNobodyJoinedIsLeftFromTheNewGameMatchmakerAndGoesAtOnce) {
    const auto& param = GetParam();
    const std::string picture = std::string("WindowOnline-leave-auto-match-") + (param.herTurn ? "her-turn-" : "waiting-") +
                                param.language;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    ASSERT_NO_FATAL_FAILURE(launchSignedInAs("alice"));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    onlinetest::seedSoThatTheSeatBegins(param.herTurn ? 0 : 1);
    click(middleOf(cellInView(*newGame->tableView(), IndexPath{1, 0})));
    auto screen = tableShownBy(*menu);
    ASSERT_TRUE(screen);
    const std::string uuid = gameOf(*screen)->UUID();
    const std::string alice = VNHGameCenterServices::shared()->localPlayerID();
    // The match as the service lists it to her now (null: not listed).
    const auto listed = [&] {
        std::optional<std::shared_ptr<platform::gamekit::TurnBasedMatch>> found;
        platform::gamekit::TurnBasedMatch::loadMatches(
            [&](std::vector<std::shared_ptr<platform::gamekit::TurnBasedMatch>> list, std::optional<platform::Error>) {
                platform::dispatchAsyncMain([&, list] {
                    found = nullptr;
                    for (const auto& m : list)
                        if (DWK_matchUUID(*m) == uuid) found = m;
                });
            },
            platform::gamekit::GameKitSession::shared());
        waitFor([&] { return found.has_value(); }, 20);
        return found.value_or(nullptr);
    };
    // Her first turn waits for her, or has gone to the empty seat.
    ASSERT_TRUE(waitFor([&] {
        auto match = listed();
        auto current = match ? match->currentParticipant() : nullptr;
        return current && current->playerID() == (param.herTurn ? alice : std::string());
    })) << describe(*screen);
    click(middleOf(screen->o_backButton.lock()));
    ASSERT_TRUE(waitFor([&] { return menu->presentedViewController() == nullptr; }));
    auto games = VNHGameManager::gameManager();
    ASSERT_TRUE(waitFor([&] {
        auto stored = games->persistentGameForUUID(uuid, 0);
        return stored && stored->myTurn() == param.herTurn;
    }));
    settle();
    if (param.herTurn) {
        ASSERT_TRUE(menu->nextTableView()->player());
        EXPECT_EQ(menu->nextTableView()->player()->playerID(), VNHPlayerIDRandomOnlineOpponent);
        EXPECT_EQ(games->yourTurnGameCount(), 1u);
    }
    EXPECT_TRUE(menu->resumeGameButton()->isEnabled());
    savePicture(picture + "-menu-before.png");

    newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    auto matchmaker = openMatchmaker(*newGame);
    ASSERT_TRUE(matchmaker);
    auto row = onlyGameRow(*matchmaker);
    ASSERT_TRUE(row);
    // Nobody is there to move: the row does not say it is anyone's turn but hers.
    EXPECT_EQ(row->textLabel()->text(), platform::gamekit::gameKitString("GK_WAITING_FOR_PLAYER"));
    EXPECT_EQ(row->detailTextLabel()->text(),
              platform::gamekit::gameKitString(param.herTurn ? "GK_YOUR_TURN" : "GK_WAITING_FOR_OPPONENT"));
    EXPECT_FALSE(row->detailTextLabel()->isTextCutShort());
    EXPECT_FALSE(row->textLabel()->isTextCutShort());
    auto leave = std::dynamic_pointer_cast<Button>(row->accessoryView());
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->titleForState(ControlStates::Normal),
              platform::localized("GAME_STATE_QUIT_DIALOG_NEUTRAL_BUTTONTITLE"));
    EXPECT_FALSE(leave->titleLabel()->isTextCutShort());
    savePicture(picture + "-listed.png");
    click(middleOf(leave));
    // At once, with the click (the service has not even answered, let alone
    // a look at its games come by): the stored game is gone, and with it the
    // count of games waiting for her.
    EXPECT_EQ(games->persistentGameForUUID(uuid, 0), nullptr) << "the stored game is still there";
    EXPECT_EQ(games->yourTurnGameCount(), 0u);
    ASSERT_TRUE(waitFor([&] { return listed() == nullptr; }, 30)) << "the service still lists the game";
    settle();
    EXPECT_EQ(matchmaker->tableView()->numberOfRowsInSection(kGames), 0);

    click(middleOf(headerButton(*matchmaker)));
    ASSERT_TRUE(waitFor([&] { return !newGame->presentedViewController(); }));
    settle();
    matchmaker = openMatchmaker(*newGame);
    ASSERT_TRUE(matchmaker);
    EXPECT_EQ(matchmaker->tableView()->numberOfRowsInSection(kGames), 0) << "the game came back";
    savePicture(picture + "-gone.png");
    click(middleOf(headerButton(*matchmaker)));
    ASSERT_TRUE(waitFor([&] { return !newGame->presentedViewController(); }));
    settle();
    ASSERT_NO_FATAL_FAILURE(leaveContainer());

    // The menu: no next table, and Continue has nothing to open.
    EXPECT_EQ(menu->nextTableView()->player(), nullptr) << "the next table still names the game";
    EXPECT_FALSE(menu->resumeGameButton()->isEnabled()) << "Continue still leads to the game";
    savePicture(picture + "-menu-after.png");
    // The Games list: no row of the game.
    auto list = gamesList(*menu);
    ASSERT_TRUE(list);
    for (long section = 0; section < 3; ++section)
        for (long r = 0; auto stored = list->persistentGameObjectAtIndexPath(IndexPath{section, r}); ++r)
            EXPECT_NE(stored->uniqueIdentifier(), uuid) << "the Games list still has the game in section " << section;
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    savePicture(picture + "-games.png");
    ASSERT_NO_FATAL_FAILURE(leaveContainer());
}

// The service refuses every way out of Alice's game with Bob (the session's
// test hooks stand in for it). She gives the game up from the matchmaker's
// list: it goes from her games at once, and each look at her matches leaves
// it again, until the service has refused that three times; then an alert
// tells her once that the game service does not let her leave her game
// against Bob, and later looks ask no more.
TEST_F(WindowOnlineTest, WindowOnlineAWayOutTheServiceKeepsRefusingIsToldOnce) {
    auto screen = bobInvitesThenAliceOpens({});
    if (!screen && !skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(screen) << (bob ? bob->errorLog() : "");
    ASSERT_NO_FATAL_FAILURE(playOneMove(*screen, false));
    auto menu = app.mainViewController;
    click(middleOf(screen->o_backButton.lock()));
    ASSERT_TRUE(waitFor([&] { return menu->presentedViewController() == nullptr; }));
    settle();
    auto& hooks = platform::gamekit::GameKitSession::shared()->testHooks();
    const auto refusal = platform::gamekit::gameKitError(platform::gamekit::GameServiceErrorInvalidParameter,
                                                         "refused for the test");
    for (auto call : {platform::gamekit::GameKitCall::QuitInTurn, platform::gamekit::GameKitCall::QuitOutOfTurn,
                      platform::gamekit::GameKitCall::EndMatch, platform::gamekit::GameKitCall::DeclineInvite})
        hooks.failNext(call, refusal, 1000);
    platform::LogCapture log;
    const auto refused = [&log] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("the game service refused the") != std::string::npos;
        });
    };
    auto shown = onlyGameRowFrom(*menu);
    ASSERT_TRUE(shown.row);
    auto newGame = shown.newGame;
    auto matchmaker = shown.matchmaker;
    auto row = shown.row;
    click(middleOf(std::dynamic_pointer_cast<Button>(row->accessoryView())));
    ASSERT_TRUE(answerTheQuitQuestion(true)) << "giving the game up did not ask first";
    ASSERT_TRUE(waitFor([&] { return refused() >= 1; }, 30));
    click(middleOf(headerButton(*matchmaker)));
    ASSERT_TRUE(waitFor([&] { return !newGame->presentedViewController(); }));
    // Each look leaves the game again, and waits for the service's answer
    // before the next; the third refusal tells her.
    std::shared_ptr<AlertView> told;
    for (int look = 0; look < 6 && refused() < DWK_maxRefusedLeaves; ++look) {
        const auto before = refused();
        bool looked = false;
        VNHGameCenterManager::gameCenterManager()->refreshTurnBasedMatchesWithCompletionHandler([&](bool) { looked = true; });
        ASSERT_TRUE(waitFor([&] { return looked; }, 30));
        ASSERT_TRUE(waitFor([&] { return refused() > before; }, 30)) << "look " << look << " did not leave the game";
    }
    ASSERT_TRUE(waitFor([&] { return (told = AlertView::topAlertView()) != nullptr; }, 30)) << "the player was not told";
    settle();
    EXPECT_EQ(refused(), DWK_maxRefusedLeaves);
    EXPECT_EQ(told->title(), platform::localized("GAME_SERVICE_LEAVE_REFUSED_TITLE"));
    EXPECT_EQ(told->message(), platform::format(platform::localized("GAME_SERVICE_LEAVE_REFUSED_MESSAGE"), std::string("bob")));
    savePicture("WindowOnline-leave-refused.png");
    ASSERT_TRUE(AlertView::answerTopAlertWithButtonIndex(0));
    settle();
    // Two looks more: the second's answer comes after whatever the first asked.
    for (int look = 0; look < 2; ++look) {
        bool looked = false;
        VNHGameCenterManager::gameCenterManager()->refreshTurnBasedMatchesWithCompletionHandler([&](bool) { looked = true; });
        ASSERT_TRUE(waitFor([&] { return looked; }, 30));
    }
    settle();
    EXPECT_EQ(refused(), DWK_maxRefusedLeaves) << "asked again after the player was told";
    EXPECT_EQ(AlertView::topAlertView(), nullptr) << "told twice";
    for (auto call : {platform::gamekit::GameKitCall::QuitInTurn, platform::gamekit::GameKitCall::QuitOutOfTurn,
                      platform::gamekit::GameKitCall::EndMatch, platform::gamekit::GameKitCall::DeclineInvite})
        hooks.failNext(call, refusal, 0);
}

// Over a `game-service` process, Bob asks for any opponent while the service
// is frozen; his app gives the request up and he quits. The service, resumed,
// makes his match all the same, and Alice's Auto-Match in the app lands in it.
// Her table does not ask whether she plays (nobody invited her) and waits for
// Bob's deal. Bob starts again and his app withdraws the request: Alice's
// table says he left, the game counts for nobody, and no copy of her game is
// kept on disk, however often the match is looked at.
TEST_F(WindowOnlineTest, WindowOnlineAnAutoMatchItsMakerGaveUpEndsForTheJoinerAsOneHisOpponentLeft) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    testsupport::TempDir serviceDir;
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite");
    const std::string url = service.url();
    ASSERT_FALSE(url.empty());
    const std::string bobsSecret = driverHome_.path() + "/player.secret";
    bob = std::make_unique<onlinetest::DriverProcess>(
        driverHome_.path(), "en_US.UTF-8",
        std::vector<std::string>{"--service", url, "--name", "bob", "--hold-find-match", "--auto-match"});
    ASSERT_TRUE(bob->lineStartingWith("holding find")) << bob->errorLog();
    std::string notFrozen;
    const bool frozen = gamekittest::freezeOnceQuiet(service.pid(), &notFrozen);
    if (frozen) bob->send("find");
    const int gaveUp = frozen ? bob->finish() : -1;
    kill(service.pid(), SIGCONT);
    ASSERT_TRUE(frozen) << notFrozen;
    ASSERT_EQ(gaveUp, 1) << bob->errorLog();
    // Given up unanswered: the request went out to the frozen service.
    ASSERT_TRUE(platform::fileExists(bobsSecret + ".withdrawals")) << bob->errorLog();
    gamekittest::ServiceLook bobsLook(url, "bob", bobsSecret);
    std::optional<std::vector<std::string>> made;
    // (No window yet: the wait polls the service alone.)
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            made = bobsLook.matchIDs();
            return made && made->size() == 1;
        },
        90))
        << "the service never took the frozen request; its last answer: " << bobsLook.lastAnswer() << "\n"
        << bob->errorLog();
    const std::string match = made->front();

    ASSERT_NO_FATAL_FAILURE(launchWith(sessionAs("alice", url)));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    platform::LogCapture log;
    click(middleOf(cellInView(*newGame->tableView(), IndexPath{1, 0})));
    auto screen = tableShownBy(*menu);
    ASSERT_TRUE(screen);
    auto game = gameOf(*screen);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->UUID(), match);
    settle();
    EXPECT_FALSE(invitationQuestionOn(*screen)) << "asked whether she plays, though nobody invited her";
    EXPECT_FALSE(VNHGameState_isUnconfirmedInvitation(*game));
    savePicture("WindowOnline-given-up-auto-match-joined.png");

    // Bob starts again: his app withdraws the request it gave up on.
    bob = std::make_unique<onlinetest::DriverProcess>(
        driverHome_.path(), "en_US.UTF-8", std::vector<std::string>{"--service", url, "--name", "bob", "--until-withdrawn"});
    ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("done withdrawn").empty(); }, 120)) << bob->errorLog();
    EXPECT_EQ(bob->finish(), 0) << bob->errorLog();

    // The app's last lines, said when a step fails.
    const auto logged = [&log] {
        const auto lines = log.lines();
        std::string out;
        for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i) out += "  " + lines[i] + "\n";
        return out;
    };
    std::shared_ptr<VNHGameEndAndInformationView> sheet;
    ASSERT_TRUE(waitFor([&] {
        return (sheet = VNHCurrentEndOfGameSheet()) && sheet->footerForm() == VNHGameEndFooterForm::OpponentLeft;
    }, 120)) << describe(*screen) << logged();
    settle();
    // Closed on the table and in the store.
    EXPECT_TRUE(waitFor([&] {
        auto shown = gameOf(*screen);
        auto stored = VNHGameManager::gameManager()->persistentGameForUUID(match, 0);
        return shown && shown->rematchState() == 3 && stored && stored->rematchState() == 3;
    })) << "shown rematch state " << (gameOf(*screen) ? int(gameOf(*screen)->rematchState()) : -1) << ", stored "
        << [&] {
               auto stored = VNHGameManager::gameManager()->persistentGameForUUID(match, 0);
               return stored ? int(stored->rematchState()) : -1;
           }()
        << "\n" << logged();
    savePicture("WindowOnline-given-up-auto-match-left.png");
    auto result = VNHGameManager::gameManager()->gameResultForUUID(match, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->gameResultType(), 2);  // GameResultTypeOpponentLeft
    EXPECT_EQ(result->outcome(), -1);        // before the second move: for nobody
    // The match is gone from the service once her app has left it too.
    gamekittest::ServiceLook alicesLook(url, "alice", sessionAs("alice", url).secretFile);
    std::optional<std::vector<std::string>> hers;
    EXPECT_TRUE(waitFor([&] {
        hers = alicesLook.matchIDs();
        return hers && hers->empty();
    }, 60));
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_empty(VNHGameState_droppedCopiesDirectory(), error));
    for (const char* loop : {"error when sending initial turn", "different ideas of a seed", "failed to setup with binary",
                             "submitted move:"})
        EXPECT_FALSE(log.contains(loop)) << loop;
}

// A game service in this process on a port of the test's choosing, on a
// database of its own: what it logs (a line for each call it refuses) is read
// with the app's own lines, and another one may take its place on the port.
// A service's store of that kind: a SQLite file in `dir`, or a new database
// on the tests' PostgreSQL server (empty when it is not there; `*skipped`
// then says why).
std::string storeOfKind(gamekittest::StorageKind kind, const testsupport::TempDir& dir, std::string* skipped) {
    if (kind == gamekittest::StorageKind::SQLite) return dir.path() + "/service.sqlite";
    auto& postgres = gamekittest::PostgresServer::shared();
    if (postgres.available()) return postgres.newDatabase();
    *skipped = postgres.unavailableReason();
    return "";
}

class ServiceInThisProcess {
public:
    ServiceInThisProcess(const std::string& location, int port) {
        platform::gamekit::GameServiceCore::Options options;
        options.pbkdf2Iterations = 1000;
        core_ = std::make_shared<platform::gamekit::GameServiceCore>(platform::gamekit::openSqlDatabase(location), options);
        const auto definition = VNHGameServiceDefinition(platform::Bundle::main(), &why_);
        if (!definition) return;
        if (auto registered = core_->registerGame(*definition); !registered.ok()) {
            why_ = "the game could not be registered: " + registered.error->message;
            return;
        }
        platform::gamekit::GameServiceServer::Options serving;
        serving.port = port;
        server_ = std::make_unique<platform::gamekit::GameServiceServer>(core_, serving);
        if (!server_->start(&why_)) server_.reset();
    }
    // Why it is not running.
    const std::string& why() const { return why_; }
    ~ServiceInThisProcess() { stop(); }
    bool running() const { return server_ != nullptr; }
    std::string url() const { return server_ ? "http://127.0.0.1:" + std::to_string(server_->port()) : std::string(); }
    void stop() {
        if (server_) server_->stop();
        server_.reset();
    }
    platform::gamekit::GameServiceCore& core() { return *core_; }

private:
    std::shared_ptr<platform::gamekit::GameServiceCore> core_;
    std::unique_ptr<platform::gamekit::GameServiceServer> server_;
    std::string why_;
};

// The lines of a log that read as a refusal by the service, each with its
// reason ("refused quit-out-of-turn from 127.0.0.1: 409 …"), but for those
// that start with one of `expected`.
std::string refusalsIn(const std::vector<std::string>& lines, const std::vector<std::string>& expected = {}) {
    std::string out;
    for (const auto& line : lines) {
        const size_t at = line.find("game service: refused ");
        if (at == std::string::npos) continue;
        const std::string refusal = line.substr(at + 22);
        if (std::none_of(expected.begin(), expected.end(),
                         [&](const std::string& start) { return refusal.rfind(start, 0) == 0; }))
            out += "  " + refusal + "\n";
    }
    return out;
}

// Alice's app is signed in when the service's database is replaced under it
// (as by a restore from a backup): her name now stands for another account
// there, which her app tells her. Bob, new to that database, asks for any
// opponent, and her Auto-Match lands in his game. Her app signs her in again
// as the account the service has for her name: her table shows her own seat
// as hers and Bob's as his, and she can give the game up from the
// matchmaker's list (which asks first). The service is asked nothing twice
// in vain: once her app has read a refusal of the old sign-in, nothing more
// goes out with it, and nothing about a match is refused.
TEST_F(WindowOnlineTest, WindowOnlineTheServicesDatabaseReplacedUnderTheAppLeavesAGameSheCanPlayAndLeave) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    testsupport::TempDir serviceDir;
    const int port = screentest::freeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    auto first = std::make_unique<ServiceInThisProcess>(serviceDir.path() + "/first.sqlite", port);
    ASSERT_TRUE(first->running());
    ASSERT_NO_FATAL_FAILURE(launchWith(sessionAs("alice", url)));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    const std::string before = VNHGameCenterServices::shared()->localPlayerID();
    first.reset();
    ServiceInThisProcess replaced(serviceDir.path() + "/replaced.sqlite", port);
    ASSERT_TRUE(replaced.running());
    platform::LogCapture log;
    const auto logged = [&log] {
        std::string out;
        for (const auto& line : log.lines()) out += "  " + line + "\n";
        return out;
    };
    // Her app finds out by itself, and tells her that the service no longer
    // knows her account.
    std::shared_ptr<AlertView> told;
    ASSERT_TRUE(waitFor([&] { return (told = AlertView::topAlertView()) != nullptr; }, 60)) << logged();
    settle();
    EXPECT_EQ(told->title(), platform::localized("GAME_SERVICE_ACCOUNT_NOT_KNOWN_TITLE"));
    click(middleOf(told->buttonViewAtIndex(0)));
    ASSERT_TRUE(waitFor([&] { return AlertView::topAlertView() == nullptr; }, 10));
    settle();

    bob = std::make_unique<onlinetest::DriverProcess>(
        driverHome_.path(), "en_US.UTF-8",
        std::vector<std::string>{"--service", url, "--name", "bob", "--auto-match", "--opener-begins",
                                 "--quit-on-request"});
    const auto bobsMatch = bob->lineStartingWith("match ");
    ASSERT_TRUE(bobsMatch) << bob->errorLog();
    ASSERT_TRUE(bob->lineStartingWith("their-turn ")) << bob->errorLog();
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    auto autoMatch = cellInView(*newGame->tableView(), IndexPath{1, 0});
    ASSERT_TRUE(autoMatch) << "no Auto-Match row\n" << logged();
    click(middleOf(autoMatch));
    auto screen = tableShownBy(*menu);
    ASSERT_TRUE(screen) << logged();
    auto game = gameOf(*screen);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->UUID(), *bobsMatch);
    const std::string alice = VNHGameCenterServices::shared()->localPlayerID();
    EXPECT_NE(alice, before) << "she plays as the account the replaced database no longer has";
    const auto hers = replaced.core().loadMatch(alice, *bobsMatch);
    ASSERT_TRUE(hers.ok()) << "the service does not have her in the match: " << hers.error->message;
    auto me = game->myGamePlayer();
    auto opponent = game->opponentGamePlayer();
    ASSERT_TRUE(me && me->player() && opponent && opponent->player());
    EXPECT_EQ(me->player()->playerID(), alice);
    EXPECT_TRUE(me->isMe());
    EXPECT_EQ(opponent->player()->name(), "bob");
    // Her first move goes to Bob.
    ASSERT_NO_FATAL_FAILURE(playOneMove(*screen, false));
    ASSERT_TRUE(waitFor([&] { return game->playLog().size() >= 3 && !screen->isInOpponentMoveAnimation(); }))
        << describe(*screen) << "\n" << bob->errorLog();
    settle();
    savePicture("WindowOnline-database-replaced-table.png");

    // She leaves the game from the matchmaker's list; Bob hears of it.
    click(middleOf(screen->o_backButton.lock()));
    ASSERT_TRUE(waitFor([&] { return menu->presentedViewController() == nullptr; }));
    settle();
    newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    auto matchmaker = openMatchmaker(*newGame);
    ASSERT_TRUE(matchmaker);
    auto row = onlyGameRow(*matchmaker);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->textLabel()->text(), "bob");
    auto leave = std::dynamic_pointer_cast<Button>(row->accessoryView());
    ASSERT_TRUE(leave);
    click(middleOf(leave));
    ASSERT_TRUE(answerTheQuitQuestion(true)) << "giving the game up did not ask first";
    ASSERT_TRUE(waitFor([&] {
        auto listed = replaced.core().loadMatches(alice);
        return listed.ok() && listed.value->empty();
    })) << "the service still lists the game for her\n" << logged();
    ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("done").empty(); }, 60)) << bob->errorLog();
    EXPECT_EQ(bob->linesStartingWith("done "), std::vector<std::string>{"opponent-left"});
    EXPECT_EQ(bob->finish(), 0) << bob->errorLog();
    settle();
    for (const char* fault : {"Games without me", "did fail", "Games without others"})
        EXPECT_FALSE(log.contains(fault)) << fault << "\n" << logged();
    // Only what met the replaced database with her old sign-in was refused.
    // The app has two ways to the service, each a request at a time: the
    // wait for events, and the calls one after another. A second refusal on
    // the same way went out after the app had read the first; one on each
    // way may have been on its way already when the other was read.
    const std::string refused = refusalsIn(log.lines());
    size_t waits = 0, calls = 0, others = 0;
    std::istringstream lines(refused);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(": 401 not signed in") == std::string::npos)
            ++others;
        else if (line.rfind("  events ", 0) == 0)
            ++waits;
        else
            ++calls;
    }
    EXPECT_LE(waits, 1u) << "a wait for events went out with the refused sign-in\n" << refused;
    EXPECT_LE(calls, 1u) << "a call went out with the refused sign-in\n" << refused;
    EXPECT_EQ(others, 0u) << refused;
}

// Alice gives up her game against Bob from the matchmaker's list, as she
// could from the Games list: the list asks first, with the Games list's
// question (she loses the game, Bob wins it). Cancelled, nothing changes: the
// row stays, and the service and Bob hear nothing. Given up, the row goes and
// Bob hears that she left.
TEST_F(WindowOnlineTest, WindowOnlineGivingUpFromTheMatchmakersListAsksFirst) {
    auto screen = bobInvitesThenAliceOpens({});
    if (!screen && !skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(screen) << (bob ? bob->errorLog() : "");
    // A move each: giving it up now loses it.
    ASSERT_NO_FATAL_FAILURE(playOneMove(*screen, false));
    auto game = gameOf(*screen);
    ASSERT_TRUE(waitFor([&] { return myTurnOn(*screen); })) << describe(*screen) << "\n" << bob->errorLog();
    const std::string uuid = game->UUID();
    auto menu = app.mainViewController;
    click(middleOf(screen->o_backButton.lock()));
    ASSERT_TRUE(waitFor([&] { return menu->presentedViewController() == nullptr; }));
    settle();
    auto shown = onlyGameRowFrom(*menu);
    ASSERT_TRUE(shown.row);
    auto giveUp = std::dynamic_pointer_cast<Button>(shown.row->accessoryView());
    ASSERT_TRUE(giveUp);
    EXPECT_EQ(giveUp->titleForState(ControlStates::Normal),
              platform::localized("GAME_STATE_QUIT_DIALOG_LOCALLOSE_BUTTONTITLE"));

    click(middleOf(giveUp));
    std::shared_ptr<AlertView> asked;
    ASSERT_TRUE(waitFor([&] { return (asked = AlertView::topAlertView()) != nullptr; }, 30)) << "it did not ask first";
    settle();
    EXPECT_EQ(asked->title(), platform::localized("GAME_STATE_QUIT_DIALOG_LOCALLOSE_TITLE"));
    EXPECT_EQ(asked->buttonTitleAtIndex(1), platform::localized("GAME_STATE_QUIT_DIALOG_LOCALLOSE_BUTTONTITLE"));
    savePicture("WindowOnline-matchmaker-give-up-asks.png");
    ASSERT_TRUE(answerTheQuitQuestion(false));
    // A way out would reach Bob within moments (the list waits on nothing),
    // and his game would end: he would store it and say so. He says what
    // else he likes meanwhile (his turn's passing, his opponent's name).
    const auto bobsGameEnded = [&] {
        return !bob->linesStartingWith("done").empty() || !bob->linesStartingWith("stored ").empty();
    };
    EXPECT_FALSE(waitFor(bobsGameEnded, 3.0)) << peerSaid() << bob->errorLog();
    EXPECT_EQ(shown.matchmaker->tableView()->numberOfRowsInSection(kGames), 1);
    EXPECT_NE(VNHGameManager::gameManager()->runningGameStateForUUID(uuid), nullptr);

    click(middleOf(giveUp));
    ASSERT_TRUE(answerTheQuitQuestion(true));
    EXPECT_EQ(shown.matchmaker->tableView()->numberOfRowsInSection(kGames), 0);
    ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("done").empty(); }, 60)) << bob->errorLog();
    EXPECT_EQ(bob->linesStartingWith("done "), std::vector<std::string>{"opponent-left"});
}

// The service's records replaced while Alice plays against Bob (on SQLite
// another database takes the service's place on its port; on PostgreSQL
// the database is dropped and made anew under the running service): the
// next call of her app finds her sign-in unknown, and her name signs in as
// a new account. Her table closes, and she is told once, in her language,
// what became of her games: the old account's stay on this computer with it,
// and come back should the service know it again. Nothing more is said,
// however often her games are looked at.
class WindowOnlineAccountNotKnownTest
    : public WindowOnlineTest,
      public ::testing::WithParamInterface<std::tuple<gamekittest::StorageKind, const char*>> {
protected:
    void SetUp() override {
        WindowOnlineTest::SetUp();
        platform::Bundle::main().setPreferredLocalizations({std::get<1>(GetParam())});
    }
    void TearDown() override {
        WindowOnlineTest::TearDown();
        platform::Bundle::main().setPreferredLocalizations({});
    }
};

TEST_P(WindowOnlineAccountNotKnownTest, WindowOnlineTheServicesRecordsReplacedMidGameTellHerOnceWhatBecameOfHerGames) {
    const auto [storage, language] = GetParam();
    testsupport::TempDir serviceDir;
    const int port = screentest::freeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string location = storage == gamekittest::StorageKind::SQLite ? serviceDir.path() + "/first.sqlite"
                                                                            : storeOfKind(storage, serviceDir, &skipped);
    if (location.empty()) GTEST_SKIP() << skipped;
    auto service = std::make_unique<ServiceInThisProcess>(location, port);
    ASSERT_TRUE(service->running());
    auto screen = bobInvitesThenAliceOpens({}, service->url());
    if (!screen && !skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(screen) << (bob ? bob->errorLog() : "");
    auto menu = app.mainViewController;
    const std::string before = VNHGameCenterServices::shared()->localPlayerID();
    const std::string uuid = gameOf(*screen)->UUID();
    std::vector<std::string> told;
    testsupport::ScopedObserver observer(VNHGameCenterManagerAccountNotKnownNotification, nullptr,
                                         [&](const platform::Notification& n) {
                                             told.push_back(n.userInfo["message"].stringValue());
                                         });

    platform::LogCapture log;
    if (storage == gamekittest::StorageKind::SQLite) {
        service.reset();
        service = std::make_unique<ServiceInThisProcess>(serviceDir.path() + "/replaced.sqlite", port);
        ASSERT_TRUE(service->running()) << service->why();
    } else {
        ASSERT_TRUE(gamekittest::PostgresServer::shared().remakeDatabase(location));
    }
    // Her app finds out by itself (its wait for news meets the unknown sign-in).
    ASSERT_TRUE(waitFor([&] {
        return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated() &&
               VNHGameCenterServices::shared()->localPlayerID() != before;
    }, 120));
    std::shared_ptr<AlertView> alert;
    ASSERT_TRUE(waitFor([&] { return (alert = AlertView::topAlertView()) != nullptr; }, 30)) << "she was not told";
    ASSERT_TRUE(waitFor([&] { return menu->presentedViewController() == nullptr; }));
    settle();
    EXPECT_EQ(alert->title(), platform::localized("GAME_SERVICE_ACCOUNT_NOT_KNOWN_TITLE"));
    EXPECT_EQ(alert->message(),
              platform::format(platform::localized("GAME_SERVICE_ACCOUNT_NOT_KNOWN_MESSAGE"), std::string("alice")));
    savePicture(std::string("WindowOnline-account-not-known-") + gamekittest::storageName(storage) + "-" + language +
                ".png");
    click(middleOf(alert->buttonViewAtIndex(0)));
    ASSERT_TRUE(waitFor([&] { return AlertView::topAlertView() == nullptr; }, 10));
    settle();

    // What she had stays on this computer with the old account.
    auto kept = VNHGameManager::gameManager()->persistentGameForUUID(uuid, 0);
    ASSERT_TRUE(kept) << "the game with the old account is gone from this computer";
    EXPECT_EQ(kept->myPlayerID(), before);
    // Looks at her games say nothing more.
    for (int look = 0; look < 2; ++look) {
        bool looked = false;
        VNHGameCenterManager::gameCenterManager()->refreshTurnBasedMatchesWithCompletionHandler([&](bool) { looked = true; });
        ASSERT_TRUE(waitFor([&] { return looked; }, 30));
    }
    settle();
    EXPECT_EQ(AlertView::topAlertView(), nullptr) << "told twice";
    EXPECT_EQ(told.size(), 1u);
    // The database made anew under it, the service made its tables again at
    // once and said so in one line; no call failed for a table missing. (A
    // call between the drop and the creation may meet no database at all, or
    // its connection ended by the drop: that is the operator's doing, and
    // how often a busy machine lets a call fall in there is not the app's.)
    if (storage == gamekittest::StorageKind::PostgreSQL) {
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("tables are made again") != std::string::npos; }),
                  1);
        for (const auto& line : lines)
            EXPECT_FALSE(line.find("storage failed") != std::string::npos &&
                         line.find("relation \"") != std::string::npos)
                << line;
    }
    bob.reset();
}

INSTANTIATE_TEST_SUITE_P(
    StoragesAndLanguages, WindowOnlineAccountNotKnownTest,
    ::testing::Values(std::make_tuple(gamekittest::StorageKind::SQLite, "en"),
                      std::make_tuple(gamekittest::StorageKind::PostgreSQL, "de")),
    [](const auto& info) {
        return std::string(gamekittest::storageName(std::get<0>(info.param))) + "_" + std::get<1>(info.param);
    });

// Bob leaves a game of Alice's while her way out of it is on its way: the
// matchmaker's list, open since before, still shows the game as it was, and
// she leaves it from there once her app has heard that Bob left (and left it
// too). A game she plays (her quit), or one she was invited to and has not
// answered (her decline, at the service). Over a service in this process on
// each of its storages, so that its refusals are read with the app's lines:
// there is none, and the app's log says what it did instead.
enum class HerWayOut { Quit, Decline };

class WindowOnlineWayOutTest
    : public WindowOnlineTest,
      public ::testing::WithParamInterface<std::tuple<gamekittest::StorageKind, HerWayOut>> {};

TEST_P(WindowOnlineWayOutTest, WindowOnlineTheOpponentLeavingWhileHerWayOutIsOnItsWayEndsWithoutARefusedCall) {
    const auto [storage, way] = GetParam();
    testsupport::TempDir serviceDir;
    const std::string location = storeOfKind(storage, serviceDir, &skipped);
    if (location.empty()) GTEST_SKIP() << skipped;
    ServiceInThisProcess service(location, 0);
    ASSERT_TRUE(service.running());
    auto screen = bobInvitesThenAliceOpens({"--quit-on-request"}, service.url(), "their-turn ",
                                           way == HerWayOut::Quit ? AliceOpens::FromTheNextTable : AliceOpens::Nothing);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_FALSE(HasFailure());
    auto menu = app.mainViewController;
    const std::string alice = VNHGameCenterServices::shared()->localPlayerID();
    if (way == HerWayOut::Quit) {
        // She takes up the invitation with a move, and Bob answers.
        ASSERT_TRUE(screen);
        auto game = gameOf(*screen);
        ASSERT_TRUE(waitFor([&] { return myTurnOn(*screen); })) << describe(*screen) << "\n" << bob->errorLog();
        const size_t before = game->playLog().size();
        ASSERT_NO_FATAL_FAILURE(playOneMove(*screen, false));
        ASSERT_TRUE(waitFor([&] {
            return game->playLog().size() >= before + 2 && game->currentPlayer() == game->myGamePlayer() &&
                   !screen->isInOpponentMoveAnimation();
        })) << describe(*screen) << "\n" << bob->errorLog();
        click(middleOf(screen->o_backButton.lock()));
        ASSERT_TRUE(waitFor([&] { return menu->presentedViewController() == nullptr; }));
        settle();
    }
    const auto matchLine = bob->lineStartingWith("match ");
    ASSERT_TRUE(matchLine);
    const std::string uuid = *matchLine;
    auto shown = onlyGameRowFrom(*menu);
    ASSERT_TRUE(shown.row);
    auto newGame = shown.newGame;
    auto matchmaker = shown.matchmaker;
    auto row = shown.row;
    EXPECT_EQ(row->detailTextLabel()->text(), platform::gamekit::gameKitString("GK_YOUR_TURN"));
    auto button = std::dynamic_pointer_cast<Button>(row->accessoryView());
    ASSERT_TRUE(button);

    platform::LogCapture log;
    const auto logged = [&log] {
        std::string out;
        for (const auto& line : log.lines()) out += "  " + line + "\n";
        return out;
    };
    ASSERT_TRUE(bob->send("quit"));
    ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("done").empty(); }, 60)) << bob->errorLog();
    EXPECT_EQ(bob->linesStartingWith("done "), std::vector<std::string>{"quit"});
    // Her app heard, and took her out of the match (declining, when she had
    // not answered the invitation): the service lists it no more for her.
    ASSERT_TRUE(waitFor([&] {
        auto listed = service.core().loadMatches(alice);
        return listed.ok() && listed.value->empty();
    })) << "her app did not leave the match\n" << logged();
    if (way == HerWayOut::Decline) {
        EXPECT_TRUE(log.contains("by declining its invitation")) << logged();
    }
    // Her way out from the list, made on the match as it was.
    click(middleOf(button));
    ASSERT_TRUE(waitFor([&] { return log.contains("is not sent"); }, 30)) << logged();
    settle();
    EXPECT_EQ(matchmaker->tableView()->numberOfRowsInSection(kGames), 0);
    EXPECT_EQ(VNHGameManager::gameManager()->runningGameStateForUUID(uuid), nullptr);
    EXPECT_EQ(refusalsIn(log.lines()), "") << logged();
    EXPECT_FALSE(log.contains("did fail")) << logged();
    EXPECT_EQ(bob->finish(), 0) << bob->errorLog();
}

INSTANTIATE_TEST_SUITE_P(
    StoragesAndWays, WindowOnlineWayOutTest,
    ::testing::Combine(::testing::Values(gamekittest::StorageKind::SQLite, gamekittest::StorageKind::PostgreSQL),
                       ::testing::Values(HerWayOut::Quit, HerWayOut::Decline)),
    [](const auto& info) {
        return std::string(gamekittest::storageName(std::get<0>(info.param))) +
               (std::get<1>(info.param) == HerWayOut::Quit ? "_Quit" : "_Decline");
    });

INSTANTIATE_TEST_SUITE_P(TurnsAndLanguages, WindowOnlineLeaveTest,
                         ::testing::Values(LeftAutoMatch{false, "en"}, LeftAutoMatch{false, "de"},
                                           LeftAutoMatch{true, "en"}),
                         [](const ::testing::TestParamInfo<LeftAutoMatch>& info) {
                             return std::string(info.param.herTurn ? "HerTurn_" : "Waiting_") + info.param.language;
                         });

// --- Answers that reach a player wherever he is ---

// Bob's side of the declined request: the app as the process starts it
// (signed in to $VNH_GAME_SERVICE as $VNH_PLAYER_NAME). In the service's
// friends screen it waits for the request of the player named by
// $VNH_TEST_FRIEND and, once a line "decline" comes on standard input,
// declines it. Lines on standard output:
//   signed-in <player id>
//   asked                  the request is on his list
//   declined               the request is declined and gone from his list
//   failed <why>
class DeclinerAppOfBob : public screentest::OnlineChildApp {
public:
    int run() override {
        SetUp();
        const char* friendName = std::getenv("VNH_TEST_FRIEND");
        if (!friendName) return fail("no friend named");
        auto menu = launchAndSayWhoSignedIn();
        auto friends = menu ? friendsFrom(*menu) : nullptr;
        if (!friends) return fail("no friends screen");
        if (!waitFor([&] {
                return aliases(friends->requests()) == std::vector<std::string>{friendName} &&
                       friends->declineButtonForRequest(0);
            }, 120))
            return fail("no request");
        settle();
        say("asked");
        if (!waitFor([&] { return lineCame("decline"); }, 120)) return fail("no word to decline");
        click(middleOf(friends->declineButtonForRequest(0)));
        if (!waitFor([&] { return friends->requests().empty() && !friends->isBusy(); })) return fail("not declined");
        settle();
        savePicture("WindowOnline-friends-bob-declined.png");
        say("declined");
        return 0;
    }
};

testsupport::ChildRole declinerAppOfBobRole("window-online-decliner",
                                            screentest::OnlineChildApp::runAndLeave<DeclinerAppOfBob>);

// Over a `game-service` process, with Alice's app (this process) in the
// language of the parameter.
class WindowOnlineAnswersTest : public WindowOnlineTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        WindowOnlineTest::SetUp();
        platform::Bundle::main().setPreferredLocalizations({GetParam()});
    }
    void TearDown() override {
        WindowOnlineTest::TearDown();
        platform::Bundle::main().setPreferredLocalizations({});
    }
    std::string picture(const std::string& name) const {
        return "WindowOnline-" + name + "-" + GetParam() + ".png";
    }
    static std::string gameKitText(const char* key, const std::string& name) {
        return platform::format(platform::gamekit::gameKitString(key), name);
    }
    // Done, Cancel and Back: from the friends screen to the menu.
    void backToTheMenuFrom(platform::gamekit::FriendsViewController& friends, VNHMainViewController& menu) {
        auto matchmaker = friends.presentingViewController();
        click(middleOf(headerButton(friends)));
        ASSERT_TRUE(waitFor([&] { return matchmaker && !matchmaker->presentedViewController(); }));
        settle();
        auto asMatchmaker = std::dynamic_pointer_cast<platform::gamekit::TurnBasedMatchmakerViewController>(matchmaker);
        ASSERT_TRUE(asMatchmaker);
        click(middleOf(headerButton(*asMatchmaker)));
        ASSERT_TRUE(waitFor([&] { return shownContained(menu) != nullptr; }));
        settle();
        ASSERT_NO_FATAL_FAILURE(leaveContainer());
    }
    // Asks the player of that name in the friends screen: typed, then Ask.
    void ask(platform::gamekit::FriendsViewController& friends, const std::string& name) {
        click(middleOf(friends.nameField()));
        ASSERT_TRUE(host->pushTextInput(name));
        step(0.1);
        click(middleOf(friends.tableView()->cellForRowAtIndexPath(IndexPath{0, 0})->accessoryView()));
        ASSERT_TRUE(waitFor([&] { return !friends.isBusy() && friends.nameField()->text().empty(); }))
            << friends.statusLabel()->text();
        EXPECT_EQ(friends.statusLabel()->text(), gameKitText("GK_FRIEND_REQUEST_SENT", name));
    }

    testsupport::TempDir serviceDir, carolHome;
};

// Alice asks Bob and Carol from her friends screen and goes back to the menu.
// Bob declines in his app meanwhile: her friends screen says so when she next
// opens it, once. Carol accepts while Alice's app is closed: the app started
// again says so when she opens the screen, which lists Carol.
TEST_P(WindowOnlineAnswersTest, WindowOnlineAnswersToARequestReachTheAskerWhoLeftTheFriendsScreen) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite");
    const std::string url = service.url();
    ASSERT_FALSE(url.empty());
    bob = std::make_unique<onlinetest::DriverProcess>(
        driverHome_.path(), "en_US.UTF-8", std::vector<std::string>{}, screentest::OnlineChildApp::program(),
        std::vector<std::string>{"VNH_TEST_CHILD_ROLE=window-online-decliner", "VNH_GAME_SERVICE=" + url,
                                 "VNH_PLAYER_NAME=bob", "VNH_TEST_FRIEND=alice"});
    ASSERT_TRUE(bob->lineStartingWith("signed-in ")) << peerSaid() << bob->errorLog();
    platform::gamekit::GameKitSession::Configuration carolsConfiguration;
    carolsConfiguration.service = url;
    carolsConfiguration.playerName = "carol";
    carolsConfiguration.secretFile = carolHome.path() + "/secret";
    auto carol = platform::gamekit::GameKitSession::make(carolsConfiguration);
    bool carolIn = false;
    carol->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error> e) { carolIn = !e; });
    ASSERT_TRUE(loop().runUntil([&] { return carolIn; }, 30));

    const auto c = sessionAs("alice", url);
    ASSERT_NO_FATAL_FAILURE(launchWith(c));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    auto friends = friendsFrom(*menu);
    ASSERT_TRUE(friends);
    ASSERT_NO_FATAL_FAILURE(ask(*friends, "bob"));
    ASSERT_NO_FATAL_FAILURE(ask(*friends, "carol"));
    ASSERT_NO_FATAL_FAILURE(backToTheMenuFrom(*friends, *menu));
    const std::string alice = VNHGameCenterServices::shared()->localPlayerID();

    // Bob declines while she is in the menu.
    ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("asked").empty(); }, 120)) << peerSaid() << bob->errorLog();
    ASSERT_TRUE(bob->send("decline"));
    ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("declined").empty(); }, 120)) << peerSaid() << bob->errorLog();
    EXPECT_EQ(bob->finish(), 0) << peerSaid() << bob->errorLog();
    friends = friendsFrom(*menu);
    ASSERT_TRUE(friends);
    EXPECT_EQ(friends->statusLabel()->text(), gameKitText("GK_FRIEND_DECLINED", "bob"));
    EXPECT_TRUE(friends->friends().empty());
    savePicture(picture("friends-declined-told"));
    // Told once.
    ASSERT_NO_FATAL_FAILURE(backToTheMenuFrom(*friends, *menu));
    friends = friendsFrom(*menu);
    ASSERT_TRUE(friends);
    EXPECT_EQ(friends->statusLabel()->text(), "");
    ASSERT_NO_FATAL_FAILURE(backToTheMenuFrom(*friends, *menu));

    // Carol accepts while Alice's app is closed; it starts again.
    closeApp();
    bool accepted = false;
    carol->localPlayer()->acceptFriendRequest(alice, [&](std::optional<platform::Error> e) { accepted = !e; });
    ASSERT_TRUE(loop().runUntil([&] { return accepted; }, 30));
    carol->shutdown();
    ASSERT_NO_FATAL_FAILURE(restartWith(c));
    menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    friends = friendsFrom(*menu);
    ASSERT_TRUE(friends);
    EXPECT_EQ(friends->statusLabel()->text(), gameKitText("GK_FRIEND_ACCEPTED", "carol"));
    EXPECT_EQ(aliases(friends->friends()), std::vector<std::string>{"carol"});
    savePicture(picture("friends-accepted-told"));
}

// Bob answers the rematch question with no while Alice looks at her result
// sheet: within seconds it says that he left and offers no rematch. Her Games
// list then names no question, neither right away nor after a restart, and
// the game opened again says he left; its OK closes it.
TEST_P(WindowOnlineAnswersTest, WindowOnlineARematchDeclinedReachesTheOpenResultSheetAndLeavesNoQuestion) {
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite");
    ASSERT_FALSE(service.url().empty());
    auto screen = bobInvitesThenAliceOpens({"--decline-rematch-on-request"}, service.url());
    if (!screen && !skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(screen) << (bob ? bob->errorLog() : "");
    auto game = gameOf(*screen);
    const std::string uuid = game->UUID();
    ASSERT_NO_FATAL_FAILURE(playToTheEnd(*screen));
    std::shared_ptr<VNHGameEndAndInformationView> result;
    ASSERT_TRUE(waitFor([&] {
        return (result = VNHCurrentEndOfGameSheet()) && result->window() &&
               result->animationState() >= VNHGameEndAnimationStateAchievements &&
               !bob->linesStartingWith("deciding").empty();
    })) << bob->errorLog();
    settle();
    ASSERT_EQ(result->footerForm(), VNHGameEndFooterForm::RematchQuestion);
    savePicture(picture("rematch-asked"));

    ASSERT_TRUE(bob->send("decline"));
    ASSERT_TRUE(waitFor([&] { return result->footerForm() == VNHGameEndFooterForm::OpponentLeft; }, 30))
        << bob->errorLog();
    settle();
    EXPECT_EQ(VNHCurrentEndOfGameSheet(), result);
    EXPECT_TRUE(result->o_declineRematchButton->isHidden()) << "No is still offered";
    EXPECT_EQ(result->o_confirmRematchButton->currentTitle(),
              std::optional<std::string>(platform::localized("GAME_END_WAITING_OK_BUTTON_TITLE")));
    EXPECT_EQ(result->o_rematchLabel->text(), platform::localized("GAME_END_OPPONENT_LEFT_TITLE"));
    EXPECT_EQ(game->rematchState(), RematchStateOpponentLeft);
    savePicture(picture("rematch-declined"));
    EXPECT_EQ(bob->finish(), 0) << bob->errorLog();

    // The Games list, reached by the sheet's Table and the table's Menu: the
    // game says he left.
    const auto listedRow = [&](VNHResumeGameTableViewController& list) -> std::shared_ptr<VNHResumeGameTableViewCell> {
        for (long section = 0; section < 3; ++section)
            for (long row = 0; auto stored = list.persistentGameObjectAtIndexPath(IndexPath{section, row}); ++row)
                if (stored->uniqueIdentifier() == uuid)
                    return std::dynamic_pointer_cast<VNHResumeGameTableViewCell>(
                        cellInView(*list.tableView(), IndexPath{section, row}));
        return nullptr;
    };
    const std::string question = platform::localized("RESUME_TABLE_VIEW_CELL_REMATCH_QUESTION_TEXT");
    const std::string left = platform::localized("RESUME_TABLE_VIEW_CELL_OPPONENT_LEFT_TEXT");
    auto menu = app.mainViewController;
    click(middleOf(result->o_showBoardButton));
    ASSERT_TRUE(waitFor([&] { return result->window() == nullptr; }, 20));
    settle();
    click(middleOf(screen->o_backButton.lock()));
    ASSERT_TRUE(waitFor([&] { return menu->presentedViewController() == nullptr; }));
    settle();
    auto list = gamesList(*menu);
    ASSERT_TRUE(list);
    auto row = listedRow(*list);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->o_bottomLabel.lock()->text(), left);
    EXPECT_TRUE(row->o_yourTurnIndicatorView.lock()->isHidden()) << "a red dot where nothing waits for her";
    savePicture(picture("rematch-declined-games"));
    ASSERT_NO_FATAL_FAILURE(leaveContainer());

    // Started again: the same, and the game opened from the list says he left.
    ASSERT_NO_FATAL_FAILURE(restartWith(sessionAs("alice", service.url())));
    menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    list = gamesList(*menu);
    ASSERT_TRUE(list);
    row = listedRow(*list);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->o_bottomLabel.lock()->text(), left);
    EXPECT_TRUE(row->o_yourTurnIndicatorView.lock()->isHidden()) << "a red dot where nothing waits for her";
    EXPECT_NE(row->o_bottomLabel.lock()->text(), question);
    savePicture(picture("rematch-declined-games-restarted"));
    click(middleOf(row));
    screen = tableShownBy(*menu);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] {
        return (result = VNHCurrentEndOfGameSheet()) && result->window() && result->alpha() == 1.0 &&
               result->footerForm() == VNHGameEndFooterForm::OpponentLeft;
    })) << "the game opened again does not say that he left";
    settle();
    EXPECT_TRUE(result->o_declineRematchButton->isHidden());
    savePicture(picture("rematch-declined-reopened"));

    // Its OK closes the game: the list has it with the finished games.
    click(middleOf(result->o_confirmRematchButton));
    ASSERT_TRUE(waitFor([&] {
        auto stored = VNHGameManager::gameManager()->persistentGameForUUID(uuid, 0);
        return stored && stored->rematchState() == RematchStateClosed;
    }, 20));
}

// When the opponent's no leaves his device, after a yes of Alice's.
enum class HisNo {
    // Her wish and the turn have reached him: he quits in turn.
    AfterHerWishReachedHim,
    // Her wish is still on her device: he quits out of turn, and her wish
    // goes out after his no is in.
    WhileHerWishIsOnItsWay,
};

// Over a `game-service` process on each of its storages, and each order of
// the two answers.
class WindowOnlineStorageTest
    : public WindowOnlineTest,
      public ::testing::WithParamInterface<std::tuple<gamekittest::StorageKind, HisNo>> {
protected:
    std::string serviceLocation() { return storeOfKind(std::get<0>(GetParam()), serviceDir, &skipped); }
    testsupport::TempDir serviceDir;
};

// Alice opens the game from the Games list and plays it (each of her moves
// stores the game while the list lies under the table); Bob takes the last
// card, her yes to the rematch goes out as her turn and the table takes her
// back to the list; Bob's no follows, after her wish reached him or while it
// is still on its way. The row the list shows then says that he left, without
// the red dot and with no cards left, and stays so through two looks at the
// service's games; the game opened again says he left, and its OK moves the
// row to the finished games, which shows its result, without the dot. At
// every look the row a touch reaches is the one the list holds, and the list
// draws no other.
TEST_P(WindowOnlineStorageTest, WindowOnlineAYesThenTheOpponentsNoLeaveTheGamesRowSayingHeLeft) {
    const HisNo order = std::get<1>(GetParam());
    const std::string location = serviceLocation();
    if (location.empty()) GTEST_SKIP() << skipped;
    gamekittest::ServiceProcess service(location);
    ASSERT_FALSE(service.url().empty());
    auto screen = bobInvitesThenAliceOpens({"--decline-rematch-on-request"}, service.url(), "their-turn ",
                                           AliceOpens::FromTheGamesList);
    if (!screen && !skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(screen) << (bob ? bob->errorLog() : "");
    auto game = gameOf(*screen);
    const std::string uuid = game->UUID();
    ASSERT_NO_FATAL_FAILURE(playUntilTheLastCardGoesTo(*screen, true));
    ASSERT_TRUE(waitFor([&] { return game->drawPile().empty(); })) << bob->errorLog();
    std::shared_ptr<VNHGameEndAndInformationView> result;
    ASSERT_TRUE(waitFor([&] {
        return (result = VNHCurrentEndOfGameSheet()) && result->window() &&
               result->animationState() >= VNHGameEndAnimationStateAchievements &&
               !bob->linesStartingWith("deciding").empty() && game->match() &&
               game->match()->isLocalPlayerCurrentParticipant();
    })) << bob->errorLog();
    settle();
    ASSERT_EQ(result->footerForm(), VNHGameEndFooterForm::RematchQuestion);
    auto menu = app.mainViewController;

    if (order == HisNo::AfterHerWishReachedHim) {
        click(middleOf(result->o_confirmRematchButton));
        ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("wish-came").empty(); }, 60))
            << "her wish does not reach Bob\n" << bob->errorLog();
        ASSERT_TRUE(bob->send("decline"));
        ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("declining ").empty(); }, 60)) << bob->errorLog();
        EXPECT_EQ(bob->linesStartingWith("declining "), std::vector<std::string>{"in-turn"});
    } else {
        // Her session's calls wait until his no is in (and in his store).
        auto held = std::make_unique<gamekittest::HeldWorker>(*platform::gamekit::GameKitSession::shared());
        click(middleOf(result->o_confirmRematchButton));
        ASSERT_TRUE(bob->send("decline"));
        ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("done").empty(); }, 60)) << bob->errorLog();
        EXPECT_EQ(bob->linesStartingWith("declining "), std::vector<std::string>{"out-of-turn"});
        EXPECT_TRUE(bob->linesStartingWith("wish-came").empty()) << "her wish went out before his no";
        held->release();
    }
    ASSERT_TRUE(waitFor([&] { return menu->currentGameViewController() == nullptr; }, 60)) << "the table stays";
    auto list = std::dynamic_pointer_cast<VNHResumeGameTableViewController>(shownContained(*menu));
    ASSERT_TRUE(list) << "not back at the Games list";
    ASSERT_TRUE(waitFor([&] { return !bob->linesStartingWith("done").empty(); }, 60)) << bob->errorLog();
    EXPECT_EQ(bob->linesStartingWith("done "), std::vector<std::string>{"declined"});

    const std::string left = platform::localized("RESUME_TABLE_VIEW_CELL_OPPONENT_LEFT_TEXT");
    // The game's row as the window shows it (the cell a touch at the row
    // reaches, not only the one the table holds); its section in `section`.
    long section = -1;
    const auto rowOfTheGame = [&]() -> std::shared_ptr<VNHResumeGameTableViewCell> {
        for (long s = 0; s < 3; ++s)
            for (long r = 0; auto stored = list->persistentGameObjectAtIndexPath(IndexPath{s, r}); ++r)
                if (stored->uniqueIdentifier() == uuid && stored->rematchID() == 0) {
                    section = s;
                    auto held = cellInView(*list->tableView(), IndexPath{s, r});
                    auto shown = held && held->window() ? held->window()->hitTest(middleOf(held), nullptr) : nullptr;
                    while (shown && !std::dynamic_pointer_cast<VNHResumeGameTableViewCell>(shown))
                        shown = shown->superview();
                    return std::dynamic_pointer_cast<VNHResumeGameTableViewCell>(shown);
                }
        return nullptr;
    };
    // Rows the list draws that its table does not hold.
    const auto strayRows = [&] {
        auto table = list->tableView();
        const auto held = table->visibleCells();
        std::string stray;
        for (const auto& view : table->subviews())
            if (auto cell = std::dynamic_pointer_cast<VNHResumeGameTableViewCell>(view))
                if (std::find(held.begin(), held.end(), cell) == held.end())
                    stray += " [" + cell->o_bottomLabel.lock()->text() + " | cards " +
                             cell->o_remainingCardsLabel.lock()->text() + "]";
        return stray;
    };
    const auto says = [&](const VNHResumeGameTableViewCell& row) {
        return row.o_bottomLabel.lock()->text() + " | cards " + row.o_remainingCardsLabel.lock()->text() +
               (row.o_yourTurnIndicatorView.lock()->isHidden() ? "" : " | red dot");
    };
    const std::string sayingHeLeft = left + " | cards 0";
    std::shared_ptr<VNHResumeGameTableViewCell> row;
    ASSERT_TRUE(waitFor([&] { return (row = rowOfTheGame()) && says(*row) == sayingHeLeft; }, 30))
        << (row ? says(*row) : std::string("no row")) << "; drawn besides:" << strayRows();
    settle();
    EXPECT_EQ(strayRows(), "");
    savePicture("WindowOnline-yes-then-no-" + std::string(gamekittest::storageName(std::get<0>(GetParam()))) +
                (order == HisNo::AfterHerWishReachedHim ? "-in-turn" : "-out-of-turn") + ".png");
    // Two looks at the service's games (the periodic refresh, or the list's
    // pull) change nothing.
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE("look " + std::to_string(look + 1));
        bool looked = false;
        VNHGameCenterManager::gameCenterManager()->refreshTurnBasedMatchesWithCompletionHandler(
            [&](bool) { looked = true; });
        ASSERT_TRUE(waitFor([&] { return looked; }, 30));
        settle();
        row = rowOfTheGame();
        ASSERT_TRUE(row);
        EXPECT_EQ(section, 0);
        EXPECT_EQ(says(*row), sayingHeLeft);
        EXPECT_EQ(strayRows(), "");
    }

    // The game service's list of her games says the same: he left, and the
    // game is left, not given up (nothing it counts would change).
    ASSERT_NO_FATAL_FAILURE(leaveContainer());
    auto shown = onlyGameRowFrom(*menu);
    ASSERT_TRUE(shown.row);
    auto newGame = shown.newGame;
    auto matchmaker = shown.matchmaker;
    auto listed = shown.row;
    EXPECT_EQ(listed->textLabel()->text(), "bob");
    EXPECT_EQ(listed->detailTextLabel()->text(), platform::gamekit::gameKitString("GK_OPPONENT_LEFT"));
    EXPECT_FALSE(listed->detailTextLabel()->isTextCutShort());
    auto leave = std::dynamic_pointer_cast<Button>(listed->accessoryView());
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->titleForState(ControlStates::Normal),
              platform::localized("GAME_STATE_QUIT_DIALOG_NEUTRAL_BUTTONTITLE"));
    savePicture("WindowOnline-yes-then-no-matchmaker-" + std::string(gamekittest::storageName(std::get<0>(GetParam()))) +
                (order == HisNo::AfterHerWishReachedHim ? "-in-turn" : "-out-of-turn") + ".png");
    click(middleOf(headerButton(*matchmaker)));
    ASSERT_TRUE(waitFor([&] { return !newGame->presentedViewController(); }));
    settle();
    ASSERT_NO_FATAL_FAILURE(leaveContainer());
    list = gamesList(*menu);
    ASSERT_TRUE(list);
    row = rowOfTheGame();
    ASSERT_TRUE(row);
    EXPECT_EQ(says(*row), sayingHeLeft);

    // Opened again, the game says he left; its OK closes it: the row moves
    // to the finished games, with the game's result, no cards and no dot.
    click(middleOf(row));
    screen = tableShownBy(*menu);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] {
        return (result = VNHCurrentEndOfGameSheet()) && result->window() && result->alpha() == 1.0 &&
               result->footerForm() == VNHGameEndFooterForm::OpponentLeft;
    })) << "the game opened again does not say that he left";
    settle();
    click(middleOf(result->o_confirmRematchButton));
    ASSERT_TRUE(waitFor([&] { return menu->currentGameViewController() == nullptr; }, 60));
    settle();
    auto gameResult = VNHGameManager::gameManager()->gameResultForUUID(uuid, 0);
    ASSERT_TRUE(gameResult) << "no result stored for the game";
    const char* resultKey = gameResult->outcome() == 2   ? "RESUME_TABLE_VIEW_CELL_GAME_STATUS_WON"
                            : gameResult->outcome() == 1 ? "RESUME_TABLE_VIEW_CELL_GAME_STATUS_TIE"
                                                         : "RESUME_TABLE_VIEW_CELL_GAME_STATUS_LOST";
    EXPECT_EQ(gameResult->gameResultType(), GameResultTypePlayedOut);
    row = rowOfTheGame();
    ASSERT_TRUE(row);
    EXPECT_EQ(section, 2);
    EXPECT_EQ(says(*row), platform::localized(resultKey) + " | cards 0");
    EXPECT_EQ(strayRows(), "");
    savePicture("WindowOnline-yes-then-no-finished-" +
                std::string(gamekittest::storageName(std::get<0>(GetParam()))) +
                (order == HisNo::AfterHerWishReachedHim ? "-in-turn" : "-out-of-turn") + ".png");
    EXPECT_EQ(bob->finish(), 0) << bob->errorLog();
}

INSTANTIATE_TEST_SUITE_P(
    Storages, WindowOnlineStorageTest,
    ::testing::Combine(::testing::Values(gamekittest::StorageKind::SQLite, gamekittest::StorageKind::PostgreSQL),
                       ::testing::Values(HisNo::AfterHerWishReachedHim, HisNo::WhileHerWishIsOnItsWay)),
    [](const auto& info) {
        return std::string(gamekittest::storageName(std::get<0>(info.param))) +
               (std::get<1>(info.param) == HisNo::AfterHerWishReachedHim ? "_NoAfterHerWishReachedHim"
                                                                         : "_NoWhileHerWishIsOnItsWay");
    });

INSTANTIATE_TEST_SUITE_P(Languages, WindowOnlineAnswersTest, ::testing::Values("en", "de"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Normal play over HTTP, the service running in this process so that what it
// logs (a line for each call it refuses) is read with the app's own lines.
// Neither side logs anything that reads as a fault, and the service refuses
// nothing.
class WindowOnlineQuietTest : public WindowOnlineTest {
protected:
    void SetUp() override {
        WindowOnlineTest::SetUp();
        platform::gamekit::GameServiceCore::Options options;
        options.pbkdf2Iterations = 1000;
        core_ = std::make_shared<platform::gamekit::GameServiceCore>(platform::gamekit::openSqlDatabase(serviceFile()),
                                                                     options);
        // Configured as the `game-service` process configures it: a finished
        // game's scores and achievements are taken.
        std::string why;
        const auto definition = VNHGameServiceDefinition(platform::Bundle::main(), &why);
        ASSERT_TRUE(definition) << why;
        ASSERT_TRUE(core_->registerGame(*definition).ok());
        service_ = std::make_unique<platform::gamekit::GameServiceServer>(core_, platform::gamekit::GameServiceServer::Options{});
        ASSERT_TRUE(service_->start(&why)) << why;
        url_ = "http://127.0.0.1:" + std::to_string(service_->port());
    }
    void TearDown() override {
        WindowOnlineTest::TearDown();
        if (service_) service_->stop();
    }

    // Starts reading the logs: this process's, and Bob's driver's from here on.
    void startReadingLogs() {
        log_ = std::make_unique<platform::LogCapture>();
        bobLogFrom_ = bob ? bob->log().size() : 0;
    }
    // The lines read since that read as a fault: a refusal, a failure, an
    // error passed on.
    std::string faults() const {
        std::vector<std::string> lines = log_ ? log_->lines() : std::vector<std::string>{};
        if (bob) {
            std::istringstream driver(bob->log().substr(std::min(bobLogFrom_, bob->log().size())));
            for (std::string line; std::getline(driver, line);) lines.push_back("bob: " + line);
        }
        std::string out;
        for (const auto& line : lines)
            for (const char* fault : {"refused", "failed", "did fail", "Error Domain", "exception"})
                if (line.find(fault) != std::string::npos) {
                    out += "  " + line + "\n";
                    break;
                }
        return out;
    }
    // Waits until Alice's app has heard of everything the service had for her
    // so far: a friend request it sends her now comes after all of it, and
    // the app loads whatever an earlier event named before it hears of that.
    bool aliceHeardEverything(const std::string& alice) {
        const auto carol = core_->signInLocal("carol");
        if (!carol.ok()) return false;
        auto player = platform::gamekit::GameKitSession::shared()->localPlayer();
        bool heard = false;
        platform::NotificationCenter::defaultCenter().addObserver(
            this, platform::gamekit::kLocalPlayerFriendsDidChangeNotificationName, player.get(),
            [&heard](const platform::Notification&) { heard = true; });
        const bool asked = core_->requestFriend(carol.value->playerID, alice).ok();
        const bool came = asked && waitFor([&] { return heard; });
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        return came;
    }
    // The matches the service lists for the player.
    std::vector<std::string> matchesOf(const std::string& player) const {
        std::vector<std::string> ids;
        if (auto matches = core_->loadMatches(player); matches.ok())
            for (const auto& m : *matches.value) ids.push_back(m.matchID);
        return ids;
    }

    std::shared_ptr<platform::gamekit::GameServiceCore> core_;
    std::unique_ptr<platform::gamekit::GameServiceServer> service_;
    std::string url_;
    std::unique_ptr<platform::LogCapture> log_;
    size_t bobLogFrom_ = 0;
};

// Bob takes the last card, and Alice answers the rematch question with No on
// her turn: she leaves. Bob's app, told so, closes the game (what his
// sheet's OK does): the match ends.
TEST_F(WindowOnlineQuietTest, WindowOnlineARematchNoLogsNoFault) {
    auto screen = bobInvitesThenAliceOpens({}, url_);
    if (!screen && !skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(screen) << (bob ? bob->errorLog() : "");
    const auto bobID = bob->lineStartingWith("signed-in ");
    ASSERT_TRUE(bobID);
    const std::string alice = VNHGameCenterServices::shared()->localPlayerID();
    auto game = gameOf(*screen);
    const std::string uuid = game->UUID();
    ASSERT_NO_FATAL_FAILURE(playUntilTheLastCardGoesTo(*screen, true));
    std::shared_ptr<VNHGameEndAndInformationView> result;
    ASSERT_TRUE(waitFor([&] {
        return (result = VNHCurrentEndOfGameSheet()) && result->window() &&
               result->animationState() >= VNHGameEndAnimationStateAchievements &&
               result->footerForm() == VNHGameEndFooterForm::RematchQuestion && game->match() &&
               game->match()->isLocalPlayerCurrentParticipant();
    })) << bob->errorLog();
    settle();
    // Bob is done with the game: his side has said all it says.
    EXPECT_EQ(bob->finish(), 0) << bob->errorLog();

    startReadingLogs();
    click(middleOf(result->o_declineRematchButton));
    ASSERT_TRUE(waitFor([&] {
        auto stored = VNHGameManager::gameManager()->persistentGameForUUID(uuid, 0);
        return stored && stored->rematchState() == RematchStateClosed && matchesOf(alice).empty();
    })) << "Alice's No did not close the game and remove the match";
    auto left = core_->loadMatch(*bobID, uuid);
    ASSERT_TRUE(left.ok()) << left.error->message;
    ASSERT_EQ(left.value->currentIndex, 0) << "her leaving did not give Bob the turn";
    const auto ended = core_->endMatchInTurn(*bobID, {uuid, left.value->version}, {1, 1}, "", left.value->data);
    ASSERT_TRUE(ended.ok()) << ended.error->message;
    ASSERT_TRUE(aliceHeardEverything(alice));
    settle();
    savePicture("WindowOnline-rematch-no.png");
    EXPECT_EQ(faults(), "");
}

// Alice declines Bob's invitation from the question over the table, on her
// turn (Bob's first turn is in) or on his (he has not dealt yet: her app has
// dealt a game of its own for the table, in which she begins, and asks about
// it): the match goes from her list, the table goes, the menu has nothing of
// it to continue, and Bob hears that she declined.
class WindowOnlineDeclineTest : public WindowOnlineQuietTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowOnlineDeclineTest, WindowOnlineDecliningAnInvitationLogsNoFault) {
    const bool onHerTurn = GetParam();
    // On his turn her app is up first, so that its music, which draws from
    // the process's random numbers too, has drawn before the seed that lets
    // her own deal begin with her is set; the invitation opens the table.
    auto screen = onHerTurn ? bobInvitesThenAliceOpens({}, url_)
                            : bobInvitesThenAliceOpens({"--hold-deal"}, url_, "match ", AliceOpens::FromTheNextTable,
                                                       [] { onlinetest::seedSoThatTheSeatBegins(1); });
    if (!screen && !skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(screen) << (bob ? bob->errorLog() : "");
    const std::string alice = VNHGameCenterServices::shared()->localPlayerID();
    auto game = gameOf(*screen);
    const std::string uuid = game->UUID();
    const auto bobID = bob->lineStartingWith("signed-in ");
    ASSERT_TRUE(bobID);
    std::shared_ptr<VNHShortDialogView> question;
    ASSERT_TRUE(waitFor([&] { return (question = invitationQuestionOn(*screen)) != nullptr; }))
        << "no question over the invited game";
    ASSERT_TRUE(game->match());
    ASSERT_EQ(game->match()->isLocalPlayerCurrentParticipant(), onHerTurn);
    if (!onHerTurn) {
        ASSERT_TRUE(game->currentPlayer() && game->currentPlayer()->isLocal()) << "her own deal does not let her begin";
        auto waiting = core_->loadMatch(*bobID, uuid);
        ASSERT_TRUE(waiting.ok()) << waiting.error->message;
        EXPECT_TRUE(waiting.value->data.empty()) << "her own deal went out to a match that waits for his";
    }
    settle();
    savePicture(std::string("WindowOnline-invitation-question-") + (onHerTurn ? "her-turn" : "his-turn") + ".png");

    startReadingLogs();
    click(middleOf(question->o_leftButton.lock()));
    // Declined and gone from her list; Bob may have closed the game already.
    ASSERT_TRUE(waitFor([&] {
        auto m = core_->loadMatch(*bobID, uuid);
        return (!m.ok() || m.value->participants.at(1).status != platform::gamekit::ParticipantStatusInvited) &&
               matchesOf(alice).empty();
    })) << "the invitation was not declined";
    EXPECT_EQ(VNHGameManager::gameManager()->persistentGameForUUID(uuid, 0), nullptr) << "the game stays stored";
    auto menu = app.mainViewController;
    ASSERT_TRUE(waitFor([&] { return menu->currentGameViewController() == nullptr && !menu->presentedViewController(); }))
        << "the table stays";
    settle();
    EXPECT_EQ(menu->nextTableView()->player(), nullptr) << "the next table still names the declined game";
    EXPECT_FALSE(menu->resumeGameButton()->isEnabled()) << "Continue still leads to the declined game";
    if (onHerTurn) {
        EXPECT_EQ(bob->finish(), 0) << bob->errorLog();
    }
    ASSERT_TRUE(aliceHeardEverything(alice));
    settle();
    savePicture(std::string("WindowOnline-invitation-declined-") + (onHerTurn ? "her-turn" : "his-turn") + ".png");
    EXPECT_EQ(faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Turns, WindowOnlineDeclineTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "HerTurn" : "HisTurn");
                         });

}  // namespace
