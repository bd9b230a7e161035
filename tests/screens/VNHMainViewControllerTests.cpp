// The main menu: its buttons signed in and out of the game service, the
// continue button and next-table view by the stored games, and how it opens
// games (the next waiting game, a game handed over while a screen shows,
// invitations).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "model/FakeGameMatch.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/Leaderboard.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "players/GameStoreTestSupport.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/DWKAchievementOverlayUIController.h"
#include "screens/DWKDebugButtonsView.h"
#include "screens/DWKDebugScreenshotViewController.h"
#include "screens/VNHAIBugReport.h"
#include "screens/VNHAIBugReportDetailViewController.h"
#include "screens/VNHAIBugReportingFormViewController.h"
#include "screens/ScreensTestSupport.h"
#include "screens/GameServiceViewsTestSupport.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHDebuggingAids.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHNewGameServices.h"
#include "screens/VNHOptionsViewController.h"
#include "screens/VNHWebViewController.h"
#include "table/VNHGameViewController.h"
#include "table/VNHNextTableView.h"
#include "table/VNHTablePlay.h"

using namespace platform::ui;

namespace {

// Runs the main menu against a temporary game store, a fake game service and a virtual clock, and
// checks what it shows and which screens it opens. SetUp installs the service and registers the
// scenes, showMenu loads the menu from its storyboard into a window, and settle lets animations
// and presentations end before a test reads the outcome. Tests reach a screen through a button or
// a menu method and then look at the menu's presented controller. Several replace shared settings,
// such as the language, the menu's screens or the new-game services, which outlive a test and so
// are put back afterwards.
class SignInGameCenter : public storetest::FakeGameCenter {
public:
    // Setting it posts nothing: a test that wants the menu's buttons to follow has to post the
    // sign-in notification itself.
    bool signedIn = false;
    bool isLocalPlayerAuthenticated() const override { return signedIn; }
};

class MainMenuTest : public storetest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The fake is installed before the player manager is reset, so that a manager made after
        // the reset meets this service and not an earlier one.
        signIn = std::make_shared<SignInGameCenter>();
        VNHGameCenterServices::setShared(signIn);
        VNHPlayerManager::resetSharedInstance();
        Application::sharedApplication().resetForTesting();
        VNHInstallTableInteraction();
        // Scenes have to be known before showMenu asks the storyboard for its first controller,
        // and before the menu opens further ones.
        VNHRegisterScreenScenes();
        VNHMainViewController::registerScenes();
    }
    void TearDown() override {
        // A test may end before it has shown a menu, hence the check. Menu and window are let go
        // before the player manager is reset.
        if (window) window->setHidden(true);
        menu.reset();
        window.reset();
        // Undoes the hooks a test may have set; they can capture that test's locals, which are
        // gone by now.
        VNHMainViewController::setScreens(VNHMainMenuScreens::standard());
        VNHPlayerManager::resetSharedInstance();
        StoreTest::TearDown();
    }
    // Each call makes a new menu and window in place of the earlier ones; tests that call it again
    // hide the old window first.
    void showMenu() {
        auto storyboard = Storyboard::storyboardWithName(VNHMainStoryboardName);
        ASSERT_TRUE(storyboard);
        menu = std::dynamic_pointer_cast<VNHMainViewController>(storyboard->instantiateInitialViewController());
        ASSERT_TRUE(menu);
        window = Window::create();
        ViewController::setRootViewController(*window, menu);
        window->makeKeyAndVisible();
        settle();
    }
    // One second of virtual time, which has to cover a dismissal and the presentation that follows
    // it.
    void settle() { advance(1.0); }
    // A stored game against a computer persona that decodes, with the list
    // fields the test wants.
    std::shared_ptr<VNHPersistentGame> storedAIGame(const std::string& opponentListedAs, uint16_t gameType, bool myTurn,
                                                     double lastMove) {
        auto state = manager()->persistentGameStateForNewAIGameAgainst(
            VNHPlayerManager::playerManager()->playerForPlayerID("AI:1"));
        auto game = state->persistentGame();
        // From here on just the list fields change. The game itself stays one against AI:1, so it
        // opens even when it is listed as AI:M2 with type 2.
        game->setOpponentPlayerID(opponentListedAs);
        game->setGameType(gameType);
        game->setMyTurn(myTurn);
        game->setLastMoveDate(platform::Date{lastMove});
        manager()->saveChanges();
        return game;
    }
    // Null when nothing is presented and also when the screen on top of the menu is not a game.
    std::shared_ptr<VNHGameViewController> shownGame() const {
        return std::dynamic_pointer_cast<VNHGameViewController>(menu->presentedViewController());
    }

    // The same object the game services hold, so a change of signedIn here is what the menu reads.
    std::shared_ptr<SignInGameCenter> signIn;
    std::shared_ptr<VNHMainViewController> menu;
    std::shared_ptr<Window> window;
};

TEST_F(MainMenuTest, GameServiceButtonsFollowTheSignIn) {
    showMenu();
    // The last round signs out again, so the buttons must go back to disabled and not just start
    // that way.
    for (bool signedIn : {false, true, false}) {
        signIn->signedIn = signedIn;
        platform::NotificationCenter::defaultCenter().post(platform::gamekit::kPlayerAuthenticationDidChangeNotificationName);
        EXPECT_EQ(menu->achievementsButton()->isEnabled(), signedIn);
        EXPECT_EQ(menu->leaderboardsButton()->isEnabled(), signedIn);
        // The rest of the menu works either way.
        EXPECT_TRUE(menu->newGameButton()->isEnabled());
        EXPECT_TRUE(menu->gameListButton()->isEnabled());
        EXPECT_TRUE(menu->optionsButton()->isEnabled());
    }
    EXPECT_EQ(menu->buttonGroupView()->alpha(), 1.0);
    EXPECT_EQ(menu->resumeGameButton()->titleLabel()->text(), "Continue");
}

TEST_F(MainMenuTest, ContinueButtonAndNextTableFollowTheWaitingGames) {
    struct Row {
        const char* what;
        std::vector<Fields> games;
        bool continueEnabled;
        const char* shownOpponent;  // null: the next-table view is empty
    };
    // The button and the view follow different rules. A game waiting for the opponent can be
    // continued but names no next table; the running computer game does both, the finished one
    // neither.
    const std::vector<Row> table = {
        {"no games", {}, false, nullptr},
        {"an online game waiting for the opponent", {{.uuid = "o", .opponentPlayerID = "G:7", .gameType = 1}}, true, nullptr},
        {"a finished game", {{.uuid = "f", .opponentPlayerID = "AI:1", .rematchState = 3}}, false, nullptr},
        {"a running game against a computer",
         {{.uuid = "l", .opponentPlayerID = "AI:1", .lastMove = 5}}, true, "AI:1"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        // A store of its own for each row.
        VNHGameManager::resetSharedInstance();
        VNHPlayerManager::resetSharedInstance();
        // Replaced after both managers are reset, so that neither carries games or players from
        // the old home into this row.
        home = std::make_unique<testsupport::TempHome>();
        for (const Fields& f : row.games) storedGame(f);
        manager()->saveChanges();
        showMenu();
        EXPECT_EQ(menu->resumeGameButton()->isEnabled(), row.continueEnabled);
        auto shown = menu->nextTableView()->player();
        if (row.shownOpponent) {
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->playerID(), row.shownOpponent);
        } else {
            EXPECT_FALSE(shown);
        }
        window->setHidden(true);
    }
}

// The menu's next-table view stands beside the continue button and covers
// no button; each persona's name, the longest too, shows whole on it, in
// both languages. The version reads whole along the left edge, turned, at
// the foot of the menu.
TEST_F(MainMenuTest, TheNextTableViewCoversNoButtonAndShowsTheLongestNamesWhole) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        platform::Bundle::main().setPreferredLocalizations({language});
        showMenu();
        const auto root = menu->view();
        // A frame is in its superview's coordinates, so rectangles from different parents have to
        // be brought into the menu's before they are compared. The view must have a superview.
        const auto inRoot = [&](const ViewRef& v) { return v->superview()->convertRect(v->frame(), root.get()); };
        auto next = menu->nextTableView();
        for (const char* id : {"AI:1", "AI:M2", "AI:M1", "AI:T1"}) {
            auto persona = VNHPlayerManager::playerManager()->playerForPlayerID(id);
            ASSERT_TRUE(persona);
            SCOPED_TRACE(persona->name());
            next->setPlayer(persona, false);
            ASSERT_FALSE(next->isHidden());
            EXPECT_EQ(next->supplementaryTextLabel()->text(), persona->name());
            EXPECT_FALSE(next->supplementaryTextLabel()->isTextCutShort());
        }
        const Rect card = inRoot(next);
        EXPECT_TRUE(root->bounds().contains(card));
        for (const auto& button : {menu->resumeGameButton(), menu->newGameButton(), menu->gameListButton(),
                                   menu->manualButton(), menu->achievementsButton(), menu->leaderboardsButton(),
                                   menu->optionsButton(), menu->infoButton()})
            EXPECT_FALSE(card.intersects(inRoot(button))) << button->titleLabel()->text();

        auto version = menu->versionLabel();
        ASSERT_TRUE(version);
        EXPECT_EQ(version->text(), "1.0 (1)");
        EXPECT_FALSE(version->isTextCutShort());
        const Rect turned = inRoot(version);
        EXPECT_GT(turned.height(), turned.width());
        // The label's box reaches one point past the left edge and ends two points above the
        // bottom, so the box cannot show whether the letters fit; the drawn pixels below do.
        EXPECT_NEAR(turned.minX(), -1, 1e-6);
        EXPECT_NEAR(turned.maxY(), root->bounds().height() - 2, 1e-6);
        // What it draws, letters and shadow, stays inside the screen, clear
        // of its left and bottom edges.
        const auto drawn = platform::ui::render::imageOfView(*version, 2);
        // Starting with the bounds turned inside out lets the first drawn pixel set all four; if
        // none is found, minX stays above maxX and the assertion after the loop stops the test.
        double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
        for (int y = 0; y < drawn->pixelHeight(); ++y)
            for (int x = 0; x < drawn->pixelWidth(); ++x)
                if ((drawn->pixelAt(x, y) & 0xff) > 0x08) {
                    // The picture has two pixels to a point and a pixel has width, so pixel 10
                    // covers 5.0 to 5.5: its near edge counts for the minimum, its far edge for
                    // the maximum.
                    minX = std::min(minX, x / 2.0), maxX = std::max(maxX, (x + 1) / 2.0);
                    minY = std::min(minY, y / 2.0), maxY = std::max(maxY, (y + 1) / 2.0);
                }
        ASSERT_LT(minX, maxX) << "nothing drawn";
        // The pixel bounds are in the label's own coordinates, before the turn. Converting them to
        // the menu's applies the turn, and left and bottom then mean the edges of the screen.
        const Rect ink = version->convertRect(Rect(minX, minY, maxX - minX, maxY - minY), root.get());
        EXPECT_GE(ink.minX(), 2) << "the letters at the left edge";
        EXPECT_LE(ink.maxY(), root->bounds().height() - 3) << "the letters at the bottom edge";
        window->setHidden(true);
    }
    // The choice belongs to the shared main bundle, so an empty list takes it back for the tests
    // that follow.
    platform::Bundle::main().setPreferredLocalizations({});
}

TEST_F(MainMenuTest, TheNextTableOpensTheGameOfTheOpponentItNames) {
    // An auto-matched game (type 2) comes first in the list's own order, the
    // invited one (type 1, moved later) first under the opponent order.
    auto autoMatched = storedAIGame("AI:M2", 2, true, 100);
    auto invited = storedAIGame("AI:1", 1, true, 200);
    showMenu();
    ASSERT_TRUE(menu->nextTableView()->player());
    EXPECT_EQ(menu->nextTableView()->player()->playerID(), "AI:1");
    menu->nextTableView()->invisibleOverlayButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    settle();
    auto screen = shownGame();
    ASSERT_TRUE(screen);
    // Opening the first game of the list's own order would give the one listed as AI:M2; the
    // unique identifier shows that the named opponent's game came up.
    EXPECT_EQ(screen->gameFlowController()->gameState()->UUID(), invited->uniqueIdentifier());
    (void)autoMatched;
}

TEST_F(MainMenuTest, AGameHandedOverWhileAScreenShowsOpensOnceThatScreenHasGone) {
    auto stored = storedAIGame("AI:1", 0, true, 100);
    showMenu();
    auto list = std::make_shared<ViewController>();
    menu->presentViewController(list, false);
    settle();
    ASSERT_EQ(menu->presentedViewController(), list);
    // Opened after the list is up, so it catches messages from the handover alone.
    platform::LogCapture log;
    auto state = manager()->runningGameStateForUUID(stored->uniqueIdentifier());
    ASSERT_TRUE(state);
    // The menu is still presenting the list, and a second presentation on top of it would be
    // refused with the message looked for below. The game therefore has to wait until the list is
    // dismissed.
    menu->displayGameStateIfAppropriate(state);
    settle();
    EXPECT_FALSE(log.contains("Attempt to present")) << ::testing::PrintToString(log.lines());
    auto screen = shownGame();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->gameFlowController()->gameState(), state);

    // With a game screen up, another game is dropped.
    auto other = storedAIGame("AI:M2", 0, true, 50);
    menu->displayGameStateIfAppropriate(manager()->runningGameStateForUUID(other->uniqueIdentifier()));
    settle();
    EXPECT_EQ(shownGame(), screen);
    EXPECT_EQ(menu->currentGameViewController(), screen);
}

TEST_F(MainMenuTest, InvitationsThatNameNoSingleKnownPlayerChangeNothing) {
    showMenu();
    int newGameScreens = 0;
    VNHMainMenuScreens screens;
    screens.newGameScreen = [&] {
        ++newGameScreens;
        return std::make_shared<ViewController>();
    };
    VNHMainViewController::setScreens(screens);
    platform::LogCapture log;
    const struct {
        std::vector<std::string> ids;
        const char* logged;
    } table[] = {
        {{"G:1", "G:2"}, "can't handle this"},
        {{}, "can't handle this"},
    };
    // Two names are too many to choose from and none is too few: both are logged, and the menu
    // stays as it was.
    for (const auto& row : table) {
        menu->handleInviteFromGameCenter(row.ids);
        settle();
        EXPECT_TRUE(log.contains(row.logged));
        EXPECT_EQ(menu->presentedViewController(), nullptr);
    }
    EXPECT_EQ(newGameScreens, 0);
    // A known player: the new-game screen comes up.
    std::vector<std::string> askedFor;
    screens.findGameAgainstOnlineOpponent = [&](ViewController&, const std::shared_ptr<VNHPlayer>& player) {
        askedFor.push_back(player->playerID());
    };
    VNHMainViewController::setScreens(screens);
    // A computer persona is the known player here; its single id brings up the new-game screen
    // inside a header container and starts one search for it.
    menu->handleInviteFromGameCenter({"AI:1"});
    settle();
    EXPECT_EQ(newGameScreens, 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController()));
    EXPECT_EQ(askedFor, (std::vector<std::string>{"AI:1"}));
}

TEST_F(MainMenuTest, TheTutorialOfferOpensATutorialGameAndLeavesOnceItIsUp) {
    showMenu();
    // The declining round comes first, because the accepting one ends with a game screen over the
    // menu. The flag also decides the count: 3 buttons without the manual, 4 with it.
    for (bool withManual : {false, true}) {
        VNHMainViewController::showTutorialDialogInView(menu->view(), menu, withManual);
        settle();
        std::shared_ptr<VNHAvatarDialogView> dialog;
        for (const auto& v : menu->view()->subviews())
            if (auto d = std::dynamic_pointer_cast<VNHAvatarDialogView>(v)) dialog = d;
        ASSERT_TRUE(dialog);
        int shown = 0;
        for (const auto& b : {dialog->o_button1View, dialog->o_button2View, dialog->o_button3View, dialog->o_button4View})
            if (auto button = b.lock(); button && !button->isHidden()) ++shown;
        EXPECT_EQ(shown, withManual ? 4 : 3);
        if (!withManual) {
            // No thanks: the dialog goes, nothing opens.
            dialog->o_button4View.lock()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
            settle();
            EXPECT_EQ(dialog->superview(), nullptr);
            EXPECT_EQ(menu->presentedViewController(), nullptr);
            continue;
        }
        // Listen: a tutorial game comes up, and only then the dialog goes.
        dialog->o_button1View.lock()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        // Read before the clock moves: the dialog has to cover the menu until the game is up, so
        // the tap alone must not remove it.
        EXPECT_NE(dialog->superview(), nullptr);
        settle();
        auto screen = shownGame();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->gameFlowController()->gameState()->tutorialType(), TutorialTypeListen);
        EXPECT_EQ(dialog->superview(), nullptr);
    }
}

// Looks at direct children only, not deeper, and returns the first whose type is T or derived from
// it, or null if there is none.
template <class T>
std::shared_ptr<T> subviewOfClass(const ViewRef& parent) {
    for (const auto& v : parent->subviews())
        if (auto found = std::dynamic_pointer_cast<T>(v)) return found;
    return nullptr;
}

// With the debugging aids on, the menu and the table carry their strips, and
// the buttons reach the tools; off, neither has one.
TEST_F(MainMenuTest, DebuggingAidsAreReachableWhenSwitchedOn) {
    // The switch is global, so a local object turns it off in its destructor, which also runs when
    // an assertion leaves the test early.
    struct Off {
        ~Off() { VNHDebuggingAids::setEnabled(false); }
    } off;
    showMenu();
    EXPECT_FALSE(subviewOfClass<DWKDebugButtonsView>(menu->view())) << "off by default";
    window->setHidden(true);

    // Switched on before a new menu is made; the strip is then looked for in that menu, not in the
    // one already shown.
    VNHDebuggingAids::setEnabled(true);
    showMenu();
    auto strip = subviewOfClass<DWKDebugButtonsView>(menu->view());
    ASSERT_TRUE(strip);
    // A strip's elements need not be buttons, so the cast skips the others. Null comes back when
    // no button has the title for its normal state.
    auto buttonTitled = [](const DWKDebugButtonsView& s, const std::string& title) -> std::shared_ptr<Button> {
        for (const auto& e : s.elementsArray())
            if (auto b = std::dynamic_pointer_cast<Button>(e); b && b->titleForState(ControlStates::Normal) == title)
                return b;
        return nullptr;
    };
    for (const char* title : {"Hide", "Screenshot", "Tally", "Bug report", "Banners"})
        EXPECT_TRUE(buttonTitled(*strip, title)) << title;

    // Every achievement as a banner, one after another, over the window.
    auto banners = VNHDebuggingAids::achievementBanners();
    buttonTitled(*strip, "Banners")->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // Counted before the clock moves, with a banner already on show: the showing one is still in
    // the queue, so the size equals the number of identifiers.
    EXPECT_EQ(banners->achievementQueue().size(), VNHAchievementManager::allAchievementIdentifiers().size());
    EXPECT_TRUE(banners->showsAchievements());
    ASSERT_TRUE(banners->overlayWindow());
    EXPECT_EQ(banners->overlayWindow()->window(), window);
    const auto first = banners->titleLabel()->text();
    advance(4.1);
    EXPECT_NE(banners->titleLabel()->text(), first) << "the second banner follows the first";
    // Steps of 4.0 s let the banners run out one by one; the bound of 200 steps ends the loop if
    // the queue never empties.
    for (int i = 0; i < 200 && banners->showsAchievements(); ++i) advance(4.0);
    EXPECT_TRUE(banners->achievementQueue().empty());

    // A picture of the window, full screen.
    buttonTitled(*strip, "Screenshot")->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    settle();
    auto shot = std::dynamic_pointer_cast<DWKDebugScreenshotViewController>(menu->presentedViewController());
    ASSERT_TRUE(shot);
    ASSERT_TRUE(shot->screenshotImage());
    EXPECT_EQ(shot->screenshotImage()->size().width, window->bounds().width());
    shot->dismissAction();
    settle();
    ASSERT_FALSE(menu->presentedViewController());

    // No report yet: nothing opens; then the newest report opens in the detail screen.
    buttonTitled(*strip, "Bug report")->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    settle();
    EXPECT_FALSE(menu->presentedViewController());
    auto state = manager()->persistentGameStateForNewAIGameAgainst(
        VNHPlayerManager::playerManager()->playerForPlayerID("AI:1"));
    const std::string docs = platform::documentsDirectory();
    std::filesystem::create_directories(docs);
    // The names tell number order from text order. As text, "-" sorts before "." and "1" before
    // "2", so GameData-10 would come first and GameData last; by number, and by order of writing,
    // GameData-10 is the newest.
    for (const char* name : {"GameData.vnhbugreport", "GameData-2.vnhbugreport", "GameData-10.vnhbugreport"}) {
        // The file name doubles as the report's message, which lets the detail screen tell below
        // which file was opened.
        auto report = VNHAIBugReport::reportOfGame(*state, name);
        ASSERT_TRUE(platform::writeFileAtomically(docs + "/" + name, report.binaryRepresentation()));
    }
    buttonTitled(*strip, "Bug report")->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    settle();
    auto detail = std::dynamic_pointer_cast<VNHAIBugReportDetailViewController>(menu->presentedViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->bugReport()->message, "GameData-10.vnhbugreport");
    detail->dismissViewControllerAction();
    settle();

    // The table of a game against a computer: its strip starts folded, and
    // "AI bug" opens the report form for the game on the table.
    menu->displayGameStateIfAppropriate(state);
    settle();
    auto screen = shownGame();
    ASSERT_TRUE(screen);
    auto tableStrip = subviewOfClass<DWKDebugButtonsView>(screen->view());
    ASSERT_TRUE(tableStrip);
    EXPECT_TRUE(buttonTitled(*tableStrip, "AI bug")->isHidden());
    buttonTitled(*tableStrip, "Show")->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    buttonTitled(*tableStrip, "AI bug")->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    settle();
    auto form = std::dynamic_pointer_cast<VNHAIBugReportingFormViewController>(screen->presentedViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->gameState(), screen->gameState());
    form->cancel();
    settle();
}

// The game service's screens, without the service behind them.
class MatchmakerServices : public VNHNewGameServices {
public:
    bool presentMatchmaker(ViewController& presenting, const std::vector<std::string>& invitees, bool showExisting,
                           std::weak_ptr<platform::gamekit::TurnBasedMatchmakerViewControllerDelegate> delegate) override {
        // Kept so that a test can end the screen itself, by cancelling it or by passing it to the
        // delegate's calls.
        matchmaker = screenstest::presentQuietMatchmaker(presenting, invitees, showExisting, std::move(delegate));
        return true;
    }
    // Whatever service match comes in, the same fake goes out, so its quit counter can be read
    // after the menu has asked for the match itself.
    std::shared_ptr<VNHGameMatch> gameMatch(const std::shared_ptr<platform::gamekit::TurnBasedMatch>&) override {
        return match;
    }
    std::shared_ptr<platform::gamekit::GameCenterViewController> makeGameCenterViewController() override {
        return std::make_shared<screenstest::QuietGameCenterScreen>();
    }
    std::shared_ptr<screenstest::QuietMatchmaker> matchmaker;
    std::shared_ptr<modeltest::FakeGameMatch> match = std::make_shared<modeltest::FakeGameMatch>();
};

TEST_F(MainMenuTest, TheHiddenButtonsMatchmakerClosesOnAMatchOrCancelAndQuitsWhatThePlayerLeaves) {
    enum Outcome { Found, Cancelled, Failed, Quit };
    // A match found or a cancel closes the matchmaker; an error or a quit leaves it up, and the
    // quit alone counts on the game's match. A null log means that no message is checked.
    const struct {
        const char* name;
        Outcome outcome;
        bool stays;
        int quits;
        const char* log;
    } cases[] = {
        {"found", Found, false, 0, "didFindMatch:]"},
        {"cancelled", Cancelled, false, 0, nullptr},
        {"failed", Failed, true, 0, "didFailWithError:]"},
        {"quit", Quit, true, 1, "playerQuitForMatch:]"},
    };
    auto services = std::make_shared<MatchmakerServices>();
    auto previous = VNHNewGameServices::setShared(services);
    showMenu();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is shared by the rounds, so its counter has to start from zero in each.
        services->match->quits = 0;
        menu->showGameCenterMatchesUI();
        settle();
        auto matchmaker = services->matchmaker;
        ASSERT_TRUE(matchmaker);
        ASSERT_EQ(menu->presentedViewController(), matchmaker);
        EXPECT_TRUE(matchmaker->showExistingMatches());
        platform::LogCapture log;
        auto found = screenstest::emptyServiceMatch();
        switch (c.outcome) {
            case Found: menu->turnBasedMatchmakerViewControllerDidFindMatch(*matchmaker, found); break;
            // Starts at the matchmaker itself; the other outcomes are handed straight to the menu
            // as its delegate.
            case Cancelled: matchmaker->cancel(); break;
            case Failed: menu->turnBasedMatchmakerViewControllerDidFailWithError(*matchmaker, platform::Error{"GKErrorDomain", 3}); break;
            case Quit: menu->turnBasedMatchmakerViewControllerPlayerQuitForMatch(*matchmaker, found); break;
        }
        settle();
        EXPECT_EQ(menu->presentedViewController() == matchmaker, c.stays);
        EXPECT_EQ(shownGame(), nullptr);  // a found match goes to the list, not to the screen
        EXPECT_EQ(services->match->quits, c.quits);
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.log;
        }
        // Takes down the matchmaker of the rounds that leave it up, so the next one opens over a
        // free menu.
        menu->dismissViewControllerAnimated(false);
        settle();
    }
    VNHNewGameServices::setShared(previous);
}

TEST_F(MainMenuTest, ManualAboutAndOptionsOpenTheirScreens) {
    showMenu();
    struct Case {
        const char* name;
        void (VNHMainViewController::*action)();
        const char* title;
        bool bottomBar;
    };
    const Case cases[] = {{"about", &VNHMainViewController::showAboutScreen, "ABOUTVIEW_TITLE", false},
                          {"manual", &VNHMainViewController::transitionToManualScreen, "MANUALVIEW_TITLE", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (menu.get()->*c.action)();
        settle();
        auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController());
        ASSERT_TRUE(container);
        EXPECT_EQ(container->titleString(), platform::Bundle::main().localizedString(c.title));
        auto web = std::dynamic_pointer_cast<VNHWebViewController>(container->containedViewController());
        ASSERT_TRUE(web);
        EXPECT_TRUE(web->isPageLoaded());
        if (c.bottomBar) {
            // The bar's right button is the reading's play button, on show.
            auto right = container->bottomBarRightButton();
            // The same button object, not just an equal title: the web screen holds the
            // container's own right button.
            EXPECT_EQ(web->manualVoiceOverButton(), right);
            ASSERT_TRUE(right);
            EXPECT_FALSE(right->isHidden());
            EXPECT_EQ(right->titleForState(ControlStates::Normal).value_or(""),
                      platform::Bundle::main().localizedString("MANUALVIEW_VOICEOVER_BUTTON_PLAY"));
        }
        auto centre = container->bottomBarCenterButton();
        // The about screen may lack the button, hide it or have it out of the window; all three
        // count as no bottom bar, and for the manual none may hold.
        EXPECT_EQ(centre && !centre->isHidden() && centre->window(), c.bottomBar);
        if (c.bottomBar) {
            // The centre button offers the tutorial over the manual, without the manual option.
            centre->sendActionsForControlEvents(ControlEvent::TouchUpInside);
            settle();
            std::shared_ptr<VNHAvatarDialogView> dialog;
            for (const auto& v : container->view()->subviews())
                if (auto d = std::dynamic_pointer_cast<VNHAvatarDialogView>(v)) dialog = d;
            ASSERT_TRUE(dialog);
            auto manualButton = dialog->o_button3View.lock();
            // Being gone, hidden or outside a window all count as not offered, since the outlet is
            // weak and may be empty.
            EXPECT_TRUE(!manualButton || manualButton->isHidden() || !manualButton->window());
        }
        menu->dismissViewControllerAnimated(false);
        settle();
    }

    // The options panel slides in, and its back button closes it through the menu.
    menu->showOptions();
    settle();
    auto panel = std::dynamic_pointer_cast<VNHOptionsViewController>(menu->optionsViewController());
    ASSERT_TRUE(panel);
    // The panel lives inside the menu's view and is not presented, so it is reached through
    // optionsViewController; the buttons behind it fade out while it is open and return
    // afterwards.
    EXPECT_EQ(panel->view()->superview(), menu->view());
    EXPECT_EQ(menu->buttonGroupView()->alpha(), 0);
    panel->o_backButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    settle();
    EXPECT_EQ(menu->buttonGroupView()->alpha(), 1);
}

// A change of the signed-in player takes every screen away that may show the
// previous player's games, back to the menu; the new-game screen on top
// stays, as it follows the sign-in itself.
TEST_F(MainMenuTest, AChangeOfPlayerLeavesOnlyTheNewGameScreenOnTopUp) {
    showMenu();
    struct Case {
        const char* name;
        void (VNHMainViewController::*open)();
        bool somethingOverIt;
        bool stays;
    };
    const Case cases[] = {{"the new-game screen", &VNHMainViewController::transitionToNewGameScreen, false, true},
                          {"a screen over the new-game screen", &VNHMainViewController::transitionToNewGameScreen, true,
                           false},
                          {"the game list", &VNHMainViewController::showResumeGamesTable, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (menu.get()->*c.open)();
        settle();
        auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController());
        ASSERT_TRUE(container);
        if (c.somethingOverIt) {
            // Presented from the container and not from the menu, so that the new-game screen is
            // still up but no longer on top.
            container->presentViewController(std::make_shared<ViewController>(), false);
            settle();
        }
        platform::NotificationCenter::defaultCenter().post(VNHGameCenterManagerDidChangeLocalPlayerNotification);
        settle();
        // The local pointer keeps the container alive, so the comparison asks whether this very
        // screen is still presented, not whether some screen is.
        EXPECT_EQ(menu->presentedViewController() == container, c.stays);
        if (c.stays) {
            EXPECT_FALSE(container->presentedViewController());
        }
        menu->dismissViewControllerAnimated(false);
        settle();
        ASSERT_FALSE(menu->presentedViewController());
    }
}

TEST_F(MainMenuTest, LeaderboardsAndAchievementsShowTheServicesScreenOnlyWhenSignedIn) {
    auto services = std::make_shared<MatchmakerServices>();
    auto previous = VNHNewGameServices::setShared(services);
    showMenu();
    const struct {
        void (VNHMainViewController::*action)();
        int viewState;
    } buttons[] = {{&VNHMainViewController::showLeaderBoards, platform::gamekit::GameCenterViewControllerStateLeaderboards},
                   {&VNHMainViewController::showAchievements, platform::gamekit::GameCenterViewControllerStateAchievements}};
    for (bool signedIn : {false, true}) {
        // Nothing is posted here, unlike in the test of the buttons: the action has to ask the
        // service when it is called.
        signIn->signedIn = signedIn;
        for (const auto& button : buttons) {
            SCOPED_TRACE(std::to_string(signedIn) + " " + std::to_string(button.viewState));
            (menu.get()->*button.action)();
            settle();
            auto screen = std::dynamic_pointer_cast<platform::gamekit::GameCenterViewController>(menu->presentedViewController());
            ASSERT_EQ(screen != nullptr, signedIn);
            if (!screen) continue;
            EXPECT_EQ(screen->viewState(), button.viewState);
            // While the service's screen is up the menu changes its status bar style and
            // rasterizes its layer; both have to be undone by the time the screen has closed.
            EXPECT_EQ(menu->preferredStatusBarStyle(), StatusBarStyle::Default);
            EXPECT_TRUE(menu->view()->layer()->shouldRasterize());
            screen->done();
            settle();
            EXPECT_EQ(menu->presentedViewController(), nullptr);
            EXPECT_EQ(menu->preferredStatusBarStyle(), StatusBarStyle::LightContent);
            EXPECT_FALSE(menu->view()->layer()->shouldRasterize());
        }
    }
    VNHNewGameServices::setShared(previous);
}

}  // namespace
