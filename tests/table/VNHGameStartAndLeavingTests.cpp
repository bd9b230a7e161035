// Around the turn loop: the replay of the opponent move the board was built
// without, the choice of the next table, and the table keeping its place when
// the status bar changes its height.
#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "table/TableTestSupport.h"
#include "table/VNHTableSounds.h"
#include "table/VNHTablePlay.h"

using namespace tabletest;
using namespace platform::ui;

namespace {

// Checks which game the next-table button leads to, then how a table starts and behaves while
// other things change around it. The choice is tested as a plain function; the rest runs on a
// screen opened just after an opponent move, which the board at first holds back. Starting the
// game flow replays that move and hands the turn to the local player. Further tests change the
// status bar's height and post turn notifications for this game and another.
TEST(NextTableChoiceTest, TheGameAfterTheScreensOwnWrappingRound) {
    // Without a new entry the search begins behind the screen's game and wraps: from index 2 of
    // three it comes to 0. With a new entry it begins at the front and passes over the screen's
    // own game, so showing B gives 0 and showing A gives 1. No other game means no index.
    struct Case {
        const char* name;
        std::vector<bool> isScreensGame;
        bool newEntry;
        std::optional<size_t> next;
    } cases[] = {
        {"showing B of A B C", {false, true, false}, false, 2},
        {"showing C of A B C", {false, false, true}, false, 0},
        {"showing A of A B C", {true, false, false}, false, 1},
        {"new entry while showing B", {false, true, false}, true, 0},
        {"new entry while showing A", {true, false, false}, true, 1},
        {"screen's game not listed", {false, false}, false, 0},
        {"only the screen's game", {true}, false, std::nullopt},
        {"nothing waits", {}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VNHNextTableCandidateIndex(c.isScreensGame, c.newEntry), c.next);
    }
}

class GameStartTest : public PlayingTableTest {
protected:
    // Runs even after a failed ASSERT, so a height of 40 is not carried into the next test; the
    // steps below count on starting from 20.
    void TearDown() override {
        changeStatusBarHeight(20);
        PlayingTableTest::TearDown();
    }
    // A running game whose last move is the opponent's; its seat never moves by itself.
    void openAfterOpponentMove(uint32_t seed) {
        // Builds the game afresh from the same seed with one move more each time, until the last
        // logged move is the opponent's. The check for an empty log guards back().
        for (int moves = 3;; ++moves) {
            game = playedGame(seed, moves);
            if (!game->playLog().empty() && !game->playLog().back().gamePlayer()->isMe()) break;
        }
        // Kept in a member as well, so that a test can read how often the opponent was asked for a
        // move.
        opponent = std::make_shared<CountingBehaviour>();
        std::static_pointer_cast<Record>(game->opponentGamePlayer()->player())->behaviour = opponent;
        screen = showGame(game);
    }
    // Meant for opponent moves: a played card is looked for on the opponent's track of its colour,
    // a discarded one only on top of its colour's pile. Cards are compared by pointer.
    bool onBoard(const VNHGameMove& move) const {
        const VNHCard* card = move.handcard();
        if (move.isPlayMove()) {
            const auto& played = screen->opponentExpeditionProgressViews()[card->expeditionType()]->cardsPlayed();
            return std::find(played.begin(), played.end(), card) != played.end();
        }
        const auto& pile = screen->centerRowPiles()[card->expeditionType()];
        return !pile.empty() && pile.back()->card() == card;
    }

    std::shared_ptr<VNHGameState> game;
    std::shared_ptr<CountingBehaviour> opponent;
};

TEST_F(GameStartTest, TheTakenBackOpponentMoveIsReplayedThenTheLoopGoesOn) {
    for (uint32_t seed : {3u, 8u}) {
        SCOPED_TRACE(seed);
        sounds.clear();
        openAfterOpponentMove(seed);
        // A copy, so the move stays at hand however the log changes once the flow runs.
        const VNHGameMove move = game->playLog().back();
        // At this point the log already has the move while the board does not show it;
        // startGameFlow() uses up this state and begins the animation.
        ASSERT_TRUE(screen->opponentMoveTakenBackToStartWith());
        EXPECT_FALSE(onBoard(move));
        screen->startGameFlow();
        EXPECT_FALSE(screen->opponentMoveTakenBackToStartWith());
        EXPECT_TRUE(screen->isInOpponentMoveAnimation());
        advance(2.5);
        EXPECT_FALSE(screen->isInOpponentMoveAnimation());
        EXPECT_TRUE(onBoard(move)) << "the replayed move stays on the board";
        EXPECT_NE(std::find(sounds.begin(), sounds.end(), move.isPlayMove() ? "Play Card" : "Discard Card"), sounds.end());
        // The loop went on: it is the local player's turn now, the opponent was not asked.
        EXPECT_FALSE(flow->needsStarting());
        // The replay shows a move already made, so it must not ask the opponent for a new one.
        EXPECT_EQ(opponent->asked, 0);
        EXPECT_EQ(screen->handcardViews().size(), game->myGamePlayer()->handCards().size());
    }
}

TEST_F(GameStartTest, StatusBarChangesMoveTheTableOnlyByTheChangeOfHeight) {
    openAfterOpponentMove(5);
    screen->viewWillLayoutSubviews();
    const auto back = screen->o_backButton.lock();
    const auto card = screen->handcardViews().front();
    // The front of a pile is its base marker, which is there even when no card has been discarded.
    const auto pileBase = screen->centerRowPiles()[0].front();
    ASSERT_TRUE(back && card && pileBase);
    struct Step {
        double height;
        double handAndPiles, topBar;  // movement of the centres
    } steps[] = {
        {40, -20, -10},  // an in-call bar
        {40, 0, 0},      // told again without a change: nothing creeps
        {40, 0, 0},
        {20, 20, 10},
        {20, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.height);
        // Read anew for each step, so the table above gives movements, not positions. From 20 to
        // 40 the hand and piles go up by the full 20 and the top bar by half of it; going back
        // undoes both.
        const double backY = back->center().y, cardY = card->center().y, pileY = pileBase->center().y;
        changeStatusBarHeight(s.height);
        advance(0.5);
        EXPECT_DOUBLE_EQ(card->center().y - cardY, s.handAndPiles);
        EXPECT_DOUBLE_EQ(pileBase->center().y - pileY, s.handAndPiles);
        EXPECT_DOUBLE_EQ(back->center().y - backY, s.topBar);
    }
}

TEST_F(GameStartTest, AnotherGameTurningToMyTurnFlagsANewEntryButTheScreensOwnDoesNot) {
    openAfterOpponentMove(6);
    auto& center = platform::NotificationCenter::defaultCenter();
    // The game's address tells the screen whose turn changed. Its own game must leave the flag
    // alone.
    center.post(VNHGameStateDidChangeOnlineGameToMyTurnNotification, game.get());
    EXPECT_FALSE(screen->nextTableHasNewEntry());
    auto other = playedGame(9, 2);
    center.post(VNHGameStateDidChangeOnlineGameToMyTurnNotification, other.get());
    EXPECT_TRUE(screen->nextTableHasNewEntry());
    // The exact list also shows that the notification for the screen's own game made no sound.
    EXPECT_EQ(sounds, std::vector<std::string>{"Next Table Available"});
    // Taking the next table consumes the flag, even with no game waiting.
    screen->showNextTable();
    EXPECT_FALSE(screen->nextTableHasNewEntry());
    EXPECT_TRUE(screen->backJumpsBackToMain());
}

}  // namespace
