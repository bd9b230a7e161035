// The emoticons that travel with the moves, the round's end without an
// end-of-game view, and the card slot's slide transforms.
#include <gtest/gtest.h>

#include "model/VNHCard.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Label.h"
#include "table/TableTestSupport.h"
#include "table/VNHTableSounds.h"
#include "table/VNHTablePlay.h"

using namespace tabletest;
using namespace platform::ui;

namespace {

// Drives a shown table through emoticons on both sides, a round that ends with no end view
// installed, and the offsets a card slides by. Tests that need a running game call open() first,
// which leaves the local player on the move and the sound list empty. They then act on the screen,
// step time with advance() and compare sounds and badges. The round-end test builds its own
// finished game instead and leaves the game member unset.
class EmoticonRoadTest : public PlayingTableTest {
protected:
    // The game is made ready before the screen sees it: the turn and the opponent's behaviour are
    // both settled ahead of showGame.
    void open(uint8_t tutorialType, int moves = 4) {
        game = playedGame(11, moves, tutorialType);
        // If the requested number of moves leaves the opponent to play, one more is played, so
        // callers can act for the local player at once.
        if (game->currentPlayer() != game->myGamePlayer()) playOneMove(*game, 3);
        std::static_pointer_cast<Record>(game->opponentGamePlayer()->player())->behaviour =
            std::make_shared<CountingBehaviour>();
        screen = showGame(game);
        advance(2.0);
        // Sounds made while the table opened are dropped here; otherwise the exact comparisons in
        // the tests would count them.
        sounds.clear();
    }
    std::shared_ptr<VNHGameState> game;
};

// The steps of a case run on one screen, so each starts from the badge the step before left. That
// is why the second 0 is silent, and why 5 after 5 is silent with onlyOnKindChanges but sounds
// again without it. With tutorial type 2 the badge still changes, but without a sound.
TEST_F(EmoticonRoadTest, OpponentBadgeAndItsSounds) {
    struct Step {
        uint8_t emoticon;
        bool onlyOnKindChanges;
        const char* sound;  // null: silent
        uint8_t shown;
    };
    const struct {
        const char* name;
        uint8_t tutorialType;
        std::vector<Step> steps;
    } cases[] = {
        {"game",
         0,
         {{3, false, "Receive Emoticon", 3},
          {0, false, "Hide Emoticon", 0},
          {0, false, nullptr, 0},
          {5, true, "Receive Emoticon", 5},
          {5, true, nullptr, 5},
          {5, false, "Receive Emoticon", 5}}},
        {"spoken tutorial", 2, {{3, false, nullptr, 3}, {0, false, nullptr, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.tutorialType);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(int(s.emoticon));
            sounds.clear();
            screen->setOpponentEmoticon(s.emoticon, s.onlyOnKindChanges);
            advance(2.0);
            // The whole list is compared, so an extra sound fails as much as a missing one; a null
            // sound stands for an empty list.
            EXPECT_EQ(sounds, s.sound ? std::vector<std::string>{s.sound} : std::vector<std::string>{});
            EXPECT_EQ(screen->opponentEmoticonBadgeView()->currentEmoticonType(), s.shown);
        }
    }
}

// Follows one pick of 4 from the chooser into the logged move and on to the local player's badge.
// Applying the move also sets the chooser back to 0, so the pick is used once.
TEST_F(EmoticonRoadTest, ChosenEmoticonFliesToTheOwnBadgeWhenTheMoveIsApplied) {
    open(0);
    auto chooser = screen->emoticonSelectionButtonView();
    chooser->setSelectedEmoticonType(4);
    const auto me = game->myGamePlayer();
    auto move = game->proposedMoveForDiscardCard(me->handCards().front(), me);
    ASSERT_TRUE(move);
    ASSERT_TRUE(screen->applyMoveToGameFlowController(*move));
    EXPECT_EQ(game->playLog().back().emoticonType(), 4) << "the pick travels in the move";
    EXPECT_EQ(chooser->selectedEmoticonType(), 0);
    // Counted after the move was applied but before time runs, to be compared once the flight is
    // over.
    const size_t before = screen->view()->subviews().size();
    advance(0.2);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "Send Emoticon"), 0) << "still flying";
    // Together with the 0.2 above this makes 0.5 seconds, so the sound has to fall after 0.2 and
    // by 0.5. Counting this one name leaves room for other sounds of the move.
    advance(0.3);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "Send Emoticon"), 1);
    advance(2.0);
    EXPECT_EQ(screen->myEmoticonBadgeView()->currentEmoticonType(), 4);
    EXPECT_LE(screen->view()->subviews().size(), before) << "the flying picture is gone";

    // The next move without a pick clears the badge with its sound.
    sounds.clear();
    screen->setMyPlayerEmoticon(0, false);
    advance(2.0);
    EXPECT_EQ(sounds, std::vector<std::string>{"Hide Emoticon"});
    EXPECT_EQ(screen->myEmoticonBadgeView()->currentEmoticonType(), 0);
}

TEST_F(EmoticonRoadTest, RoundEndWithoutEndViewShowsTheResultOnTheTable) {
    auto finished = finishedGame(4);
    finished->myGamePlayer()->setHasSeenResults(false);
    screen = showGame(finished);
    std::vector<std::string> events;
    // Registered after showGame, so events holds what is posted from here on, not what opening the
    // table may have posted.
    platform::NotificationCenter::defaultCenter().addObserver(this, VNHEventGameEnded, nullptr,
                                                              [&events](const platform::Notification& n) {
                                                                  events.push_back(n.name);
                                                              });
    // Precondition of the test: with a showEndScore collaborator set, the result would not have to
    // appear on the table itself.
    ASSERT_FALSE(VNHGameViewController::collaborators().showEndScore);
    screen->gameFlowControllerGameRoundDidEnd(*flow);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    const auto result = screen->roundResultView();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->superview(), screen->view());
    ASSERT_FALSE(result->subviews().empty());
    // The score label has to be the first subview of the result card; a view placed in front of it
    // in that list makes the cast fail.
    const auto label = std::dynamic_pointer_cast<Label>(result->subviews().front());
    ASSERT_TRUE(label);
    EXPECT_NE(label->text().find(std::to_string(finished->myGamePlayer()->currentScore())), std::string::npos);
    EXPECT_EQ(accessibilityLabel(*label), finished->localizedTotalScoreString());
    EXPECT_EQ(events, std::vector<std::string>{VNHEventGameEnded});
    // Shown again (a second end), the table keeps one result card.
    screen->showEndScore();
    // Matches both the card found first and the one the screen holds now. Keeping the card or
    // replacing it gives 1; adding a second beside the first gives 2.
    EXPECT_EQ(std::count_if(screen->view()->subviews().begin(), screen->view()->subviews().end(),
                            [&](const ViewRef& v) { return v == screen->roundResultView() || v == result; }),
              1);
}

// Type 2 slides in 10 further than types 0 and 4 (-289 against -279) and finishes 10 shorter (-300
// against -310), so both parts add up to -589 for each type.
TEST_F(EmoticonRoadTest, SlotSlideTransformsByColour) {
    open(0);
    struct Case {
        uint8_t type;
        double slideIn, finish;  // vertical translations for a card at y 300, 100 high
    } cases[] = {{0, -(300 - 25 + 4), -310}, {2, -(300 - 25 + 4 + 10), -300}, {4, -(300 - 25 + 4), -310}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        const VNHCard* card = VNHCard::cardForExpeditionType(c.type, 5);
        // Top 250 and height 100 put the centre at y 300, the number the expected values are
        // worked out from.
        auto v = screen->cardViewWithFrame(Rect(0, 250, 70, 100), card);
        const AffineTransform in = screen->transformForPlayerSlideInAnimationForCardView(*v, true);
        const AffineTransform out = screen->transformForPlayerSlideInAnimationForCardView(*v, false);
        const AffineTransform finish = screen->transformForPlayerFinishSlideInAnimationForCardView(*v);
        // A transform takes the origin to its bare translation, whatever its scale or tilt.
        // Subtracting the view's own leaves just what the slide adds.
        EXPECT_NEAR(in.apply(Point{0, 0}).y - v->transform().apply(Point{0, 0}).y, c.slideIn, 1e-9);
        // With false the same distance is expected the other way, for example +279 for type 0.
        EXPECT_NEAR(out.apply(Point{0, 0}).y - v->transform().apply(Point{0, 0}).y, -c.slideIn, 1e-9);
        EXPECT_NEAR(finish.apply(Point{0, 0}).y - v->transform().apply(Point{0, 0}).y, c.finish, 1e-9);
    }
}

}  // namespace
