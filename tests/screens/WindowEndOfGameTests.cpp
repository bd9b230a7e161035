// The game of the table's window playthrough, played to its end with the
// mouse on an X server of the test's own: the end-of-game sheet comes over
// the table, and a click on its "Yes" starts the rematch on the same table.
#include <gtest/gtest.h>

#include <fstream>

#include "ai/VNHComputerPlayerRecord.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameServices.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Dispatch.h"
#include "players/VNHGameManager.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/WindowHost.h"
#include "screens/VNHEndOfGameScreens.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"
#include "table/VNHTablePlay.h"

using namespace platform::ui;
using platform::ui::sdl::WindowHost;
using platform::ui::sdl::WindowHostOptions;

namespace {

// The local rematch as the online operations carry it out (the Game Center
// manager installs them in the app).
class LocalRematchServices : public VNHGameFlowServices {
public:
    void transitionToLocalRematch(VNHGameState& state) override { VNHGameState_transitionToLocalRematch(state); }
};

class WindowEndOfGameTest : public testsupport::VirtualClockTest {
protected:
    void step(double seconds) {
        host->pumpEvents();
        advance(seconds);
        host->presentFrame();
    }
    void mouse(WindowHost::MouseAction action, Point p) {
        ASSERT_TRUE(host->pushMouseEvent(action, int(p.x), int(p.y)));
        step(1.0 / 30);
    }
    void drag(Point from, Point to) {
        using Action = WindowHost::MouseAction;
        mouse(Action::Press, from);
        for (int i = 1; i <= 24; ++i) {
            const double f = double(i) / 24;
            mouse(Action::Drag, Point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        step(0.2);
        mouse(Action::Release, to);
    }
    void click(Point p) {
        mouse(WindowHost::MouseAction::Press, p);
        mouse(WindowHost::MouseAction::Release, p);
    }
    // A hand card (playable or not) and a point of it that a click reaches.
    std::pair<VNHCardViewRef, Point> reachableCard(bool wantPlayable) {
        const auto root = play.screen->view();
        for (const auto& v : play.screen->handcardViews()) {
            if (play.screen->canPlayCard(v->card()) != wantPlayable) continue;
            const Rect f = v->superview()->convertRect(v->frame(), root.get());
            for (double fx : {0.5, 0.2, 0.8, 0.1, 0.9})
                for (double fy : {0.5, 0.3, 0.7, 0.15}) {
                    const Point p{f.minX() + f.width() * fx, f.minY() + f.height() * fy};
                    if (p.x < 2 || p.y < 2 || p.x > 318 || p.y > 566) continue;
                    for (auto h = root->hitTest(p, nullptr); h; h = h->superview())
                        if (h == v) return {v, p};
                }
        }
        return {nullptr, {}};
    }
    // Plays the local seat's moves with the mouse until the draw pile is empty.
    void playToTheEnd() {
        const auto& game = play.game;
        for (int guard = 0; guard < 4000 && !game->roundFinished(); ++guard) {
            const bool myTurn = game->currentPlayer() == game->myGamePlayer() && !play.screen->isInOpponentMoveAnimation() &&
                                !play.screen->currentProposedMove() && play.screen->handcardViews().size() == 8;
            if (!myTurn) {
                step(0.1);
                continue;
            }
            auto [card, at] = reachableCard(true);
            const bool playing = bool(card);
            if (!card) std::tie(card, at) = reachableCard(false);
            ASSERT_TRUE(card) << "no hand card can be reached with the mouse";
            drag(at, Point{at.x, playing ? 220.0 : 400.0});
            step(0.5);
            const Rect pile = play.screen->drawPileView()->frame();
            click(Point{pile.midX(), std::min(pile.midY(), 560.0)});
            step(0.1);
        }
    }
    void savePicture(const std::string& name) {
        auto picture = host->compositor().snapshot();
        ASSERT_TRUE(picture);
        auto png = picture->pngData();
        ASSERT_TRUE(png);
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }

    testsupport::TempHome home;
    testsupport::XvfbServer server;
    std::unique_ptr<WindowHost> host;
    VNHTablePlay play;
};

TEST_F(WindowEndOfGameTest, WindowTheGameEndsOnTheSheetAndItsYesStartsARematch) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Screen::mainScreen().resetToDefaultProfile();
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    std::string error;
    host = WindowHost::create(WindowHostOptions{false, "end of game", 320, 568, 1.0 / 60, false}, &error);
    ASSERT_TRUE(host) << error;
    VNHGameManager::resetSharedInstance();
    const auto saved = VNHGameViewController::collaborators();
    VNHInstallEndOfGameScreens();
    const auto savedServices = VNHGameServices::shared().setFlowServices(std::make_shared<LocalRematchServices>());
    auto opponent = VNHComputerPlayerRecord::recordForName("AI:1");
    ASSERT_TRUE(opponent);
    play = VNHOpenTableAgainst(opponent, 21);
    for (int i = 0; i < 40; ++i) step(0.05);
    playToTheEnd();
    ASSERT_TRUE(play.game->roundFinished());
    for (int i = 0; i < 80; ++i) step(0.05);  // the last move, the sheet coming in, the graph drawing

    auto sheet = VNHCurrentEndOfGameSheet();
    ASSERT_TRUE(sheet) << "no sheet after the game";
    EXPECT_EQ(sheet->gameState(), play.game);
    ASSERT_TRUE(sheet->window());
    EXPECT_EQ(sheet->footerForm(), VNHGameEndFooterForm::RematchQuestion);
    EXPECT_GE(sheet->animationState(), VNHGameEndAnimationStateAchievements);
    savePicture("WindowEndOfGame-sheet.png");

    const uint16_t rematchBefore = play.game->rematchID();
    const auto yes = sheet->o_confirmRematchButton;
    const Rect f = yes->superview()->convertRect(yes->frame(), play.screen->view().get());
    click(Point{f.midX(), f.midY()});
    for (int i = 0; i < 60; ++i) step(0.05);

    EXPECT_EQ(sheet->window(), nullptr);  // the paper has gone
    EXPECT_EQ(VNHCurrentEndOfGameSheet(), nullptr);
    EXPECT_EQ(play.game->rematchID(), rematchBefore + 1);
    EXPECT_FALSE(play.game->roundFinished());
    EXPECT_FALSE(play.game->drawPile().empty());
    EXPECT_EQ(play.screen->handcardViews().size(), 8u);
    savePicture("WindowEndOfGame-rematch.png");

    play.window->setHidden(true);
    play = VNHTablePlay();
    host.reset();
    VNHGameViewController::setCollaborators(saved);
    VNHGameServices::shared().setFlowServices(savedServices);
    VNHGameManager::resetSharedInstance();
}

}  // namespace
