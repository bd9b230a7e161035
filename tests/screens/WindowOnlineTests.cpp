// The invited player's app in a real window, against an inviter played by
// the online test driver in a process of its own, on one service file. The
// app looks at its games (a pull on the game list) before the inviter's first
// turn has reached the service: it deals a game of its own for the match, and
// the table opened from the list shows that deal. When the inviter's deal
// arrives, the open table takes it over, and the app's own deal is kept in
// its Library. Pictures of both tables are written to the test's artifacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "model/VNHGameFlowController.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "online/VNHGameState+DroppedCopy.h"
#include "online/VNHGameState+Online.h"
#include "online_driver/DriverProcess.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/Files.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/sdl/WindowHost.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHPersistentGame.h"
#include "screens/VNHApplicationLaunch.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHResumeGameTableViewController.h"
#include "screens/VNHShortDialogView.h"
#include "table/TableWindowDriver.h"
#include "table/VNHCardView.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;
using platform::ui::sdl::WindowHostOptions;

namespace {

// Sets an environment variable for the object's lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (previous_) setenv(name_, previous_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

class WindowOnlineTest : public tabletest::WindowDriverTest {
protected:
    void SetUp() override {
        WindowDriverTest::SetUp();
        platform::AudioOutput::useNullOutput();
    }
    // The app's clock is the test's; the driver's is the real one. Each step
    // gives the other process a moment, so that the app's time does not race
    // ahead of it; the guard is real time and only ends a hung run.
    bool stepUntil(const std::function<bool()>& done, double guardSeconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            step(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    void settle() {
        for (int i = 0; i < 12; ++i) step(0.05);
    }
    static Point middleOf(const ViewRef& view) {
        const Rect f = view->superview()->convertRect(view->frame(), nullptr);
        return Point{f.midX(), f.midY()};
    }
    static std::shared_ptr<VNHShortDialogView> invitationDialogOver(VNHGameViewController& screen) {
        for (const auto& view : screen.view()->subviews())
            if (auto dialog = std::dynamic_pointer_cast<VNHShortDialogView>(view)) return dialog;
        return nullptr;
    }
    void launch() {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        Screen::mainScreen().resetToDefaultProfile();
        Application::sharedApplication().resetForTesting();
        std::string error;
        host = WindowHost::create(WindowHostOptions{false, "online", 320, 568, 1.0 / 60, false}, &error);
        ASSERT_TRUE(host) << error;
        app = VNHLaunchApplication({});
        ASSERT_TRUE(app.mainViewController);
    }
    void TearDown() override {
        if (app.window) app.window->setHidden(true);
        app = VNHLaunchedApplication();
        host.reset();
        WindowDriverTest::TearDown();
    }

    testsupport::TempHome home_;
    testsupport::TempDir service_, aliceHome_;
    VNHLaunchedApplication app;
};

TEST_F(WindowOnlineTest, WindowOnlineTheInvitedPlayersOwnDealGivesWayToTheInvitersGame) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string serviceFile = service_.path() + "/service.sqlite";
    ScopedVariable service("VNH_GAME_SERVICE", serviceFile), name("VNH_PLAYER_NAME", "bob");
    ASSERT_NO_FATAL_FAILURE(launch());
    auto menu = app.mainViewController;
    ASSERT_TRUE(stepUntil([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }));
    ASSERT_TRUE(stepUntil([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    const std::string bobID = VNHGameCenterServices::shared()->localPlayerID();
    ASSERT_FALSE(bobID.empty());

    // Alice invites Bob; her first turn waits for the test's word.
    drivertest::DriverProcess alice(aliceHome_.path(), "en_US.UTF-8",
                                    {"--service", serviceFile, "--name", "alice", "--invite", bobID, "--hold-deal"});
    const auto match = alice.lineStartingWith("match ");
    ASSERT_TRUE(match) << alice.errorLog();

    // The game list, pulled down: the app deals its own game for the match.
    click(middleOf(menu->gameListButton()));
    std::shared_ptr<VNHResumeGameTableViewController> list;
    ASSERT_TRUE(stepUntil([&] {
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
    ASSERT_TRUE(stepUntil([&] { return rowOfTheMatch().has_value(); })) << "the pull brought no row for the match";
    settle();
    savePicture("WindowOnline-list.png");

    // Opened from its row, the table shows the app's own deal.
    click(middleOf(list->tableView()->cellForRowAtIndexPath(IndexPath{0, *rowOfTheMatch()})));
    std::shared_ptr<VNHGameViewController> screen;
    ASSERT_TRUE(stepUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
    settle();
    const auto state = screen->gameFlowController()->gameState();
    ASSERT_EQ(state->UUID(), *match);
    const uint32_t ownDeal = state->mersenneSeed();
    savePicture("WindowOnline-own-deal.png");
    // When his own deal lets him begin, the table asks first whether he
    // plays; he does.
    bool accepted = false;
    if (auto dialog = invitationDialogOver(*screen)) {
        accepted = true;
        click(middleOf(dialog->o_rightButton.lock()));
        ASSERT_TRUE(stepUntil([&] { return VNHGameState_didAcceptInvitation(*screen->gameFlowController()->gameState()); }));
        settle();
        savePicture("WindowOnline-own-deal-accepted.png");
    }

    // Alice deals and sends her first turn: the open table becomes her game.
    ASSERT_TRUE(alice.tell("deal"));
    const auto alicesDeal = alice.lineStartingWith("opened ");
    ASSERT_TRUE(alicesDeal) << alice.errorLog();
    ASSERT_NE(std::to_string(ownDeal), *alicesDeal);
    ASSERT_TRUE(stepUntil([&] {
        auto shown = screen->gameFlowController()->gameState();
        return std::to_string(shown->mersenneSeed()) == *alicesDeal;
    })) << "the table kept the app's own deal";
    auto shown = screen->gameFlowController()->gameState();
    // At rest, the board shows her game as it stands: her first move, when
    // she began, played in, and the draw pile's count the game's.
    const auto showsTheGame = [&] {
        auto game = screen->gameFlowController()->gameState();
        return !screen->isInOpponentMoveAnimation() && screen->handcardViews().size() == 8 &&
               screen->drawPileView()->remainingLabel()->text() == std::to_string(game->drawPile().size());
    };
    ASSERT_TRUE(stepUntil(showsTheGame)) << "draw pile shows " << screen->drawPileView()->remainingLabel()->text()
                                         << ", the game has " << shown->drawPile().size();
    for (int i = 0; i < 60; ++i) step(0.05);
    EXPECT_TRUE(showsTheGame());
    // His yes to the invitation holds for her deal too.
    if (accepted) EXPECT_TRUE(VNHGameState_didAcceptInvitation(*shown));
    std::vector<const VNHCard*> handOnTable;
    for (const auto& view : screen->handcardViews()) handOnTable.push_back(view->card());
    auto hand = shown->myGamePlayer()->handCards();
    std::sort(handOnTable.begin(), handOnTable.end());
    std::sort(hand.begin(), hand.end());
    EXPECT_EQ(handOnTable, hand) << "the cards on the table are not the hand of the inviter's deal";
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

}  // namespace
