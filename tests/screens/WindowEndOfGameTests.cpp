// The game of the table's window playthrough, played to its end with the
// mouse on an X server of the test's own: the end-of-game sheet comes over
// the table, its Share writes the result and says where (or, with a file in
// the folder's place, that nothing was saved), and a click on its
// "Yes" starts the rematch on the same table. And a new player's first game,
// lost, in the whole app in English and German: the sheet tells no change
// of skill without a sign, the trend arrow points down, and nothing on its
// score graph covers anything else.
#include <gtest/gtest.h>

#include "ai/VNHComputerPlayerRecord.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameServices.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "players/VNHGameManager.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/WindowHost.h"
#include "model/DWKUIActivityAdditions.h"
#include "platform/ui/AlertView.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHResultSharing.h"
#include "table/TableWindowTest.h"
#include "WindowAppTestSupport.h"
#include "platform/base/Bundle.h"
#include "players/VNHPlayer.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHGameAchievementInformationView.h"
#include "screens/VNHGameProgressStatisticsView.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHSegmentedPaperButton.h"
#include "screens/VNHSkillTrendIndicatorView.h"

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

    // A file where the folder goes: nothing is written, and the player is
    // asked to check that the path, on a line of its own, is a folder, in
    // each language.
    ASSERT_TRUE(platform::removeItem(VNHSharedResultsDirectory()));
    ASSERT_TRUE(platform::writeFileAtomically(VNHSharedResultsDirectory(), std::string_view("in the way")));
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        platform::Bundle::main().setPreferredLocalizations({language});
        clickIn(sheet->o_shareButton);
        for (int i = 0; i < 10; ++i) step(0.05);
        ASSERT_TRUE(sheet->shareSheet()) << "no share chooser";
        clickIn(sheet->shareSheet()->buttonForActivityType(UIActivityTypeMail));
        for (int i = 0; i < 10; ++i) step(0.05);
        told = AlertView::topAlertView();
        ASSERT_TRUE(told) << "the player is not told that nothing was saved";
        EXPECT_EQ(told->title(), platform::localized("SHARE_NOT_WRITTEN_TITLE"));
        EXPECT_EQ(told->message(), platform::format(platform::localized("SHARE_NOT_WRITTEN_MESSAGE"),
                                                    VNHSharedResultsDirectory()));
        savePicture(std::string("WindowEndOfGame-not-shared-") + language + ".png");
        ASSERT_TRUE(AlertView::answerTopAlertWithButtonIndex(0));
        for (int i = 0; i < 10; ++i) step(0.05);
    }
    platform::Bundle::main().setPreferredLocalizations({});
    ASSERT_TRUE(platform::removeItem(VNHSharedResultsDirectory()));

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

// A new player's first game in the app in the language, every card
// discarded, so that the persona wins; its sheet is looked at and pictured.
// The app starts once per process: one test per language.
class WindowFirstGameTest : public screentest::WindowAppTest {
protected:
    void TearDown() override {
        platform::Bundle::main().setPreferredLocalizations({});
        WindowAppTest::TearDown();
    }
    void loseTheFirstGame(const char* language) {
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
        platform::Bundle::main().setPreferredLocalizations({language});
        platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
        ASSERT_NO_FATAL_FAILURE(launchSignedInAtMenu());
        auto menu = app.mainViewController;
        // The deal and the persona's choices: the same game every run. Seeded
        // once the app has started, which seeds the generator from the system.
        platform::srandom(3);
        // New Game: the tutorial offered and turned down, the first persona.
        std::shared_ptr<VNHNewGameTableViewController> newGame;
        std::shared_ptr<VNHAvatarDialogView> offer;
        ASSERT_NO_FATAL_FAILURE(openNewGameWithTheOffer(newGame, offer));
        click(middleOf(offer->o_button4View.lock()));
        settle();
        click(middleOf(newGame->tableView()->cellForRowAtIndexPath(IndexPath{0, 0})));
        std::shared_ptr<VNHGameViewController> screen;
        ASSERT_TRUE(stepUntil([&] { return (screen = menu->currentGameViewController()) != nullptr; }));
        auto game = screen->gameFlowController()->gameState();

        // Every card discarded, the draw pile drawn from: the persona wins.
        for (int guard = 0; guard < 6000 && !game->roundFinished(); ++guard) {
            const auto& hand = screen->handcardViews();
            const bool mine = game->currentPlayer() == game->myGamePlayer() && !screen->isInOpponentMoveAnimation() &&
                              !screen->currentProposedMove() && hand.size() == 8 &&
                              std::all_of(hand.begin(), hand.end(), [](const auto& v) { return v->isUserInteractionEnabled(); });
            // A new player's first table shows the level's goals passing over
            // it; a click that meets one opens them: back to the board.
            if (auto goals = std::dynamic_pointer_cast<VNHGameAchievementInformationView>(screen->currentGameEndAndInformationView());
                goals && goals->window()) {
                const auto board = goals->o_showBoardButton;
                auto hit = app.window->hitTest(middleOf(board), nullptr);
                if (hit && hit->isDescendantOfView(board.get())) click(middleOf(board));
                step(0.1);
                continue;
            }
            // A card discarded: the draw pile ends the turn.
            if (screen->currentProposedMove() && screen->drawPileView()->enabled() && !screen->isInOpponentMoveAnimation()) {
                const Rect pile = screen->drawPileView()->frame();
                click(Point{pile.midX(), std::min(pile.midY(), 560.0)});
                step(0.2);
                continue;
            }
            if (!mine) {
                step(0.1);
                continue;
            }
            auto [card, at] = reachableCard(*screen, false);
            if (!card) std::tie(card, at) = reachableCard(*screen, true);
            if (!card) savePicture("WindowEndOfGame-first-stuck.png");
            ASSERT_TRUE(card) << game->playLog().size() << " moves";
            drag(at, Point{at.x, 400.0});
            step(0.5);
        }
        if (!game->roundFinished()) savePicture("WindowEndOfGame-first-stuck.png");
        ASSERT_TRUE(game->roundFinished()) << game->playLog().size() << " moves";
        std::shared_ptr<VNHGameEndAndInformationView> sheet;
        ASSERT_TRUE(stepUntil([&] {
            sheet = VNHCurrentEndOfGameSheet();
            return sheet && sheet->window() && sheet->animationState() >= VNHGameEndAnimationStateAchievements;
        }, 60));
        settle();
        ASSERT_LT(game->myGamePlayer()->currentScore(), game->opponentGamePlayer()->currentScore()) << "not lost";
        const std::string pictures = std::string("WindowEndOfGame-first-lost-") + language;
        savePicture(pictures + "-game.png");

        // The score graph: every emoticon whole and apart, none over the label.
        const auto& graph = *sheet->gameProgressStatisticsView;
        const auto& label = *graph.scoreDiffLabel();
        const Rect text(label.frame().minX(), label.frame().minY(), label.sizeThatFits({0, 0}).width, label.frame().height());
        for (const auto& marker : graph.markers()) {
            EXPECT_FALSE(marker->frame().intersects(text)) << "an emoticon over the graph's label";
            for (const auto& other : graph.markers()) {
                if (other == marker) continue;
                EXPECT_FALSE(marker->frame().intersects(other->frame())) << "two emoticons over each other";
            }
        }

        // The skill: zero for zero, and the trend of a loss points down.
        click(middleOf(sheet->segmentedPaperButton->buttonForSegementAtIndex(2)));
        settle();
        savePicture(pictures + "-skill.png");
        const std::string zero = VNHPlayer::playerSkillNumberFormatter().stringFromNumber(0.0);
        EXPECT_EQ(sheet->o_mySkillLabel->text(), zero);
        EXPECT_EQ(sheet->o_mySkillChangeLabel->text(), zero) << "a change of nothing, with no sign";
        EXPECT_FALSE(sheet->o_mySkillChangeLabel->isHidden());
        // The arrow's picture points 0.35 pi below the horizontal; turned, a
        // falling trend still points below it.
        const auto& t = sheet->o_myTrendView->transform();
        EXPECT_GT(std::atan2(t.b, t.a) + 0.35 * M_PI, 0.1) << "the trend arrow of a lost game does not point down";
        closeApp();
    }
};

TEST_F(WindowFirstGameTest, WindowEndOfGameALostFirstGameShowsAnUnsignedZeroAFallingTrendAndNothingCoveredInEnglish) {
    loseTheFirstGame("en");
}

TEST_F(WindowFirstGameTest, WindowEndOfGameALostFirstGameShowsAnUnsignedZeroAFallingTrendAndNothingCoveredInGerman) {
    loseTheFirstGame("de");
}

}  // namespace
