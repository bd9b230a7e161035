/*
 * Checks what the game state derives from its play log and scores for people to read or hear: the
 * spoken history, the progress chart, the texts for sharing and a few one-line descriptions. The
 * fixture deals one fixed game, and the tests play a few known moves through it, so each expected
 * lead can be worked out by hand. The sharing tests need no game and pass the cards left and the
 * lead directly. The expected texts depend on the language set on the process-wide main bundle, so
 * each test sets it first and clears it again at the end.
 */
#include <gtest/gtest.h>

#include "model/DWKUIActivityAdditions.h"
#include "model/ModelTestSupport.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"

using modeltest::card;

namespace {

// The tutorial's deal: seat 0 (the device's user) holds b2 b9 b5 wA r8 bA g6 r3
// and starts; seat 1 holds y5 b4 r9 w5 r7 y6 y2 g5.
class GameProgress : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Bundle::main().setPreferredLocalizations({"en"});
        // The seed fixes the deal, which is why the tests can name cards without looking into the
        // hands.
        game = modeltest::dealtGame(87487277);
        // The flag marks the device's own user. The texts say "you" for this seat, and the chart
        // counts its points as mine.
        me = std::make_shared<modeltest::TestPlayerRecord>("ME:1", "Me", true);
        opponent = std::make_shared<modeltest::TestPlayerRecord>("AI:M2", "Dr. Halvik");
        game->gamePlayers()[0]->setPlayer(me);
        game->gamePlayers()[1]->setPlayer(opponent);
    }
    void TearDown() override { platform::Bundle::main().setPreferredLocalizations({}); }

    // Makes one move for whichever seat is on turn, so successive calls alternate between the
    // seats and each card must be in the hand of the seat whose turn it is. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void move(const char* identifier, bool play, uint8_t emoticon = 0) {
        const auto& seat = game->currentPlayer();
        auto proposed = play ? game->proposedMoveForPlayCard(card(identifier), seat)
                             : game->proposedMoveForDiscardCard(card(identifier), seat);
        ASSERT_TRUE(proposed) << identifier;
        // A proposal names no drawn card and would be refused without one; this fills in the top
        // of the draw pile.
        game->addCardDrawnToMoveIfNecessary(*proposed);
        proposed->setEmoticonType(emoticon);
        // Passing true makes the move internal, so nothing is handed on to storage or a match.
        ASSERT_TRUE(game->applyGameMove(*proposed, true)) << identifier;
    }

    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        // The search resumes one character after each hit, so overlapping hits count too: "aa" is
        // found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    std::shared_ptr<VNHGameState> game;
    std::shared_ptr<modeltest::TestPlayerRecord> me, opponent;
};

TEST_F(GameProgress, SpokenHistoryTellsEmoticonsLastMovesAndChangesOfLeadButNotTheFirstMove) {
    // d is the opponent's lead. b2: -18 for me, d 18 (first move: not told,
    // although the lead went to the opponent); r9: d 7 (opponent still leads);
    // b5: d 2; discard: d 2; b9: d -7 (I take the lead: told); r7: d -7 + ...
    move("b2", true);
    move("r9", true);
    move("b5", true);
    move("y5", false);
    move("b9", true);
    move("y6", false, VNHGameStateMoveEmoticonWink);
    move("bA", true);

    const std::string text = game->localizedGameProgressString();
    // The persona's name is made speakable.
    EXPECT_EQ(text.rfind("Game against Doctor Halvik.", 0), 0u) << text;
    // Three of the seven moves are told: 5 changes the lead, 6 carries an emoticon and 7 is the
    // last.
    EXPECT_EQ(count(text, "Move "), 3u) << text;
    EXPECT_EQ(count(text, "Move 1."), 0u) << text;
    EXPECT_EQ(count(text, "Move 2."), 0u) << text;
    EXPECT_EQ(count(text, "Move 3."), 0u) << text;
    EXPECT_NE(text.find("Move 5. You play the blue 9. You lead by 7 points."), std::string::npos) << text;
    EXPECT_NE(text.find("Move 6. Doctor Halvik winks and discards the yellow 6. You lead by 7 points."), std::string::npos)
        << text;
    // The last move is always told: b A on b9 makes blue 26 - 20 = 6, a lead of 17.
    EXPECT_NE(text.find("Move 7. You play the blue 10. You lead by 17 points."), std::string::npos) << text;
}

// The first move always takes the lead away from a tie, so that change alone is no reason to tell
// it. It is told while it is the last move and dropped once r9 follows, unless it has an emoticon.
TEST_F(GameProgress, SpokenHistoryTellsTheFirstMoveOnlyWithAnEmoticonOrAsTheLast) {
    move("b2", true);
    EXPECT_NE(game->localizedGameProgressString().find("Move 1. You play the blue 2. Doctor Halvik leads by 18 points."),
              std::string::npos);
    move("r9", true);
    EXPECT_EQ(game->localizedGameProgressString().find("Move 1."), std::string::npos);

    // The same seed repeats the deal, but the new game has none of the players from SetUp, so they
    // are seated again.
    game = modeltest::dealtGame(87487277);
    game->gamePlayers()[0]->setPlayer(me);
    game->gamePlayers()[1]->setPlayer(opponent);
    move("b2", true, VNHGameStateMoveEmoticonSmile);
    move("r9", true);
    EXPECT_NE(game->localizedGameProgressString().find("Move 1. You smile and play the blue 2."), std::string::npos);
}

TEST_F(GameProgress, SpokenHistoryOfAGameWithoutMovesIsTheTitle) {
    EXPECT_EQ(game->localizedGameProgressString(), "Game against Doctor Halvik.");
}

TEST_F(GameProgress, ChartOfAGameWithoutMovesIsTheStartPoint) {
    const auto chart = game->gameProgressChartWithRect(0, 0, 300, 100);
    ASSERT_EQ(chart.points.size(), 1u);
    // The range is the largest lead, taken as at least 20, plus a margin of 2. With no lead at all
    // that makes 22.
    EXPECT_DOUBLE_EQ(chart.range, 22);
    EXPECT_DOUBLE_EQ(chart.points[0].x, 2.0);
    // A lead of 0 lies on the middle line, at half of the height of 100.
    EXPECT_DOUBLE_EQ(chart.points[0].y, 50.0);
    // One point could have the whole width of 300, but the step stops at 12.
    EXPECT_DOUBLE_EQ(chart.step, 12.0);
    const platform::Value meta = VNHGameState::gameProgressMetaData(chart);
    // The metadata carries the same points as nested values, with the position under "dataPoint".
    ASSERT_EQ(meta["pointsArray"].size(), 1u);
    EXPECT_EQ(meta["pointsArray"].at(0)["scoreDiff"].integerValue(), 0);
    EXPECT_FALSE(meta["pointsArray"].at(0)["isMe"].boolValue());
    EXPECT_DOUBLE_EQ(meta["pointsArray"].at(0)["dataPoint"]["x"].doubleValue(), 2.0);
}

// A chart has one point more than the game has moves, because point 0 stands for the start.
TEST_F(GameProgress, ChartRunsThePointsOfEveryMove) {
    move("b2", true);                                  // me -18: opponent leads by 18
    move("r9", true, VNHGameStateMoveEmoticonHeart);  // opponent -11: 7
    const auto chart = game->gameProgressChartWithRect(0, 0, 30, 88);
    ASSERT_EQ(chart.points.size(), 3u);
    EXPECT_DOUBLE_EQ(chart.range, 22);     // a lead of 18 is drawn within 20
    EXPECT_DOUBLE_EQ(chart.step, 10.0);    // 30 / 3 points
    // Half the height spans the range, so one point of lead takes 44 / 22 = 2 units, and the lead
    // of 18 lands at y = 44 + 36 = 80.
    const double scale = 44.0 / 22.0;
    // scoreDiff is the opponent's score minus mine, so it is positive while the opponent leads: 0
    // - (-18) = 18.
    EXPECT_EQ(chart.points[1].scoreDiff, 18);
    // isMe tells who made the move, not who leads.
    EXPECT_TRUE(chart.points[1].isMe);
    EXPECT_EQ(chart.points[1].myScore, -18);
    EXPECT_DOUBLE_EQ(chart.points[1].x, 12.0);
    // The opponent's lead lies below the middle line.
    EXPECT_DOUBLE_EQ(chart.points[1].y, 44.0 + 18 * scale);
    // r9 brings the opponent to 9 - 20 = -11, and -11 - (-18) = 7.
    EXPECT_EQ(chart.points[2].scoreDiff, 7);
    EXPECT_FALSE(chart.points[2].isMe);
    EXPECT_EQ(chart.points[2].emoticonType, VNHGameStateMoveEmoticonHeart);
    EXPECT_EQ(chart.points[2].opponentScore, -11);
    EXPECT_DOUBLE_EQ(chart.points[2].x, 22.0);
}

TEST_F(GameProgress, ChartRangeFollowsTheLargestLead) {
    move("b2", true);   // 18
    move("y5", false);  // 18
    move("g6", true);   // me -18 - 14 = -32: 32
    auto chart = game->gameProgressChartWithRect(0, 0, 300, 100);
    // The lead of 32 exceeds the floor of 20, so the range is 32 + 2.
    EXPECT_DOUBLE_EQ(chart.range, 34);
    EXPECT_DOUBLE_EQ(chart.step, 12.0);
    // Four points in 30 points of width: the step shrinks to fit.
    chart = game->gameProgressChartWithRect(0, 0, 30, 100);
    EXPECT_DOUBLE_EQ(chart.step, 7.5);
    // The last of the four points sits at 24.5, still inside the width of 30.
    EXPECT_DOUBLE_EQ(chart.points[3].x, 2.0 + 3 * 7.5);
}

TEST(GameProgressSharing, TextFollowsCardsLeftAndLead) {
    platform::Bundle::main().setPreferredLocalizations({"en"});
    modeltest::TestPlayerRecord opponent("AI:1", "Quennel");
    struct Case {
        // The lead is seen from the user's side, so a positive one means the user is ahead. This
        // is the opposite sign to the chart's scoreDiff.
        int64_t cardsLeft, lead;
        const char* expected;
    } cases[] = {
        {45, -80, "I just started a game of @Expeditions against Quennel! #Expeditions"},
        {43, 0, "I just started a game of @Expeditions against Quennel! #Expeditions"},
        {42, 0, "In the middle of a game of @Expeditions against Quennel. #Expeditions"},
        {1, 99, "In the middle of a game of @Expeditions against Quennel. #Expeditions"},
        {0, 51, "I crushed Quennel at @Expeditions! #Expeditions"},
        {0, 50, "I beat Quennel at @Expeditions. #Expeditions"},
        {0, 6, "I beat Quennel at @Expeditions. #Expeditions"},
        {0, 5, "Photo finish: I beat Quennel at @Expeditions by a hair! #Expeditions"},
        {0, 1, "Photo finish: I beat Quennel at @Expeditions by a hair! #Expeditions"},
        {0, 0, "A tie against Quennel at @Expeditions! #Expeditions"},
        {0, -5, "Photo finish: Quennel beat me at @Expeditions by a hair. #Expeditions"},
        {0, -6, "Quennel beat me at @Expeditions. #Expeditions"},
        {0, -50, "Quennel beat me at @Expeditions. #Expeditions"},
        {0, -51, "Quennel crushed me at @Expeditions. #Expeditions"},
    };
    // With cards left, the lead has no influence: 43 or more reads as just started, 1 to 42 as the
    // middle. At 0 the lead decides, and both signs share the limits: up to 5 is a photo finish, 6
    // to 50 a plain win or loss, and from 51 on a crushing one.
    for (const auto& c : cases)
        EXPECT_EQ(VNHGameState::initialSharingTextAgainstPlayer(&opponent, c.cardsLeft, c.lead, true), c.expected)
            << c.cardsLeft << " " << c.lead;
    // A name that starts the text starts it with a capital.
    modeltest::TestPlayerRecord persona("AI:T1", "von Hallendrup");
    EXPECT_EQ(VNHGameState::initialSharingTextAgainstPlayer(&persona, 0, -6, true),
              "Von Hallendrup beat me at @Expeditions. #Expeditions");
    // A game nobody has joined yet names no one: the seat's name is a placeholder.
    modeltest::TestPlayerRecord nobody("G:RANDOM", "Auto-Match");
    // The placeholder is known by its player identifier, and the text then speaks of waiting
    // instead of naming it.
    EXPECT_EQ(VNHGameState::initialSharingTextAgainstPlayer(&nobody, 43, 0, true),
              "I just started a game of @Expeditions and am waiting for an opponent! #Expeditions");
    // The last argument chooses the Twitter wording; with false the text has the app's name and
    // address and no hashtag. The capital at the start holds in German too.
    platform::Bundle::main().setPreferredLocalizations({"de"});
    EXPECT_EQ(VNHGameState::initialSharingTextAgainstPlayer(&persona, 0, -51, false),
              "Von Hallendrup hat mich bei Expeditions (https://wrenfolk.example/expeditions) deutlich geschlagen.");
    EXPECT_EQ(VNHGameState::initialSharingTextAgainstPlayer(&nobody, 44, 0, false),
              "Ich habe gerade ein Spiel Expeditions (https://wrenfolk.example/expeditions) begonnen und warte auf "
              "einen Gegner!");
    platform::Bundle::main().setPreferredLocalizations({});
}

TEST(GameProgressSharing, TwitterNamesTheHandleAndOtherServicesTheAppAndItsAddress) {
    platform::Bundle::main().setPreferredLocalizations({"en"});
    modeltest::TestPlayerRecord opponent("G:7", "Anna");
    EXPECT_EQ(VNHGameState::initialSharingTextAgainstPlayer(&opponent, 0, 10, true), "I beat Anna at @Expeditions. #Expeditions");
    // Once a handle is known, the Twitter text uses it in place of the name, while the text for
    // other services keeps the name.
    opponent.setTwitterUserName("anna_k");
    EXPECT_EQ(VNHGameState::initialSharingTextAgainstPlayer(&opponent, 0, 10, true),
              "I beat @anna_k at @Expeditions. #Expeditions");
    const std::string other = VNHGameState::initialSharingTextAgainstPlayer(&opponent, 0, 10, false);
    // The address is the about page's.
    EXPECT_EQ(other, "I beat Anna at Expeditions (https://wrenfolk.example/expeditions).");
    platform::Bundle::main().setPreferredLocalizations({});
}

// The items map an activity type to its text. Types without an entry, and the placeholder shown
// before a choice is made, get the Twitter text.
TEST_F(GameProgress, ActivityItemsGiveTwitterItsOwnTextAndTheRestTheOther) {
    const auto items = game->textActivityItem();
    EXPECT_EQ(items.size(), 4u);
    EXPECT_EQ(items.at(UIActivityTypePostToTwitter), game->tweetText());
    EXPECT_EQ(items.at(UIActivityTypeMail), game->facebookText());
    EXPECT_EQ(items.at(UIActivityTypeMessage), game->facebookText());
    EXPECT_EQ(items.at(UIActivityTypePostToFacebook), game->facebookText());
    EXPECT_NE(game->tweetText(), game->facebookText());
    EXPECT_EQ(DWK_activityViewControllerPlaceholderItem(items), game->tweetText());
    EXPECT_EQ(DWK_activityViewControllerItemForActivityType(items, "com.example.unknown"), game->tweetText());
    EXPECT_EQ(DWK_activityViewControllerItemForActivityType(items, UIActivityTypeMail), game->facebookText());
    // 44 cards left: the game has just started.
    EXPECT_NE(game->tweetText().find("started"), std::string::npos);
}

// Covers the singular for one card and the minus sign written out as a word, so that speech does
// not drop it.
TEST_F(GameProgress, SpokenOneLiners) {
    EXPECT_EQ(VNHGameState::localizedDescriptionForRemainingCardCount(44), "Draw pile, 44 cards left.");
    EXPECT_EQ(VNHGameState::localizedDescriptionForRemainingCardCount(1), "Draw pile, 1 card left.");
    move("b2", true);
    EXPECT_EQ(game->localizedTotalScoreString(), "You have minus 18 points, Doctor Halvik has 0 points.");
}

TEST(GameProgressFormatter, PointsHaveGroupingAndNoFraction) {
    platform::Bundle::main().setPreferredLocalizations({"en"});
    EXPECT_EQ(VNHGameState::pointsNumberFormatter().stringFromNumber(12345.6), "12,346");
    // Both calls must return the very same object, so a change made to the formatter would reach
    // every user of it.
    EXPECT_EQ(&VNHGameState::pointsNumberFormatter(), &VNHGameState::pointsNumberFormatter());
    platform::Bundle::main().setPreferredLocalizations({});
}

}  // namespace
