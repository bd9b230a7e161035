// A whole game against the persona "AI:1" in a real window on an X server of
// the test's own: every own move goes in as mouse events through the window's
// event path (drag a card up to play or discard it, click the draw pile), and
// the opponent's moves come from the turn loop. Pictures of the start, the
// middle and the end are written to the test's working folder.
#include <gtest/gtest.h>

#include "ai/VNHComputerPlayerRecord.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/WindowHost.h"
#include "table/TableTestSupport.h"
#include "table/TableWindowTest.h"
#include "table/VNHTablePlay.h"

using namespace platform::ui;
using platform::ui::sdl::WindowHost;

namespace {

using WindowPlaythroughTest = tabletest::TableWindowTest;

TEST_F(WindowPlaythroughTest, WindowPlaythroughAWholeGameAgainstAI1WithTheMouse) {
    if (!openWindow("playthrough")) {
        if (!skipped.empty()) GTEST_SKIP() << skipped;
        return;
    }
    platform::dispatch::GlobalQueueOnMainThread personasThinkHere;
    auto opponent = VNHComputerPlayerRecord::recordForName("AI:1");
    ASSERT_TRUE(opponent);
    play = VNHOpenTableAgainst(opponent, 21);
    for (int i = 0; i < 40; ++i) step(0.05);
    savePicture("WindowPlaythrough-start.png");

    const auto& game = play.game;
    int ownMoves = 0;
    for (int guard = 0; guard < 4000 && !game->roundFinished(); ++guard) {
        if (!waitingForMyMove()) {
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

}  // namespace
