// An online game in the app's real window against a second process: Alice
// plays in this process with the mouse, from the menu on, on an X server of
// the test's own; Bob is the online test driver (a computer behaviour choosing
// his moves) in a process of his own; both use one embedded service file.
// Bob invites Alice and makes the first move; Alice's app starts, finds the
// game on the menu and opens it; and the seams of the table and its sheet are
// looked at as a player meets them:
// - the rematch Bob asked for and Alice accepts: her result sheet leaves the
//   new deal by itself;
// - Bob's move that ends the round, with Alice's information sheet open: the
//   sheet goes before the move is shown, and the result comes on its own;
// - declining the next rematch with another game waiting: the next table is
//   built once the sheet has gone;
// - Bob leaving while Alice lays a card with her information open: the board
//   stays as it is, the sheet says that he left, no button sound plays.
// Pictures of each moment are kept with the test's artifacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "WindowAppTestSupport.h"

#include "online/OnlineDriverProcess.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHPlayerManager.h"
#include "online/VNHGameCenterManager.h"
#include "screens/VNHEndOfGameScreens.h"
#include "screens/VNHShortDialogView.h"
#include "table/VNHGameViewController.h"
#include "table/VNHNextTableView.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

namespace {

class WindowOnlineTest : public screentest::WindowAppTest {
protected:
    void SetUp() override {
        WindowAppTest::SetUp();
        resetSharedServices();
        VNHTableEffectObserver() = [this](const std::string& name) { sounds.push_back(name); };
    }
    void TearDown() override {
        VNHTableEffectObserver() = nullptr;
        if (app.window) closeApp();
        bob.reset();
        if (session_) session_->shutdown();
        platform::gamekit::GameKitSession::setShared(nullptr);
        resetSharedServices();
        WindowAppTest::TearDown();
    }
    // Each test's app starts with services of its own home and session.
    static void resetSharedServices() {
        VNHGameCenterManager::resetSharedInstance();
        VNHPlayerManager::resetSharedInstance();
        VNHGameManager::resetSharedInstance();
    }

    // Bob invites Alice and makes the first move; then the app starts as the
    // process does, signs in as Alice to the service file and finds the game
    // in the menu's next-table view, which opens it (Alice accepts it when it
    // asks). Alice's account is made first, by a sign-in of its own.
    std::shared_ptr<VNHGameViewController> bobInvitesThenAliceOpens(std::vector<std::string> bobOptions) {
        std::string why;
        if (!server.start(&why)) {
            skipped = "no X server for the window test: " + why;
            return nullptr;
        }
        platform::gamekit::GameKitSession::Configuration c;
        c.service = service_.path() + "/service.sqlite";
        c.playerName = "alice";
        std::string alice;
        {
            auto first = platform::gamekit::GameKitSession::make(c);
            bool in = false;
            first->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error>) { in = true; });
            EXPECT_TRUE(loop().runUntil([&] { return in; }, 20));
            alice = first->localPlayer()->playerID();
            first->shutdown();
        }
        std::vector<std::string> arguments = {"--service", c.service, "--name", "bob", "--invite", alice};
        arguments.insert(arguments.end(), bobOptions.begin(), bobOptions.end());
        bob = std::make_unique<onlinetest::DriverProcess>(bobHome_.path(), "en_US.UTF-8", arguments);
        if (!bob->lineStartingWith("moves 1")) {
            ADD_FAILURE() << "Bob did not make his first move\n" << bob->errorLog();
            return nullptr;
        }

        session_ = platform::gamekit::GameKitSession::make(c);
        platform::gamekit::GameKitSession::setShared(session_);
        launch();
        if (::testing::Test::HasFatalFailure()) return nullptr;
        auto menu = app.mainViewController;
        if (!menu || !waitFor([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); })) return nullptr;
        if (!waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0 && menu->nextTableView()->player(); }))
            return nullptr;
        settle();
        click(middleOf(menu->nextTableView()));
        std::shared_ptr<VNHGameViewController> screen;
        if (!waitFor([&] { return (screen = menu->currentGameViewController()) && screen->view()->window(); }))
            return nullptr;
        // A game by invitation asks first (playOneMove accepts it); one the
        // service matched starts at once.
        settle();
        return screen;
    }

    // Steps the window and the clock until `done`, giving Bob's process real
    // time to answer; false after `seconds` of real time.
    bool waitFor(const std::function<bool()>& done, double seconds = 90) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            step(0.05);
            if (bob) bob->readAvailable();
        }
        return done();
    }
    static std::shared_ptr<VNHGameState> gameOf(VNHGameViewController& screen) {
        return screen.gameFlowController() ? screen.gameFlowController()->gameState() : nullptr;
    }
    // The invitation's question, when it is up, answered with "Play".
    std::shared_ptr<VNHShortDialogView> acceptInvitationIfAsked(VNHGameViewController& screen) {
        for (const auto& v : screen.view()->subviews())
            if (auto dialog = std::dynamic_pointer_cast<VNHShortDialogView>(v); dialog && dialog->alpha() == 1.0) {
                click(middleOf(dialog->o_rightButton.lock()));
                settle();
                return dialog;
            }
        return nullptr;
    }
    bool myTurnOn(VNHGameViewController& screen) {
        acceptInvitationIfAsked(screen);
        for (const auto& v : screen.view()->subviews())
            if (std::dynamic_pointer_cast<VNHShortDialogView>(v)) return false;
        auto game = gameOf(screen);
        return game && !game->drawPile().empty() && game->currentPlayer() == game->myGamePlayer() &&
               !screen.isInOpponentMoveAnimation() && !screen.currentProposedMove() &&
               screen.handcardViews().size() == 8 && (reachableCard(screen, true).first || reachableCard(screen, false).first);
    }
    std::string said() const {
        std::string out;
        if (bob)
            for (const auto& line : bob->lines()) out += "  " + line + "\n";
        return out;
    }
    std::string describe(VNHGameViewController& screen) {
        auto game = gameOf(screen);
        if (!game) return "no game";
        std::string out = "type " + std::to_string(game->gameType()) + ", " + std::to_string(game->playLog().size()) +
                          " moves, pile " + std::to_string(game->drawPile().size()) + ", " +
                          (game->currentPlayer() == game->myGamePlayer() ? "Alice" : "Bob") + " to move, hand " +
                          std::to_string(screen.handcardViews().size()) +
                          (screen.isInOpponentMoveAnimation() ? ", showing Bob's move" : "") +
                          (screen.currentProposedMove() ? ", a card in play" : "");
        for (const auto& v : screen.view()->subviews())
            if (std::dynamic_pointer_cast<VNHShortDialogView>(v)) out += ", a dialog up";
        return out;
    }
    // Lays or discards a hand card with the mouse: it is then in play.
    void layACard(VNHGameViewController& screen) {
        auto [card, at] = reachableCard(screen, true);
        const bool playing = bool(card);
        if (!card) std::tie(card, at) = reachableCard(screen, false);
        ASSERT_TRUE(card) << "no hand card can be reached with the mouse";
        drag(at, Point{at.x, playing ? 220.0 : 400.0});
        step(0.5);
        ASSERT_TRUE(screen.currentProposedMove());
    }
    // One whole move of Alice's: a card laid, then a draw, from a discard
    // pile when `fromDiscardPile` and one offers a card.
    void playOneMove(VNHGameViewController& screen, bool fromDiscardPile) {
        ASSERT_TRUE(waitFor([&] { return myTurnOn(screen); })) << "Alice's turn did not come: " << describe(screen)
                                                               << "\nBob said:\n" << said() << bob->errorLog();
        auto game = gameOf(screen);
        const size_t before = game->playLog().size();
        ASSERT_NO_FATAL_FAILURE(layACard(screen));
        VNHCardViewRef top;
        if (fromDiscardPile)
            for (const auto& pile : screen.centerRowPiles())
                if (pile.size() > 1 && pile.back()->cardState() == kVNHCardViewStateDrawable) top = pile.back();
        if (top) {
            click(middleOf(top));
        } else {
            const Rect pile = screen.drawPileView()->frame();
            click(Point{pile.midX(), std::min(pile.midY(), 560.0)});
        }
        step(0.1);
        // Hers is applied (Bob's answer may already have followed).
        ASSERT_GT(game->playLog().size(), before);
        ASSERT_TRUE(game->playLog()[before].gamePlayer()->isMe());
    }
    // Alice's moves until the round ends on the last card of the draw pile,
    // taken by Bob (`bobLast`) or by Alice: she draws from a discard pile
    // whenever the count would hand the last card to the other one.
    void playUntilTheLastCardGoesTo(VNHGameViewController& screen, bool bobLast) {
        auto game = gameOf(screen);
        for (;;) {
            if (bobLast && game->drawPile().size() == 1 && game->currentPlayer() != game->myGamePlayer()) return;
            ASSERT_FALSE(game->drawPile().empty()) << (bobLast ? "Alice took the last card" : "Bob took the last card");
            if (game->currentPlayer() != game->myGamePlayer()) {
                ASSERT_TRUE(waitFor([&] { return game->currentPlayer() == game->myGamePlayer() || game->drawPile().empty(); }))
                    << bob->errorLog();
                continue;
            }
            const size_t n = game->drawPile().size();
            ASSERT_NO_FATAL_FAILURE(playOneMove(screen, n > 1 && n % 2 == (bobLast ? 1u : 0u)));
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
        waitFor([&] { return (sheet = VNHCurrentEndOfGameSheet()) && sheet->window() && sheet->alpha() == 1.0; }, 20);
        return sheet;
    }

    std::string skipped;
    std::unique_ptr<onlinetest::DriverProcess> bob;
    std::vector<std::string> sounds;

private:
    testsupport::TempDir service_, bobHome_;
    std::shared_ptr<platform::gamekit::GameKitSession> session_;
};

TEST_F(WindowOnlineTest, WindowOnlineTheRematchTheLastMoveAndTheNextTableMeetTheSheetRightly) {
    auto screen = bobInvitesThenAliceOpens({"--rematches", "1"});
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
    ASSERT_TRUE(waitFor([&] { return game->rematchID() == 1 && !game->drawPile().empty(); }, 20)) << bob->errorLog();
    ASSERT_TRUE(waitFor([&] { return result->window() == nullptr; }, 10)) << "the result stays over the new deal";
    EXPECT_EQ(VNHCurrentEndOfGameSheet(), nullptr);
    EXPECT_EQ(sheetsOn(*screen), 0u);
    EXPECT_EQ(gameOf(*screen), game);
    ASSERT_TRUE(waitFor([&] { return screen->handcardViews().size() == 8; }, 20));
    settle();
    savePicture("WindowOnline-rematch.png");

    // A game against a persona waits meanwhile.
    auto waiting = VNHGameManager::gameManager()->persistentGameStateForNewAIGameAgainst(
        VNHPlayerManager::playerManager()->playerForPlayerID("AI:1"));
    ASSERT_TRUE(waiting);
    VNHGameManager::gameManager()->saveChanges();

    // Bob's move ends the rematch while Alice looks at her information: the
    // sheet goes before the move is shown, and the result comes on its own.
    ASSERT_NO_FATAL_FAILURE(playUntilTheLastCardGoesTo(*screen, true));
    auto information = openInformation(*screen);
    ASSERT_TRUE(information);
    EXPECT_FALSE(game->drawPile().empty()) << "Bob's last move came before the information was up";
    ASSERT_TRUE(waitFor([&] { return game->drawPile().empty(); })) << bob->errorLog();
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
    ASSERT_TRUE(waitFor([&] { return result->window() == nullptr; }, 10));
    ASSERT_TRUE(waitFor([&] { return gameOf(*screen) && gameOf(*screen)->UUID() == waiting->UUID(); }, 10));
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
    EXPECT_EQ(bob->finish(), 0) << bob->errorLog();
}

}  // namespace
