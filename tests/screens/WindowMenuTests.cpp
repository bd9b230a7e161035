// The app from its start, in a real window on an X server of the test's own,
// driven by mouse events through the window's event path: the menu comes up
// signed in, offers a game stored against a persona, Continue opens it, a few
// moves are played, the table is left for the menu, and the next-table view takes the
// player back to the same game with its moves kept. Pictures of the menu and
// the table are written to the test's working folder.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "WindowAppTestSupport.h"

#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/gamekit/GameCenterViewController.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHGameManager.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScrollView.h"
#include "table/TableTestSupport.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHResumeGameTableViewController.h"
#include "screens/VNHWebViewController.h"
#include "table/VNHCardView.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHGameViewController.h"
#include "table/VNHNextTableView.h"

using namespace platform::ui;

namespace {

class WindowMenuTest : public screentest::WindowAppTest {
protected:
    static std::pair<VNHCardViewRef, Point> reachableHandCard(VNHGameViewController& screen) {
        auto found = reachableCard(screen, true);
        return found.first ? found : reachableCard(screen, false);
    }
    bool myTurnOn(VNHGameViewController& screen) {
        auto game = screen.gameFlowController()->gameState();
        return game->currentPlayer() == game->myGamePlayer() && !screen.isInOpponentMoveAnimation() &&
               !screen.currentProposedMove() && screen.handcardViews().size() == 8 && reachableHandCard(screen).first;
    }
    // One own move with the mouse: a card up into the tracks or onto the
    // discard row, then a click on the draw pile.
    void playOneMove(VNHGameViewController& screen) {
        ASSERT_TRUE(stepUntil([&] { return myTurnOn(screen); }));
        auto game = screen.gameFlowController()->gameState();
        const size_t before = game->playLog().size();
        auto [card, at] = reachableHandCard(screen);
        ASSERT_TRUE(card);
        const bool playing = screen.canPlayCard(card->card());
        drag(at, Point{at.x, playing ? 220.0 : 400.0});
        step(0.5);
        const Rect pile = screen.drawPileView()->frame();
        click(Point{pile.midX(), std::min(pile.midY(), 560.0)});
        step(0.1);
        ASSERT_EQ(game->playLog().size(), before + 1);
    }
    // The new-game screen offers the tutorial when it first shows animated.
    void declineTutorialOffer() {
        for (const auto& v : app.mainViewController->presentedViewController()->view()->subviews())
            if (auto dialog = std::dynamic_pointer_cast<VNHAvatarDialogView>(v)) {
                // While the dialog fades in it takes no touches: a click then
                // would fall through to the persona row beneath it.
                auto button = dialog->o_button4View.lock();
                const auto reaches = [&] {
                    auto window = button->window();
                    const Rect b = button->bounds();
                    auto hit = window ? window->hitTest(button->convertPoint(Point{b.midX(), b.midY()}, nullptr), nullptr)
                                      : nullptr;
                    return hit && hit->isDescendantOfView(dialog.get());
                };
                ASSERT_TRUE(stepUntil(reaches));
                click(middleOf(button));
            }
        settle();
    }
    // A turn of the mouse wheel over the point: notches towards the user
    // (positive) move the content up, as SDL reports a wheel.
    void wheel(Point at, double notches) {
        ASSERT_TRUE(host->pushWheelEvent(int(at.x), int(at.y), 0, float(-notches)));
        step(1.0 / 60);
    }
};

TEST_F(WindowMenuTest, WindowMenuContinueANewGamePlayLeaveAndResumeIt) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(launch());
    auto menu = app.mainViewController;
    EXPECT_EQ(VNHAppDelegate::appDelegate(), app.delegate);
    // Signed in to the game service of the test's home, nothing waits yet.
    ASSERT_TRUE(stepUntil([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }));
    for (int i = 0; i < 20; ++i) step(0.05);
    EXPECT_EQ(menu->buttonGroupView()->alpha(), 1.0);
    EXPECT_FALSE(menu->resumeGameButton()->isEnabled());
    EXPECT_TRUE(menu->achievementsButton()->isEnabled());

    // A game against "AI:1" is stored as the new-game screen stores it; the
    // menu hears of it and offers it.
    auto stored = VNHGameManager::gameManager()->persistentGameStateForNewAIGameAgainst(
        VNHPlayerManager::playerManager()->playerForPlayerID("AI:1"));
    ASSERT_TRUE(stored);
    const std::string uuid = stored->UUID();
    VNHGameManager::gameManager()->saveChanges();
    ASSERT_TRUE(stepUntil([&] { return menu->nextTableView()->player() != nullptr; }));
    EXPECT_EQ(menu->nextTableView()->player()->playerID(), "AI:1");
    EXPECT_TRUE(menu->resumeGameButton()->isEnabled());
    for (int i = 0; i < 20; ++i) step(0.05);
    savePicture("WindowMenu-menu.png");

    // Continue opens the waiting game.
    click(middleOf(menu->resumeGameButton()));
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_TRUE(stepUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
    EXPECT_EQ(screen->gameFlowController()->gameState()->UUID(), uuid);
    for (int i = 0; i < 3; ++i) playOneMove(*screen);
    for (int i = 0; i < 20; ++i) step(0.05);
    savePicture("WindowMenu-table.png");
    const size_t moves = screen->gameFlowController()->gameState()->playLog().size();
    EXPECT_GE(moves, 3u);

    // The information button lays the sheet over the running game (the
    // surrender footer), and its board button takes it away again.
    click(middleOf(screen->o_infoButton.lock()));
    std::shared_ptr<VNHGameEndAndInformationView> sheet;
    ASSERT_TRUE(stepUntil([&] { return (sheet = VNHCurrentEndOfGameSheet()) && sheet->window(); }));
    for (int i = 0; i < 10; ++i) step(0.05);
    EXPECT_EQ(sheet->gameState()->UUID(), uuid);
    EXPECT_FALSE(sheet->o_surrenderContainerView->isHidden());
    EXPECT_TRUE(sheet->o_rematchContainerView->isHidden());
    click(middleOf(sheet->o_showBoardButton));
    ASSERT_TRUE(stepUntil([&] { return !sheet->window(); }));
    sheet.reset();

    // Back to the menu. Until the table's own leave action is connected to its
    // back button, the table is dismissed as that action would.
    screen->dismissViewControllerAnimated(true);
    ASSERT_TRUE(stepUntil([&] { return menu->presentedViewController() == nullptr; }));
    ASSERT_TRUE(stepUntil([&] { return menu->nextTableView()->player() != nullptr; }));

    // The next-table view takes the player back to the same game, moves kept.
    click(middleOf(menu->nextTableView()));
    std::shared_ptr<VNHGameViewController> resumed;
    ASSERT_TRUE(stepUntil([&] { return (resumed = menu->currentGameViewController()) != nullptr; }));
    EXPECT_NE(resumed, screen);
    EXPECT_EQ(resumed->gameFlowController()->gameState()->UUID(), uuid);
    EXPECT_GE(resumed->gameFlowController()->gameState()->playLog().size(), moves);
    playOneMove(*resumed);

    closeApp();
}

// The whole way through the menus: New Game, a persona, a few moves, back to
// the menu, the game found in the game list and resumed, then withdrawn (its
// row moves to the finished games) and the finished game deleted.
TEST_F(WindowMenuTest, WindowMenuNewGameAgainstAPersonaThenResumeAndWithdrawItFromTheList) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(launchSignedInAtMenu());
    auto menu = app.mainViewController;

    // New Game, then the first persona (the tutorial offer declined if it comes).
    click(middleOf(menu->newGameButton()));
    std::shared_ptr<VNHNewGameTableViewController> newGame;
    ASSERT_TRUE(stepUntil([&] { return (newGame = std::dynamic_pointer_cast<VNHNewGameTableViewController>(shownContained())) != nullptr; }));
    settle();
    ASSERT_NO_FATAL_FAILURE(declineTutorialOffer());
    const auto persona = newGame->playerForIndexPath(IndexPath{0, 0});
    ASSERT_TRUE(persona);
    auto personaCell = newGame->tableView()->cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_TRUE(personaCell);
    ASSERT_FALSE(menu->currentGameViewController()) << "declining the tutorial opens no table";
    click(middleOf(personaCell));
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_TRUE(stepUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
    auto game = screen->gameFlowController()->gameState();
    EXPECT_EQ(game->opponentGamePlayer()->player()->playerID().rfind("AI:", 0), 0u);
    const std::string uuid = game->UUID();
    for (int i = 0; i < 2; ++i) playOneMove(*screen);

    // Back to the menu: the table (as its leave action does), then the container's back button.
    screen->dismissViewControllerAnimated(true);
    ASSERT_TRUE(stepUntil([&] { return shownContained() != nullptr; }));
    settle();
    ASSERT_NO_FATAL_FAILURE(declineTutorialOffer());
    ASSERT_NO_FATAL_FAILURE(leaveContainer());

    // The game list holds it among the running games against the computer.
    click(middleOf(menu->gameListButton()));
    std::shared_ptr<VNHResumeGameTableViewController> list;
    ASSERT_TRUE(stepUntil([&] { return (list = std::dynamic_pointer_cast<VNHResumeGameTableViewController>(shownContained())) != nullptr; }));
    settle();
    const auto rowOf = [&](long section) -> std::optional<long> {
        for (long row = 0; auto game = list->persistentGameObjectAtIndexPath(IndexPath{section, row}); ++row)
            if (game->uniqueIdentifier() == uuid) return row;
        return std::nullopt;
    };
    ASSERT_TRUE(rowOf(1));
    savePicture("WindowMenu-list.png");
    click(middleOf(list->tableView()->cellForRowAtIndexPath(IndexPath{1, *rowOf(1)})));
    std::shared_ptr<VNHGameViewController> resumed;
    ASSERT_TRUE(stepUntil([&] { return (resumed = menu->currentGameViewController()) != nullptr; }));
    EXPECT_EQ(resumed->gameFlowController()->gameState()->UUID(), uuid);
    EXPECT_GE(resumed->gameFlowController()->gameState()->playLog().size(), 2u);
    settle();
    resumed->dismissViewControllerAnimated(true);
    ASSERT_TRUE(stepUntil([&] { return shownContained() == list; }));
    settle();

    // A leftward swipe over the row, its delete button, and the quit alert confirmed.
    const auto swipeAndDelete = [&](IndexPath at) {
        auto cell = list->tableView()->cellForRowAtIndexPath(at);
        ASSERT_TRUE(cell);
        const Rect f = cell->superview()->convertRect(cell->frame(), nullptr);
        drag(Point{f.maxX() - 30, f.midY()}, Point{f.minX() + 40, f.midY()});
        settle();
        ASSERT_EQ(list->tableView()->indexPathForRowShowingDeleteConfirmation(), std::optional<IndexPath>(at));
        click(Point{f.maxX() - 20, f.midY()});
        settle();
    };
    swipeAndDelete(IndexPath{1, *rowOf(1)});
    ASSERT_TRUE(AlertView::topAlertView());
    ASSERT_TRUE(AlertView::answerTopAlertWithButtonIndex(1));
    ASSERT_TRUE(stepUntil([&] { return rowOf(2).has_value(); }));
    EXPECT_FALSE(rowOf(1));
    EXPECT_EQ(rowOf(2), std::optional<long>(0));
    settle();

    // The finished game goes, from the list and from the store.
    swipeAndDelete(IndexPath{2, 0});
    ASSERT_TRUE(stepUntil([&] { return !rowOf(2).has_value(); }));
    EXPECT_EQ(VNHGameManager::gameManager()->persistentGameForUUID(uuid, 0), nullptr);
    savePicture("WindowMenu-list-after.png");

    closeApp();
}

// A new player, playing in German, opens the game service's screens from the
// menu: the achievements list every achievement of the game in his language
// (the hidden ones as hidden) with his progress, and each leaderboard says
// that no scores are posted yet, for the app's start registered the game with
// the service of its home.
TEST_F(WindowMenuTest, WindowMenuTheServicesScreensOfANewPlayerShowTheGamesAchievementsAndBoards) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::Bundle::main().setPreferredLocalizations({"de"});
    ASSERT_NO_FATAL_FAILURE(launchSignedInAtMenu());
    auto menu = app.mainViewController;
    // The German table's titles, by achievement.
    std::map<std::string, std::string> titles;
    const auto bytes = platform::readFile(platform::Bundle::main().bundlePath() + "/de.lproj/AchievementDescriptions.json");
    const auto table = bytes ? platform::parseJson(*bytes) : std::nullopt;
    ASSERT_TRUE(table && table->asArray());
    for (const auto& entry : *table->asArray()) titles[entry["id"].stringValue()] = entry["title"].stringValue();
    std::set<std::string> known;
    for (const auto& [id, title] : titles) known.insert(title);

    const auto open = [&](const std::shared_ptr<Button>& button) {
        click(middleOf(button));
        std::shared_ptr<platform::gamekit::GameCenterViewController> screen;
        EXPECT_TRUE(stepUntil([&] {
            screen = std::dynamic_pointer_cast<platform::gamekit::GameCenterViewController>(menu->presentedViewController());
            return screen && !screen->isLoading() && screen->view()->window();
        }));
        for (int i = 0; i < 12; ++i) step(0.05);
        return screen;
    };
    const auto close = [&](const std::shared_ptr<platform::gamekit::GameCenterViewController>& screen) {
        std::shared_ptr<Button> done;
        for (const auto& v : screen->tableView()->tableHeaderView()->subviews())
            if (auto b = std::dynamic_pointer_cast<Button>(v)) done = b;
        ASSERT_TRUE(done);
        click(middleOf(done));
        ASSERT_TRUE(stepUntil([&] { return menu->presentedViewController() == nullptr; }));
        for (int i = 0; i < 12; ++i) step(0.05);
    };

    auto achievements = open(menu->achievementsButton());
    ASSERT_TRUE(achievements);
    ASSERT_EQ(achievements->sections().size(), 1u);
    const auto& rows = achievements->sections()[0];
    ASSERT_EQ(rows.size(), 98u);
    size_t shown = 0;
    for (const auto& row : rows) shown += known.count(row.title);
    EXPECT_EQ(shown, 98u - 27u) << "the goals of levels 2 to 10 stay hidden";
    EXPECT_EQ(rows.front().title, titles["VNHDefeatAI1"]);
    EXPECT_NE(rows.front().detail.find("(0\u00a0%\u00a0geschafft)"), std::string::npos) << rows.front().detail;
    EXPECT_EQ(achievements->statusLabel()->text(), "");
    savePicture("WindowMenu-achievements.png");
    ASSERT_NO_FATAL_FAILURE(close(achievements));

    auto boards = open(menu->leaderboardsButton());
    ASSERT_TRUE(boards);
    ASSERT_EQ(boards->sections().size(), 8u);
    for (const auto& section : boards->sections()) {
        ASSERT_EQ(section.size(), 1u);
        EXPECT_EQ(section[0].title, "Noch keine Ergebnisse eingetragen.");
    }
    EXPECT_EQ(boards->statusLabel()->text(), "");
    savePicture("WindowMenu-leaderboards.png");
    ASSERT_NO_FATAL_FAILURE(close(boards));

    platform::Bundle::main().setPreferredLocalizations({});
    closeApp();
}

// Every list and page the menu opens moves under the mouse wheel and a
// touchpad, through the window's own event path: notches glide the content
// down and bounce it back at the top, a touchpad moves it at once. The
// header's title and chevron take the manual and the about page to their top
// and bottom, and the game service's screens keep their Done button in
// reach while their lists scroll.
TEST_F(WindowMenuTest, WindowMenuTheWheelScrollsEveryListAndPage) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    ASSERT_NO_FATAL_FAILURE(launchSignedInAtMenu());
    auto menu = app.mainViewController;
    // Finished games enough to fill the game list more than once.
    auto players = VNHPlayerManager::playerManager();
    const char* const personas[] = {"AI:1", "AI:M1", "AI:M2", "AI:T1"};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        auto game = tabletest::finishedGame(seed);
        game->gamePlayers()[0]->setPlayer(players->myPlayer());
        game->gamePlayers()[1]->setPlayer(players->playerForPlayerID(personas[seed % 4]));
        game->setRematchState(3);
        game->setPersistentGame(VNHGameManager::gameManager()->insertedPersistentGame());
        VNHGameState_storeIntoPersistentGame(*game);
    }
    VNHGameManager::gameManager()->saveChanges();

    const auto wheelMoves = [&](const std::shared_ptr<ScrollView>& scroll, const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(scroll);
        const Rect f = scroll->superview()->convertRect(scroll->frame(), nullptr);
        const Point at{f.midX(), std::min(f.midY(), 400.0)};
        ASSERT_GT(scroll->maximumContentOffset().y, scroll->minimumContentOffset().y + 100) << "long enough to scroll";
        const double top = scroll->contentOffset().y;
        for (int i = 0; i < 3; ++i) wheel(at, 1);
        settle();
        EXPECT_GT(scroll->contentOffset().y, top + 2 * ScrollView::kWheelStepDistance) << "three notches down";
        // Half a notch up on a touchpad: the content follows at once.
        const double before = scroll->contentOffset().y;
        ASSERT_TRUE(host->pushWheelEvent(int(at.x), int(at.y), 0, 0.5f));
        step(1.0 / 60);
        EXPECT_NEAR(scroll->contentOffset().y, before - ScrollView::kWheelStepDistance / 2, 0.5);
        // Far past the top: it comes back to rest there.
        for (int i = 0; i < 20; ++i) wheel(at, -1);
        settle();
        settle();
        EXPECT_EQ(scroll->contentOffset().y, scroll->minimumContentOffset().y) << "back at the top";
        for (int i = 0; i < 3; ++i) wheel(at, 1);
        settle();
    };

    // The new-game screen's list.
    click(middleOf(menu->newGameButton()));
    std::shared_ptr<VNHNewGameTableViewController> newGame;
    ASSERT_TRUE(stepUntil([&] { return (newGame = std::dynamic_pointer_cast<VNHNewGameTableViewController>(shownContained())) != nullptr; }));
    settle();
    ASSERT_NO_FATAL_FAILURE(declineTutorialOffer());
    ASSERT_NO_FATAL_FAILURE(wheelMoves(newGame->tableView(), "new game"));
    savePicture("WindowMenu-wheel-new-game.png");
    ASSERT_NO_FATAL_FAILURE(leaveContainer());

    // The game list.
    click(middleOf(menu->gameListButton()));
    std::shared_ptr<VNHResumeGameTableViewController> list;
    ASSERT_TRUE(stepUntil([&] { return (list = std::dynamic_pointer_cast<VNHResumeGameTableViewController>(shownContained())) != nullptr; }));
    settle();
    ASSERT_NO_FATAL_FAILURE(wheelMoves(list->tableView(), "game list"));
    ASSERT_NO_FATAL_FAILURE(leaveContainer());

    // The manual and the about page; the header's title and chevron.
    for (const auto& [button, name] : {std::pair{menu->manualButton(), "manual"}, std::pair{menu->infoButton(), "about"}}) {
        click(middleOf(button));
        std::shared_ptr<VNHWebViewController> page;
        ASSERT_TRUE(stepUntil([&] {
            page = std::dynamic_pointer_cast<VNHWebViewController>(shownContained());
            return page && page->isPageLoaded() && !page->o_webView()->isHidden() && page->o_webView()->alpha() == 1;
        }));
        settle();
        const auto scroll = page->o_webView();
        ASSERT_NO_FATAL_FAILURE(wheelMoves(scroll, name));
        auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController());
        click(middleOf(container->o_scrollToBottomButton.lock()));
        settle();
        EXPECT_EQ(scroll->contentOffset().y, scroll->maximumContentOffset().y) << name << ": the chevron goes to the end";
        click(middleOf(container->o_scrollToTopButton.lock()));
        settle();
        EXPECT_EQ(scroll->contentOffset().y, scroll->minimumContentOffset().y) << name << ": the title goes to the top";
        ASSERT_NO_FATAL_FAILURE(leaveContainer());
    }

    // The game service's achievements and leaderboards: scrolled, their Done
    // button is still there to be clicked.
    for (const auto& [button, name] :
         {std::pair{menu->achievementsButton(), "achievements"}, std::pair{menu->leaderboardsButton(), "leaderboards"}}) {
        click(middleOf(button));
        std::shared_ptr<platform::gamekit::GameCenterViewController> screen;
        ASSERT_TRUE(stepUntil([&] {
            screen = std::dynamic_pointer_cast<platform::gamekit::GameCenterViewController>(menu->presentedViewController());
            return screen && !screen->isLoading() && screen->view()->window();
        }));
        settle();
        ASSERT_NO_FATAL_FAILURE(wheelMoves(screen->tableView(), name));
        savePicture(std::string("WindowMenu-wheel-") + name + ".png");
        std::shared_ptr<Button> done;
        for (const auto& v : screen->tableView()->tableHeaderView()->subviews())
            if (auto b = std::dynamic_pointer_cast<Button>(v)) done = b;
        ASSERT_TRUE(done);
        const Point at = middleOf(done);
        EXPECT_GT(at.y, 0) << name << ": Done is on screen";
        EXPECT_EQ(app.window->hitTest(at, nullptr), done) << name << ": nothing covers Done";
        click(at);
        ASSERT_TRUE(stepUntil([&] { return menu->presentedViewController() == nullptr; })) << name;
        settle();
    }
    closeApp();
}

}  // namespace
