// A whole game against the persona "AI:1" in a real window on an X server of
// the test's own: every own move goes in as mouse events through the window's
// event path (drag a card up to play or discard it, click the draw pile), and
// the opponent's moves come from the turn loop. Pictures of the start, the
// middle and the end are kept in the build tree's test-artifacts/table_tests.
// Beside it, long expeditions of both sides in the same colours, as the
// window shows them.
#include <gtest/gtest.h>

#include <fstream>

#include "ai/VNHComputerPlayerRecord.h"
#include "model/VNHCard.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/WindowHost.h"
#include "support/XvfbServer.h"
#include "table/TableTestSupport.h"
#include "table/TableWindowDriver.h"
#include "table/VNHExpeditionProgressView.h"
#include "table/VNHTablePlay.h"

using namespace platform::ui;
using platform::ui::sdl::WindowHost;
using platform::ui::sdl::WindowHostOptions;

namespace {

class WindowPlaythroughTest : public tabletest::WindowDriverTest {
protected:
    std::pair<VNHCardViewRef, Point> reachableCard(bool wantPlayable) {
        return WindowDriverTest::reachableCard(*play.screen, wantPlayable);
    }

    VNHTablePlay play;
};

TEST_F(WindowPlaythroughTest, WindowPlaythroughAWholeGameAgainstAI1WithTheMouse) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Screen::mainScreen().resetToDefaultProfile();
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    std::string error;
    host = WindowHost::create(WindowHostOptions{false, "playthrough", 320, 568, 1.0 / 60, false}, &error);
    ASSERT_TRUE(host) << error;
    auto opponent = VNHComputerPlayerRecord::recordForName("AI:1");
    ASSERT_TRUE(opponent);
    play = VNHOpenTableAgainst(opponent, 21);
    for (int i = 0; i < 40; ++i) step(0.05);
    savePicture("WindowPlaythrough-start.png");

    const auto& game = play.game;
    int ownMoves = 0;
    for (int guard = 0; guard < 4000 && !game->roundFinished(); ++guard) {
        const bool myTurn = game->currentPlayer() == game->myGamePlayer() && !play.screen->isInOpponentMoveAnimation() &&
                            !play.screen->currentProposedMove() && play.screen->handcardViews().size() == 8;
        if (!myTurn) {
            step(0.1);
            continue;
        }
        const size_t before = game->playLog().size();
        auto [card, at] = reachableCard(true);
        bool playing = bool(card);
        if (!card) std::tie(card, at) = reachableCard(false);
        ASSERT_TRUE(card) << "no hand card can be reached with the mouse";
        // Up into the tracks to lay it, onto the discard row to discard it.
        drag(at, Point{at.x, playing ? 220.0 : 400.0});
        step(0.5);
        ASSERT_EQ(card->cardState(), playing ? kVNHCardViewStatePlayed : kVNHCardViewStateDiscarded)
            << "move " << ownMoves << " card " << card->card()->identifier();
        const Rect pile = play.screen->drawPileView()->frame();
        click(Point{pile.midX(), std::min(pile.midY(), 560.0)});
        step(0.1);
        ASSERT_EQ(game->playLog().size(), before + 1) << "the draw pile click ended no turn";
        ++ownMoves;
        if (ownMoves == 6) {
            for (int i = 0; i < 20; ++i) step(0.05);
            savePicture("WindowPlaythrough-mid.png");
        }
    }
    for (int i = 0; i < 40; ++i) step(0.05);
    savePicture("WindowPlaythrough-end.png");
    EXPECT_TRUE(game->roundFinished());
    EXPECT_GE(ownMoves, 8);
    EXPECT_EQ(pictures.size(), 3u);
    play.window->setHidden(true);
    play = VNHTablePlay();
    host.reset();
}

// Both sides long in the same colours (the blue of a game that hid the
// opponent's 10 behind the player's 8 among them): in the window's own
// picture every number of both sides shows whole.
TEST_F(WindowPlaythroughTest, WindowPlaythroughLongExpeditionsOfBothSidesShowEveryNumberInTheWindow) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Screen::mainScreen().resetToDefaultProfile();
    std::string error;
    host = WindowHost::create(WindowHostOptions{false, "long expeditions", 320, 568, 1.0 / 60, false}, &error);
    ASSERT_TRUE(host) << error;
    play = VNHOpenTableAgainst(VNHComputerPlayerRecord::recordForName("AI:1"), 21);
    for (int i = 0; i < 20; ++i) step(0.05);
    const struct {
        uint8_t colour;
        std::vector<uint8_t> local, opponent;  // 0 a bet
    } splits[] = {
        {0, {0, 2, 3, 4, 5, 6}, {0, 7, 8, 9, 10}},
        {1, {2, 3, 4, 6, 7, 8}, {5, 9, 10}},
        {2, {2}, {0, 0, 0, 3, 4, 5, 6, 7, 8, 9, 10}},
        {3, {}, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {4, {0, 0, 2, 3, 4, 5, 6, 7, 8, 9}, {10}},
    };
    const auto cards = [](uint8_t t, const std::vector<uint8_t>& values) {
        std::vector<const VNHCard*> out;
        size_t bet = 0;
        for (uint8_t v : values)
            out.push_back(v ? VNHCard::cardForExpeditionType(t, v) : VNHCard::betCardsForExpeditionType(t)[bet++]);
        return out;
    };
    const auto& mine = play.screen->myExpeditionProgressViews();
    const auto& theirs = play.screen->opponentExpeditionProgressViews();
    for (const auto& s : splits) {
        mine[s.colour]->resetToInitialState();
        mine[s.colour]->addPlayedCards(cards(s.colour, s.local));
        theirs[s.colour]->resetToInitialState();
        theirs[s.colour]->addPlayedCards(cards(s.colour, s.opponent));
    }
    for (int i = 0; i < 10; ++i) step(0.05);
    savePicture("WindowPlaythrough-long-expeditions.png");
    auto shown = host->compositor().snapshot();
    ASSERT_TRUE(shown);
    const double scale = double(shown->pixelWidth()) / 320;
    size_t numbers = 0;
    for (const auto* side : {&mine, &theirs})
        for (const auto& track : *side)
            for (const VNHCard* card : track->cardsPlayed()) {
                if (card->isBet()) continue;
                const std::string what = std::string(track->isLocalPlayer() ? "local " : "opponent's ") + card->identifier();
                EXPECT_GT(tabletest::expectMarkShownWhole(*shown, *play.screen->view(), track->marksOfCard(card).front(),
                                                          scale, what),
                          20u);
                ++numbers;
            }
    EXPECT_EQ(numbers, 45u);
    play.window->setHidden(true);
    play = VNHTablePlay();
    host.reset();
}

}  // namespace
