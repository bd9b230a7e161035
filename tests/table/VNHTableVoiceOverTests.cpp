// The table with a screen reader running: the information button's spoken
// label, announcements said again until they are heard, and the reader's
// draw button action.
#include <gtest/gtest.h>

#include "model/VNHGamePlayer.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "table/TableTestSupport.h"
#include "table/VNHGameViewInteractionController.h"

using namespace tabletest;
using platform::ui::AccessibilityNotification;
using platform::ui::ScreenReader;

namespace {

// Puts a game on the table at the local player's turn and records what the screen reader is told.
// The reader's state is static and outlives a test, so it is reset on both sides of each one;
// otherwise posts from one test would be counted in the next.
class TableVoiceOverTest : public PlayingTableTest {
protected:
    void SetUp() override {
        PlayingTableTest::SetUp();
        ScreenReader::reset();
    }
    void TearDown() override {
        ScreenReader::reset();
        PlayingTableTest::TearDown();
    }
    // The local player's turn in a game of `moves` moves; the opponent is a
    // person (no computer behaviour) unless `computer`.
    void start(uint32_t seed, int moves, bool computer) {
        // When the opponent is to move after `moves` moves, one more is played, so the log can
        // hold moves + 1 entries. Tests therefore compare with the log's size or last entry, not
        // with `moves`.
        game = playedGame(seed, moves);
        if (game->currentPlayer() != game->myGamePlayer()) playOneMove(*game, 3);
        auto record = std::static_pointer_cast<Record>(game->opponentGamePlayer()->player());
        // The seat is settled before the screen is built and the turn loop starts, so both see the
        // right kind of opponent from the beginning.
        record->behaviour = computer ? std::make_shared<CountingBehaviour>() : nullptr;
        screen = showGame(game);
        controller = std::dynamic_pointer_cast<VNHGameViewInteractionController>(screen->interactionController());
        // A failed assertion here leaves only start, not the test that called it.
        ASSERT_TRUE(controller);
        flow->continueGame();
        advance(1.0);
        // Opening the game may post to the reader as well; clearing here lets the tests count from
        // zero.
        ScreenReader::clearPosts();
    }
    // Copies the posts of one kind in the order they were made, so an index such as said[1] means
    // the second one spoken.
    std::vector<platform::ui::AccessibilityPost> postsOf(AccessibilityNotification kind) const {
        std::vector<platform::ui::AccessibilityPost> out;
        for (const auto& p : ScreenReader::posts())
            if (p.notification == kind) out.push_back(p);
        return out;
    }

    std::shared_ptr<VNHGameState> game;
    std::shared_ptr<VNHGameViewInteractionController> controller;
};

TEST_F(TableVoiceOverTest, InfoButtonSpeaksTheLastMoveTheScoreAndThePile) {
    start(5, 6, true);
    screen->updateAccessibilityLabelForPlayerInfoButton();
    const std::string label = platform::ui::accessibilityLabel(*screen->o_infoButton.lock());
    // rfind with start position 0 can match only at the front, so this demands a prefix. The parts
    // checked after it may stand anywhere in the label.
    EXPECT_EQ(label.rfind(platform::Bundle::main().localizedString("ACCESS_INFO_BUTTON"), 0), 0u) << label;
    EXPECT_NE(label.find(game->playLog().back().accessibilityDescription()), std::string::npos) << label;
    EXPECT_NE(label.find(game->localizedTotalScoreString()), std::string::npos) << label;
    EXPECT_NE(label.find(VNHGameState::localizedDescriptionForRemainingCardCount(int64_t(game->drawPile().size()))),
              std::string::npos)
        << label;
}

TEST_F(TableVoiceOverTest, InfoButtonOfAFreshGameNamesTheOpponentBeforeItsGoals) {
    // A game the local player opens: no move yet, its level goals still to come.
    for (uint32_t seed = 1; seed < 20 && !game; ++seed) {
        // Who opens depends on the seed, so seeds are tried until the local player does. If none
        // of the 19 fits, game stays null and the assertion after the loop stops the test.
        auto fresh = playedGame(seed, 0);
        if (fresh->currentPlayer() == fresh->myGamePlayer()) game = fresh;
    }
    ASSERT_TRUE(game);
    screen = showGame(game);
    ASSERT_TRUE(screen->shouldShowRemainingLevelAchievements());
    screen->updateAccessibilityLabelForPlayerInfoButton();
    const std::string label = platform::ui::accessibilityLabel(*screen->o_infoButton.lock());
    // The prefix runs through the name and its full stop, so a goal placed between the button's
    // label and the name would fail the check.
    const std::string opening = platform::Bundle::main().localizedString("ACCESS_INFO_BUTTON") + " Korvel.";
    EXPECT_EQ(label.rfind(opening, 0), 0u) << label;
}

TEST_F(TableVoiceOverTest, AnAnnouncementCutOffIsSaidAgainAndAHeardOneFocusesTheInfoButtonAgainstAPerson) {
    struct Case {
        bool computer;
        bool focusesInfo;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.computer ? "computer" : "person");
        start(9, 2, c.computer);
        ScreenReader::setRunning(true);
        screen->makeAccessibilityAnnouncement("first");
        // False reports the announcement as cut off. The repeat is looked for only after a short
        // advance, and the count of two is the first saying plus one repeat.
        ScreenReader::finishCurrentAnnouncement(false);
        advance(0.01);
        auto said = postsOf(AccessibilityNotification::Announcement);
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[1].text, "first") << "the cut-off announcement is said again";
        EXPECT_TRUE(postsOf(AccessibilityNotification::LayoutChanged).empty());

        // This finishes the repeat, now as heard. The count must stay at two, and focus moves to
        // the information button only when the opponent is a person.
        ScreenReader::finishCurrentAnnouncement(true);
        advance(0.01);
        EXPECT_EQ(postsOf(AccessibilityNotification::Announcement).size(), 2u) << "a heard one is not repeated";
        size_t toInfo = 0;
        // Each comparison adds 1 or 0, so this counts the layout posts aimed at the information
        // button and leaves out those for other views.
        for (const auto& p : postsOf(AccessibilityNotification::LayoutChanged))
            toInfo += p.view.lock() == screen->o_infoButton.lock();
        EXPECT_EQ(toInfo, c.focusesInfo ? 1u : 0u);
        ScreenReader::reset();
        // The old screen is let go before start builds the next one, so it cannot answer the
        // reader in the second round.
        screen.reset();
    }
}

TEST_F(TableVoiceOverTest, OnlyTheScreensLatestAnnouncementIsSaidAgain) {
    start(9, 2, false);
    ScreenReader::setRunning(true);
    screen->makeAccessibilityAnnouncement("older");
    screen->makeAccessibilityAnnouncement("newer");  // cuts "older" off
    advance(0.01);
    // Posted past the screen, so the screen does not take this text for its own. It cuts "newer"
    // off, which is repeated; "older" was not, because "newer" had already replaced it as the
    // latest. When the repeat in turn cuts this text off, nobody says it again.
    platform::ui::postAccessibilityNotification(AccessibilityNotification::Announcement, std::string("someone else's"));
    advance(0.01);  // cuts "newer" off: said again, which cuts the other one off
    std::vector<std::string> said;
    for (const auto& p : postsOf(AccessibilityNotification::Announcement)) said.push_back(p.text);
    EXPECT_EQ(said, (std::vector<std::string>{"older", "newer", "someone else's", "newer"}));
    // Long enough for the last announcement to end by itself, which must count as heard and add no
    // fifth post.
    advance(10);
    EXPECT_EQ(postsOf(AccessibilityNotification::Announcement).size(), 4u) << "heard to its end: no more repeats";
}

TEST_F(TableVoiceOverTest, DrawButtonDrawsOnlyWhileThePileIsOpen) {
    start(3, 4, true);
    const size_t before = game->playLog().size();
    // The reader's action bypasses the touch path, so it has to respect the closed pile by itself.
    screen->accessibilityDrawFromDrawPile();
    EXPECT_EQ(game->playLog().size(), before) << "nothing laid yet: the pile is closed";

    auto card = screen->handcardViews().front();
    // Selecting a card and discarding it through the overlay creates the proposed move, and that
    // opens the pile.
    controller->tapOnCardView(card);
    controller->handleTapOnOverlayDiscardButton();
    ASSERT_TRUE(screen->drawPileView()->enabled());
    advance(0.5);
    screen->accessibilityDrawFromDrawPile();
    // The draw completes the proposed discard, and the two enter the log as one move. The
    // opponent's behaviour does not answer by itself, so the last entry is still the local
    // player's.
    EXPECT_EQ(game->playLog().size(), before + 1);
    EXPECT_EQ(game->playLog().back().cardDiscarded(), card->card());
    EXPECT_FALSE(game->playLog().back().isDrawCardFromDiscardPile());
}

}  // namespace
