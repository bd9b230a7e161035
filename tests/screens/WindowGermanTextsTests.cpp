// The app in German, in a real window on an X server of the test's own, driven
// by the mouse through the window's event path: the menu, the new-game screen
// with the tutorial offer, a table with the action overlay over a selected
// card, the information sheet over the running game, the game list with a
// row's leave button, the game service's achievements, matchmaker and friends
// screens and the options. A picture of each is written to the test's artifact folder,
// and on each no label or button title is cut off: German texts run longer
// than the English ones the screens were laid out for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>

#include "WindowOnlineSteps.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/gamekit/FriendsViewController.h"
#include "platform/gamekit/GameCenterViewController.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/TurnBasedMatchmakerViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Text.h"
#include "players/VNHGameCenterServices.h"
#include "screens/DWKDebugButtonsView.h"
#include "screens/VNHAIBugReportingFormViewController.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHDebuggingAids.h"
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
    // The testers' bug-report form in `language`, opened by the mouse from the
    // debugging strip of a persona's table: its question and buttons are the
    // tables' words and fit. Sent where no mail can be written (a file stands
    // where the outbox goes), the alert says whom to write to, and fits.
    void bugReportFormIn(const char* language, const std::string& question, const std::string& send,
                         const std::string& notSent) {
        struct Off {
            ~Off() { VNHDebuggingAids::setEnabled(false); }
        } off;
        platform::Bundle::main().setPreferredLocalizations({language});
        VNHDebuggingAids::setEnabled(true);
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
        platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
        ASSERT_NO_FATAL_FAILURE(launchSignedInAtMenu());
        auto menu = app.mainViewController;
        // The tutorial's offer counts as answered.
        platform::UserDefaults::standard().setBool(VNHUserDefaultsDidAskAboutTutorial, true);
        click(middleOf(menu->newGameButton()));
        std::shared_ptr<VNHNewGameTableViewController> newGame;
        ASSERT_TRUE(stepUntil([&] {
            return (newGame = std::dynamic_pointer_cast<VNHNewGameTableViewController>(shownContained())) != nullptr;
        }));
        settle();
        click(middleOf(newGame->tableView()->cellForRowAtIndexPath(IndexPath{0, 0})));
        std::shared_ptr<VNHGameViewController> screen;
        ASSERT_TRUE(stepUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
        settle();
        std::shared_ptr<DWKDebugButtonsView> strip;
        for (const auto& v : screen->view()->subviews())
            if (auto found = std::dynamic_pointer_cast<DWKDebugButtonsView>(v)) strip = found;
        ASSERT_TRUE(strip);
        const auto titled = [&](const std::string& title) -> std::shared_ptr<Button> {
            for (const auto& e : strip->elementsArray())
                if (auto b = std::dynamic_pointer_cast<Button>(e); b && b->titleForState(ControlStates::Normal) == title)
                    return b;
            return nullptr;
        };
        click(middleOf(titled("Show")));
        ASSERT_TRUE(stepUntil([&] { return !titled("AI bug")->isHidden() && titled("AI bug")->alpha() > 0.99; }));
        settle();
        click(middleOf(titled("AI bug")));
        std::shared_ptr<VNHAIBugReportingFormViewController> form;
        ASSERT_TRUE(stepUntil([&] {
            return (form = std::dynamic_pointer_cast<VNHAIBugReportingFormViewController>(screen->presentedViewController())) &&
                   form->view()->window();
        }));
        settle();
        EXPECT_EQ(form->O_infoLabel()->text(), question);
        const auto formButton = [&](const std::string& title) -> std::shared_ptr<Button> {
            for (const auto& v : form->view()->subviews())
                if (auto b = std::dynamic_pointer_cast<Button>(v); b && b->currentTitle() == title) return b;
            return nullptr;
        };
        const auto sendButton = formButton(send), cancelButton = formButton(platform::localized("CANCEL"));
        ASSERT_TRUE(sendButton) << send;
        ASSERT_TRUE(cancelButton);
        pictureWhereEveryTextFits(std::string("Window-bug-report-form-") + language + ".png");

        ASSERT_TRUE(platform::writeFileAtomically(platform::appHomeDirectory() + "/Outbox", std::string_view("a file")));
        click(middleOf(sendButton));
        ASSERT_TRUE(stepUntil([] { return platform::ui::AlertView::topAlertView() != nullptr; }));
        settle();
        EXPECT_EQ(platform::ui::AlertView::topAlertView()->title(), notSent);
        pictureWhereEveryTextFits(std::string("Window-bug-report-not-sent-") + language + ".png");
        EXPECT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));
        settle();
        // The form stays open after a failed send, the tester's text kept; Cancel closes it.
        click(middleOf(cancelButton));
        ASSERT_TRUE(stepUntil([&] { return !screen->presentedViewController(); }));
        closeApp();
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

TEST_F(WindowGermanTest, WindowGermanTextsFitTheBugReportForm) {
    bugReportFormIn("de", "Was hat der Computer-Entdecker falsch gemacht?", "Senden", "Fehlerbericht nicht gesendet");
}

TEST_F(WindowGermanTest, WindowEnglishTextsFitTheBugReportForm) {
    bugReportFormIn("en", "What did the computer explorer do wrong?", "Send", "Bug Report Not Sent");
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
    // The picture of what the window shows now, and every text on it fits.
    void pictureWhereEveryTextFits(const std::string& name) {
        savePicture(name);
        std::vector<std::string> cut;
        collectTextsThatDoNotFit(*app.window, cut);
        for (const auto& text : cut) ADD_FAILURE() << name << ": \"" << text << "\" does not fit";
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
    pictureWhereEveryTextFits("WindowGerman-friends.png");
}

// The matchmaker in German, reached from the new-game screen's Invite after an
// auto-match game was started there that nobody has joined yet: its row offers
// to leave it ("Verlassen", as the game list says), not to give it up, and the
// friends row's second line fits.
TEST_F(WindowGermanFriendsTest, WindowGermanTextsFitTheMatchmakerWithAGameNobodyJoined) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    testsupport::TempDir service;
    ASSERT_NO_FATAL_FAILURE(launchSignedInAs(service.path() + "/service.sqlite", "bob"));
    auto menu = menuOnceSignedIn();
    ASSERT_TRUE(menu);
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    auto automatch = cellInView(*newGame->tableView(), IndexPath{1, 0});
    ASSERT_TRUE(automatch);
    click(middleOf(automatch));
    auto screen = tableShownBy(*menu);
    ASSERT_TRUE(screen);
    const std::string uuid = gameOf(*screen)->UUID();
    click(middleOf(screen->o_backButton.lock()));
    ASSERT_TRUE(waitFor([&] { return menu->presentedViewController() == nullptr; }));
    settle();

    newGame = openNewGame(*menu);
    auto matchmaker = newGame ? openMatchmaker(*newGame) : nullptr;
    ASSERT_TRUE(matchmaker);
    ASSERT_EQ(matchmaker->existingMatches().size(), 1u);
    EXPECT_EQ(matchmaker->existingMatches()[0]->matchID(), uuid);
    const auto friendsRow = matchmaker->friendsRow();
    ASSERT_TRUE(friendsRow);
    auto friends = cellInView(*matchmaker->tableView(),
                              IndexPath{platform::gamekit::TurnBasedMatchmakerViewController::kInviteSection, *friendsRow});
    ASSERT_TRUE(friends);
    EXPECT_EQ(friends->detailTextLabel()->text(), "Spieler anfragen, Anfragen beantworten");
    auto row = cellInView(*matchmaker->tableView(),
                          IndexPath{platform::gamekit::TurnBasedMatchmakerViewController::kMatchesSection, 0});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->textLabel()->text(), "Zufallsgegner");
    auto leave = std::dynamic_pointer_cast<Button>(row->accessoryView());
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->currentTitle(), std::optional<std::string>("Verlassen"));
    pictureWhereEveryTextFits("WindowGerman-matchmaker.png");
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
    pictureWhereEveryTextFits("WindowGerman-friends-service-away.png");
}

}  // namespace
