// The game of the table's window playthrough, played to its end with the
// mouse on an X server of the test's own: the end-of-game sheet comes over
// the table, its Share writes the result and says where, and a click on its
// "Yes" starts the rematch on the same table.
#include <gtest/gtest.h>

#include "ai/VNHComputerPlayerRecord.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameServices.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Dispatch.h"
#include "players/VNHGameManager.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/WindowHost.h"
#include "model/DWKUIActivityAdditions.h"
#include "platform/ui/AlertView.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHResultSharing.h"
#include "table/TableWindowTest.h"

using namespace platform::ui;
using platform::ui::sdl::WindowHost;

namespace {

// The local rematch as the online operations carry it out (the Game Center
// manager installs them in the app).
class LocalRematchServices : public VNHGameFlowServices {
public:
    void transitionToLocalRematch(VNHGameState& state) override { VNHGameState_transitionToLocalRematch(state); }
};

class WindowEndOfGameTest : public tabletest::TableWindowTest {
protected:
    // Plays the local seat's moves with the mouse until the draw pile is empty.
    void playToTheEnd() {
        const auto& game = play.game;
        for (int guard = 0; guard < 4000 && !game->roundFinished(); ++guard) {
            if (!waitingForMyMove()) {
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
    testsupport::TempHome home;
};

TEST_F(WindowEndOfGameTest, WindowTheGameEndsOnTheSheetAndItsYesStartsARematch) {
    if (!openWindow("end of game")) {
        if (!skipped.empty()) GTEST_SKIP() << skipped;
        return;
    }
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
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

    // Share: an activity chosen, the player is told where its text and
    // picture went.
    const auto clickIn = [&](const ViewRef& view) {
        const Rect r = view->superview()->convertRect(view->frame(), play.screen->view().get());
        click(Point{r.midX(), r.midY()});
    };
    clickIn(sheet->o_shareButton);
    for (int i = 0; i < 10; ++i) step(0.05);
    ASSERT_TRUE(sheet->shareSheet()) << "no share chooser";
    clickIn(sheet->shareSheet()->buttonForActivityType(UIActivityTypeMail));
    for (int i = 0; i < 10; ++i) step(0.05);
    auto told = AlertView::topAlertView();
    ASSERT_TRUE(told) << "the player is not told where the result went";
    EXPECT_NE(told->message().find(VNHSharedResultsDirectory()), std::string::npos) << told->message();
    savePicture("WindowEndOfGame-shared.png");
    ASSERT_TRUE(AlertView::answerTopAlertWithButtonIndex(0));
    for (int i = 0; i < 10; ++i) step(0.05);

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
