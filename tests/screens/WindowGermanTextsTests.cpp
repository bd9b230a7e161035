// The app in German, in a real window on an X server of the test's own, driven
// by the mouse through the window's event path: the menu, the new-game screen
// with the tutorial offer, a table with the action overlay over a selected
// card, the information sheet over the running game, the game list with a
// row's leave button, the game service's achievements and friends screens and
// the options. A picture of each is written to the test's artifact folder,
// and on each no label or button title is cut off: German texts run longer
// than the English ones the screens were laid out for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>

#include "WindowOnlineSteps.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/gamekit/FriendsViewController.h"
#include "platform/gamekit/GameCenterViewController.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Text.h"
#include "players/VNHGameCenterServices.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHResumeGameTableViewController.h"
#include "table/VNHGameViewController.h"
#include "table/VNHGameViewOverlayUIController.h"

using namespace platform::ui;

namespace {

// The visible labels under the view whose text does not fit: more lines than
// the label shows, or one line wider than the label, at the size it is drawn.
void collectTextsThatDoNotFit(const View& view, std::vector<std::string>& found) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    const auto hasLetters = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c) || c >= 0x80; });
    };
    // Numbers (scores, counts, the version) are no texts of the tables.
    if (const auto* label = dynamic_cast<const Label*>(&view); label && hasLetters(label->text())) {
        TextStyle style = label->textStyle();
        style.font = label->font()->withSize(label->displayedFontSize());
        const Size bounds = insetRect(label->bounds(), label->textInsets()).size;
        bool fits = true;
        if (label->numberOfLines() == 1) {
            fits = measureText(label->text(), style, 0).width <= bounds.width + 0.5;
        } else {
            const Size shown = measureText(label->text(), style, bounds.width);
            style.numberOfLines = 0;
            fits = measureText(label->text(), style, bounds.width).height <= shown.height + 0.5;
        }
        if (!fits) found.push_back(label->text());
    }
    for (const auto& subview : view.subviews()) collectTextsThatDoNotFit(*subview, found);
}

class WindowGermanTest : public screentest::WindowAppTest {
protected:
    void SetUp() override {
        WindowAppTest::SetUp();
        platform::Bundle::main().setPreferredLocalizations({"de"});
    }
    void TearDown() override {
        platform::Bundle::main().setPreferredLocalizations({});
        WindowAppTest::TearDown();
    }
    // The picture of what the window shows now, and every text on it fits.
    void pictureWhereEveryTextFits(const std::string& name) {
        savePicture(name);
        std::vector<std::string> cut;
        collectTextsThatDoNotFit(*app.window, cut);
        for (const auto& text : cut) ADD_FAILURE() << name << ": \"" << text << "\" does not fit";
    }
};

TEST_F(WindowGermanTest, WindowGermanTextsFitTheMenuNewGameTableSheetAndList) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    ASSERT_NO_FATAL_FAILURE(launchSignedInAtMenu());
    auto menu = app.mainViewController;
    settle();
    pictureWhereEveryTextFits("WindowGerman-menu.png");

    // New Game: the opponents, and over them the tutorial's offer.
    std::shared_ptr<VNHNewGameTableViewController> newGame;
    std::shared_ptr<VNHAvatarDialogView> offer;
    ASSERT_NO_FATAL_FAILURE(openNewGameWithTheOffer(newGame, offer));
    settle();
    pictureWhereEveryTextFits("WindowGerman-newgame-offer.png");
    click(middleOf(offer->o_button4View.lock()));
    settle();
    pictureWhereEveryTextFits("WindowGerman-newgame.png");

    // A persona's table; a click on a hand card selects it: Anlegen, Abwerfen, Abbrechen.
    click(middleOf(newGame->tableView()->cellForRowAtIndexPath(IndexPath{0, 0})));
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_TRUE(stepUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
    ASSERT_TRUE(stepUntil([&] {
        auto game = screen->gameFlowController()->gameState();
        return game->currentPlayer() == game->myGamePlayer() && !screen->isInOpponentMoveAnimation() &&
               screen->handcardViews().size() == 8 && reachableCard(*screen, true).first;
    }));
    settle();
    const auto overlay = screen->overlayController();
    click(reachableCard(*screen, true).second);
    ASSERT_TRUE(stepUntil([&] { return !overlay->buttonGroupView()->isHidden() && overlay->buttonGroupView()->alpha() > 0.99; }));
    settle();
    EXPECT_EQ(overlay->cancelButton()->currentTitle(), std::optional<std::string>("Abbrechen"));
    pictureWhereEveryTextFits("WindowGerman-table-overlay.png");
    click(middleOf(overlay->cancelButton()));
    ASSERT_TRUE(stepUntil([&] { return overlay->buttonGroupView()->isHidden() || overlay->buttonGroupView()->alpha() < 0.01; }));

    // The information sheet over the running game, which has hardly begun.
    click(middleOf(screen->o_infoButton.lock()));
    std::shared_ptr<VNHGameEndAndInformationView> sheet;
    ASSERT_TRUE(stepUntil([&] { return (sheet = VNHCurrentEndOfGameSheet()) && sheet->window(); }));
    settle();
    EXPECT_EQ(sheet->o_surrenderQuestionLabel->text(), "Spiel verlassen?");
    pictureWhereEveryTextFits("WindowGerman-sheet.png");
    click(middleOf(sheet->o_showBoardButton));
    ASSERT_TRUE(stepUntil([&] { return !sheet->window(); }));
    sheet.reset();

    // Back through the container to the menu, then the game list with the
    // running game's row swiped open.
    screen->dismissViewControllerAnimated(true);
    ASSERT_TRUE(stepUntil([&] { return shownContained() != nullptr; }));
    settle();
    ASSERT_NO_FATAL_FAILURE(leaveContainer());
    click(middleOf(menu->gameListButton()));
    std::shared_ptr<VNHResumeGameTableViewController> list;
    ASSERT_TRUE(stepUntil([&] { return (list = std::dynamic_pointer_cast<VNHResumeGameTableViewController>(shownContained())) != nullptr; }));
    settle();
    pictureWhereEveryTextFits("WindowGerman-list.png");
    auto cell = list->tableView()->cellForRowAtIndexPath(IndexPath{1, 0});
    ASSERT_TRUE(cell);
    const Rect f = cell->superview()->convertRect(cell->frame(), nullptr);
    drag(Point{f.maxX() - 30, f.midY()}, Point{f.minX() + 40, f.midY()});
    settle();
    ASSERT_EQ(list->tableView()->indexPathForRowShowingDeleteConfirmation(), std::optional<IndexPath>(IndexPath{1, 0}));
    pictureWhereEveryTextFits("WindowGerman-list-leave.png");

    // Back to the menu: the game service's own achievements list, closed with
    // its Done button, then the options panel.
    auto listContainer = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu->presentedViewController());
    click(middleOf(listContainer->O_backButton.lock()));
    ASSERT_TRUE(stepUntil([&] { return menu->presentedViewController() == nullptr; }));
    settle();
    click(middleOf(menu->achievementsButton()));
    std::shared_ptr<platform::gamekit::GameCenterViewController> achievements;
    ASSERT_TRUE(stepUntil([&] {
        achievements = std::dynamic_pointer_cast<platform::gamekit::GameCenterViewController>(menu->presentedViewController());
        return achievements && achievements->statusLabel() && achievements->statusLabel()->text() != "Wird geladen \u2026";
    }));
    settle();
    pictureWhereEveryTextFits("WindowGerman-achievements.png");
    std::shared_ptr<Button> done;
    for (const auto& v : achievements->tableView()->tableHeaderView()->subviews())
        if (auto button = std::dynamic_pointer_cast<Button>(v)) done = button;
    ASSERT_TRUE(done);
    EXPECT_EQ(done->currentTitle(), std::optional<std::string>("Fertig"));
    click(middleOf(done));
    ASSERT_TRUE(stepUntil([&] { return menu->presentedViewController() == nullptr; }));
    settle();
    click(middleOf(menu->optionsButton()));
    settle();
    pictureWhereEveryTextFits("WindowGerman-options.png");

    closeApp();
}

}  // namespace

namespace {

// The game service's friends screen in German, reached from the new-game
// screen's Invite: a request of another player with its two buttons, and the
// line that says a request went out; every text fits.
class WindowGermanFriendsTest : public screentest::OnlineWindowTest {
protected:
    void SetUp() override {
        OnlineWindowTest::SetUp();
        resetSharedServices();
        platform::Bundle::main().setPreferredLocalizations({"de"});
    }
    void TearDown() override {
        if (app.window) closeApp();
        for (auto& s : others_) s->shutdown();
        shutDownSession();
        resetSharedServices();
        platform::Bundle::main().setPreferredLocalizations({});
        OnlineWindowTest::TearDown();
    }
    std::vector<std::shared_ptr<platform::gamekit::GameKitSession>> others_;
};

TEST_F(WindowGermanFriendsTest, WindowGermanTextsFitTheFriendsScreen) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    testsupport::TempDir service;
    const std::string file = service.path() + "/service.sqlite";
    ASSERT_NO_FATAL_FAILURE(launchSignedInAs(file, "bob"));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    for (const char* name : {"carol", "dora"}) {
        bool in = false;
        others_.push_back(gamekittest::signedInSession(file, name, &in));
        ASSERT_TRUE(in) << name;
    }
    std::promise<std::optional<platform::Error>> asked;
    others_[0]->localPlayer()->sendFriendRequest(VNHGameCenterServices::shared()->localPlayerID(),
                                                 [&](auto error) { asked.set_value(error); });
    const auto refused = asked.get_future().get();
    ASSERT_FALSE(refused) << refused->description();

    auto newGame = openNewGame(*menu);
    auto matchmaker = newGame ? openMatchmaker(*newGame) : nullptr;
    auto friends = matchmaker ? openFriends(*matchmaker) : nullptr;
    ASSERT_TRUE(friends);
    ASSERT_TRUE(waitFor([&] { return aliases(friends->requests()) == std::vector<std::string>{"carol"}; }))
        << friends->statusLabel()->text();
    click(middleOf(friends->nameField()));
    ASSERT_TRUE(host->pushTextInput("dora"));
    step(0.1);
    click(middleOf(friends->tableView()->cellForRowAtIndexPath(IndexPath{0, 0})->accessoryView()));
    ASSERT_TRUE(waitFor([&] { return !friends->isBusy() && friends->nameField()->text().empty(); }))
        << friends->statusLabel()->text();
    settle();
    EXPECT_EQ(friends->statusLabel()->text(), "Freundschaftsanfrage an dora gesendet.");
    EXPECT_EQ(std::dynamic_pointer_cast<Button>(friends->acceptButtonForRequest(0))->currentTitle(),
              std::optional<std::string>("Annehmen"));
    savePicture("WindowGerman-friends.png");
    std::vector<std::string> cut;
    collectTextsThatDoNotFit(*app.window, cut);
    for (const auto& text : cut) ADD_FAILURE() << "\"" << text << "\" does not fit";
}

// Opened while the game service cannot be reached, the friends screen says so
// in the player's words and language; what the connection said goes to the log.
TEST_F(WindowGermanFriendsTest, WindowGermanFriendsScreenWithTheServiceAway) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    testsupport::TempDir folder;
    auto service = std::make_unique<gamekittest::ServiceProcess>(folder.path() + "/service.sqlite");
    ASSERT_FALSE(service->url().empty());
    platform::gamekit::GameKitSession::Configuration c;
    c.service = service->url();
    c.playerName = "bob";
    c.secretFile = folder.path() + "/secret";
    ASSERT_NO_FATAL_FAILURE(launchWith(c));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    auto newGame = openNewGame(*menu);
    auto matchmaker = newGame ? openMatchmaker(*newGame) : nullptr;
    ASSERT_TRUE(matchmaker);
    platform::LogCapture log;
    ASSERT_TRUE(service->stop());
    auto friends = openFriends(*matchmaker);
    ASSERT_TRUE(friends);
    settle();
    EXPECT_EQ(friends->statusLabel()->text(),
              "Der Spieldienst ist nicht erreichbar. Versuche es sp\u00e4ter noch einmal.");
    EXPECT_TRUE(log.contains(": no connection to the game service at " + c.service));
    // Lists it could not load claim nothing ("Noch keine Freunde.").
    for (long section : {platform::gamekit::FriendsViewController::kRequestsSection,
                         platform::gamekit::FriendsViewController::kFriendsSection})
        EXPECT_EQ(friends->tableViewCellForRowAtIndexPath(*friends->tableView(), {section, 0})->textLabel()->text(), "");
    savePicture("WindowGerman-friends-service-away.png");
    std::vector<std::string> cut;
    collectTextsThatDoNotFit(*app.window, cut);
    for (const auto& text : cut) ADD_FAILURE() << "\"" << text << "\" does not fit";
}

}  // namespace
