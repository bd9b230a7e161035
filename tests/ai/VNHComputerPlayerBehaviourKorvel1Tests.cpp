#include "ai/VNHComputerPlayerBehaviourKorvel1.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "ai/PersonaTestSupport.h"

namespace {

using aitest::card;
using personatest::applyMove;
using personatest::peekRandom;
using personatest::proposal;
using personatest::ratingOf;
using Korvel1 = VNHComputerPlayerBehaviourKorvel1;
using personatest::afterOpponentMove;
const auto emoticonAfter = &personatest::emoticonAfter<Korvel1>;
// Blue, white and red are the colours to rate in the middle game.
const auto midGame = &personatest::korvelMidGame;

aitest::Table withHand(const char* hand, size_t drawCount, const char* opponentExpeditions = "") {
    aitest::Table table;
    table.hand0 = hand;
    table.expeditions1 = opponentExpeditions;
    table.drawCount = drawCount;
    table.keepOutOfDrawPile = "y";
    return table;
}

TEST(VNHComputerPlayerBehaviourKorvel1Tests, ColourRatingsTable) {
    struct Case {
        const char* what;
        aitest::Table table;
        uint8_t colour;
        std::optional<double> desirability;  // not pinned where only keep matters
        float keep;
    };
    const Case cases[] = {
        {"opened colour", midGame(), VNHExpeditionTypeYellow, 0, 0},
        {"bet and 5, mid game: no keep with a bet", midGame(), VNHExpeditionTypeBlue, -0.31966689, 0},
        {"a lone 7 the opponent has opened", midGame(), VNHExpeditionTypeWhite, -0.30206156, 1},
        {"8 and 9", midGame(), VNHExpeditionTypeRed, 0.07389535, 1},
        // Late: the 10, 9 and 8 pass 20 with three of five draws: A1 gives
        // (5 + 1.5 − 3) + 0.4 + 0.4 and keep becomes −0.1.
        {"late colour that passes 20", withHand("yA y9 y8 b2 w2 g2 r2 r3", 10), VNHExpeditionTypeYellow, 3.99524426, -0.1f},
        // Exactly 20 never passes zero: k is 60 and A1 gives −0.2.
        {"exactly 20", withHand("yA y6 y4 b2 w2 g2 r2 r3", 10), VNHExpeditionTypeYellow, -0.53409302, 1},
        // Early, low above 2: keep = count × 0.25 while the opponent has no bet there.
        {"early 3 and 5", withHand("y3 y5 b2 w2 g2 r2 r3 r4", 40), VNHExpeditionTypeYellow, {}, 0.5f},
        {"early 3 and 5, opponent's bet", withHand("y3 y5 b2 w2 g2 r2 r3 r4", 40, "yI"), VNHExpeditionTypeYellow, {}, 0},
        // Four cards before p 0.8: keep = low / 10, a whole-number quotient.
        {"four cards", withHand("y3 y5 y7 y9 w2 g2 r2 r3", 20), VNHExpeditionTypeYellow, {}, 0},
        {"a bet in the hand", withHand("yI y5 b2 w2 g2 r2 r3 r4", 20), VNHExpeditionTypeYellow, {}, 0},
    };
    Korvel1 korvel;
    for (const Case& c : cases) {
        VNHComputerPlayerPossibleMoves moves(aitest::makeGame(c.table));
        const auto ratings = korvel.colourRatings(moves);
        if (c.desirability) {
            EXPECT_NEAR(ratings.desirability[c.colour], *c.desirability, 1e-6) << c.what;
        }
        EXPECT_EQ(ratings.keep[c.colour], c.keep) << c.what;
    }
}

TEST(VNHComputerPlayerBehaviourKorvel1Tests, RatingsOfAMidGameState) {
    VNHComputerPlayerPossibleMoves moves(aitest::makeGame(midGame()));
    Korvel1().evaluatePossibleMoves(moves);
    using Case = personatest::RatingCase;
    const Case cases[] = {
        // P3 200 + P4 2000 (no gap) + P10 10.
        {"play y4", true, "y4", '-', 2210},
        // Skips six cards (P3 13 × (−17 − 22) + 200), every higher yellow is
        // gone (KP7 (1 − p) × 800) and P10 gives 10 − 10 / 10.
        {"play yA", true, "yA", '-', -307 - (1 - 24.0 / 43) * 800 + 9},
        // A new colour: P1 with red's desirability.
        {"play r9", true, "r9", '-', -370.88371992},
        {"play b5", true, "b5", '-', -685.73351383},
        // Taking the green 3 that only the opponent can use: KT4 (p − 1) + 300.
        {"play y4, take g3", true, "y4", 'g', 2210 + (-600 + (24.0 / 43 - 1) + 300)},
        // Both can use the red 9, 17 of red in hand: −500 × 17 / 15 − 100,
        // KD2 −500, KD3 −190, KD4 −700 + ((1 − p) − 300), KD6 1.
        {"discard r9", false, "r9", '-', -2355.22480620155},
        // White: KD1 −100 (d < 0), KD3 −190, KD4 −700 − (100 + 300 × 7 / 11
        // in whole numbers = 190), KD6 3; taking the blue 2: −600, KT3
        // 630 × d(blue) in single precision, KT4 299.56.
        {"discard w7, take b2", false, "w7", 'b', -1778.83199718},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ratingOf(moves, c.play, c.card, c.drawFrom), c.rating, 1e-6) << c.what;
    }
}

// Rules that need positions of their own.
TEST(VNHComputerPlayerBehaviourKorvel1Tests, RatingsOfSingleRules) {
    // KP7, KP8, KP9: a 10 laid early, with the 8 and the 9 still hidden, three
    // colours open (≥ 2p + 2) and few playable cards in them.
    aitest::Table early;
    early.expeditions0 = "y2 b2 w2";
    early.hand0 = "yA y3 b4 w5 g2 g3 r2 r3";
    early.hand1 = "y9 y4 g4 g5 g6 g7 g8 g9";
    early.drawPile = "y8 y5";
    early.drawCount = 36;  // every card left
    early.keepOutOfDrawPile = "y";
    const double p36 = 8.0 / 43;  // 2p + 2 < 3
    // P3: before −18, with the gap (9, 4, 3, 8, 5) 11: 13 × −29 + 200 = −177.
    const double tenEarly = -177 - (1 - p36) * 800 + 9;
    // Two colours open: no KP8, KP9.
    aitest::Table twoOpen = early;
    twoOpen.expeditions0 = "y2 b2";
    twoOpen.hand0 = "yA y3 b4 w5 w2 g3 r2 r3";

    // KD5 and KD4 for a bet: the opponent opened green with a number or with a bet.
    aitest::Table betDiscard;
    betDiscard.expeditions0 = "g5";
    betDiscard.hand0 = "gI y2 y3 b2 b3 w2 w3 r2";
    betDiscard.hand1 = "r3 r4 r5 r6 r7 r8 r9 rA";
    betDiscard.expeditions1 = "g3";
    betDiscard.drawCount = 20;
    aitest::Table betOnBet = betDiscard;
    betOnBet.expeditions1 = "gJ";
    const double p20 = 24.0 / 43;

    // KT3 with its bonus: taking the blue 7 onto an opened blue, 22 of blue in
    // hand and on the pile.
    aitest::Table take;
    take.expeditions0 = "b2";
    take.hand0 = "b5 b6 y2 y3 w2 w3 g2 g3";
    take.hand1 = "r2 r3 r4 r5 r6 r7 r8 r9";
    take.discards = "b4 b7";
    take.drawCount = 20;
    take.keepOutOfDrawPile = "b";

    struct Case {
        const char* what;
        aitest::Table table;
        bool play;
        const char* card;
        char drawFrom;
        double rating;
    };
    const Case cases[] = {
        {"a 10 early with the 8 and 9 hidden", early, true, "yA", '-', tenEarly - 700 - 800},
        {"a 10 early, two colours open", twoOpen, true, "yA", '-', tenEarly},
        // −100 (no play), KD5 +250, KD6 +10.
        {"a bet the opponent can no longer use", betDiscard, false, "gI", '-', -100 + 250 + 10},
        // −100, KD4 −700 − 400 × 2 and −(1 − p) × 300, KD5 −230, KD6 +10.
        {"a bet onto the opponent's bet", betOnBet, false, "gI", '-', -100 - 1500 - (1 - p20) * 300 - 230 + 10},
        // Play part 13 × (−18 + 14) + 200 + 10 = 158; taking: −600, KT3 10 × 7
        // + 600, bonus 22 × 999 × 0.125 × 8.5 × 0.1, KT4 (p − 1) + 300.
        {"take the blue 7", take, true, "b5", 'b', 158 + (-600 + 670 + 2335.1625 + (p20 - 1) + 300)},
    };
    Korvel1 korvel;
    for (const Case& c : cases) {
        VNHComputerPlayerPossibleMoves moves(aitest::makeGame(c.table));
        korvel.evaluatePossibleMoves(moves);
        EXPECT_NEAR(ratingOf(moves, c.play, c.card, c.drawFrom), c.rating, 1e-6) << c.what;
    }
}

TEST(VNHComputerPlayerBehaviourKorvel1Tests, WithOneCardLeftEveryDrawFromThePileGainsTheMost) {
    aitest::Table table = midGame();
    table.drawPile = "bK";
    VNHComputerPlayerPossibleMoves moves(aitest::makeGame(table));
    Korvel1().evaluatePossibleMoves(moves);
    for (const auto& entry : moves.possibleMoves()) {
        if (entry.isDrawingFromPile()) {
            EXPECT_GT(entry.evaluation(), 50000) << entry.description();
        } else {
            EXPECT_LT(entry.evaluation(), 50000) << entry.description();
        }
    }
}

// --- Emoticons ---

aitest::Table quietTable() {
    aitest::Table table;
    table.hand0 = "b2 b3 b4 w2 w3 w4 g2 g3";
    table.hand1 = "r2 r3 r4 r5 r6 r7 r8 r9";
    table.drawCount = 30;
    return table;
}

TEST(VNHComputerPlayerBehaviourKorvel1Tests, AnswersAHeart) {
    auto game = afterOpponentMove(quietTable(), "r2", false, VNHGameStateMoveEmoticonHeart);
    std::set<uint8_t> seen;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const auto v = peekRandom(seed, 4);
        // R1: two in three: a heart one in five, else wink (odd) or smile; R23: a wink one in 40.
        size_t i = 0;
        uint8_t expected = VNHGameStateMoveEmoticonNone;
        if (v[i++] % 3 != 0) {
            if (v[i++] % 5 == 0) {
                expected = VNHGameStateMoveEmoticonHeart;
            } else {
                expected = v[i++] % 2 != 0 ? VNHGameStateMoveEmoticonWink : VNHGameStateMoveEmoticonSmile;
            }
        }
        if (v[i++] % 40 == 0) expected = VNHGameStateMoveEmoticonWink;
        const uint8_t got = emoticonAfter(*game, proposal(*game, "b2", false), seed);
        EXPECT_EQ(got, expected) << "seed " << seed;
        seen.insert(got);
    }
    EXPECT_EQ(seen.size(), 4u) << "none, smile, wink and heart all occur";
}

TEST(VNHComputerPlayerBehaviourKorvel1Tests, WarmsUpOnTheFirstMoveUnlessItLaysItsTopCard) {
    aitest::Table table = quietTable();
    table.hand0 = "b2 b3 b4 w2 w3 w4 g2 yA";
    table.drawCount = 44;
    auto game = aitest::makeGame(table);
    std::set<uint8_t> seen;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        const auto v = peekRandom(seed, 4);
        // R9: four in five, wink (odd) or smile; R23 one in 40.
        uint8_t warm = VNHGameStateMoveEmoticonNone;
        size_t i = 0;
        if (v[i++] % 5 != 0) warm = v[i++] % 2 != 0 ? VNHGameStateMoveEmoticonWink : VNHGameStateMoveEmoticonSmile;
        if (v[i++] % 40 == 0) warm = VNHGameStateMoveEmoticonWink;
        EXPECT_EQ(emoticonAfter(*game, proposal(*game, "b2", false), seed), warm) << seed;
        // Laying the 10, the highest yellow in the hand: R24 clears the face
        // and shows anger one in two. R7 (a ten) draws first.
        const auto w = peekRandom(seed, 6);
        i = 0;
        i += 1;  // R7: a ten, one in two
        if (w[i++] % 5 != 0) i += 1;  // R9
        i += 1;  // R23
        const uint8_t top = w[i] % 2 == 0 ? VNHGameStateMoveEmoticonAngry : VNHGameStateMoveEmoticonNone;
        const uint8_t got = emoticonAfter(*game, proposal(*game, "yA", true), seed);
        EXPECT_EQ(got, top) << seed;
        seen.insert(got);
    }
    EXPECT_EQ(seen.size(), 2u);
}

TEST(VNHComputerPlayerBehaviourKorvel1Tests, OpponentDiscardedTheCardJustBelowMyTop) {
    struct Case {
        const char* myExpedition;
        const char* opponentHand;
        const char* discarded;
        uint8_t emoticon;
    };
    const Case cases[] = {
        {"y9", "y8 r3 r4 r5 r6 r7 r8 r9", "y8", VNHGameStateMoveEmoticonAngry},
        {"y7", "y6 r3 r4 r5 r6 r7 r8 r9", "y6", VNHGameStateMoveEmoticonSad},
        {"y6", "y5 r3 r4 r5 r6 r7 r8 r9", "y5", VNHGameStateMoveEmoticonNone},
        {"y9", "y8 r3 r4 r5 r6 r7 r8 r9", "r3", VNHGameStateMoveEmoticonNone},
        {"y7", "y8 r3 r4 r5 r6 r7 r8 r9", "y8", VNHGameStateMoveEmoticonNone},
    };
    for (const Case& c : cases) {
        aitest::Table table = quietTable();
        table.expeditions0 = c.myExpedition;
        table.hand1 = c.opponentHand;
        auto game = afterOpponentMove(table, c.discarded, false, 0);
        for (unsigned seed = 1; seed <= 40; ++seed) {
            const auto v = peekRandom(seed, 1);  // only R23 draws
            const uint8_t expected = v[0] % 40 == 0 ? uint8_t(VNHGameStateMoveEmoticonWink) : c.emoticon;
            EXPECT_EQ(emoticonAfter(*game, proposal(*game, "b2", false), seed), expected) << c.discarded << " " << seed;
        }
    }
}

TEST(VNHComputerPlayerBehaviourKorvel1Tests, RestraintAfterAnOwnEmoticonUnlessABonus) {
    aitest::Table table = quietTable();
    table.expeditions0 = "g4 g5 g6 g7 g8 g9 gA";  // seven cards: the next is the bonus
    table.hand0 = "b2 b3 b4 w2 w3 w4 gK y2";
    auto game = aitest::makeGame(table);
    applyMove(*game, "y2", false, VNHGameStateMoveEmoticonSmile);  // my own move, with a face
    applyMove(*game, "r2", false, VNHGameStateMoveEmoticonNone);
    for (unsigned seed = 1; seed <= 60; ++seed) {
        // Any face on a discard is taken back: my move two plies ago carried one.
        EXPECT_EQ(emoticonAfter(*game, proposal(*game, "b2", false), seed), VNHGameStateMoveEmoticonNone) << seed;
    }
    // Laying the eighth card earns the bonus: that smile stays.
    aitest::Table bonus = quietTable();
    bonus.expeditions0 = "g2 g3 g4 g5 g6 g7 g8";
    bonus.hand0 = "b2 b3 b4 w2 w3 w4 g9 y2";
    auto bonusGame = aitest::makeGame(bonus);
    applyMove(*bonusGame, "y2", false, VNHGameStateMoveEmoticonSmile);
    applyMove(*bonusGame, "r2", false, VNHGameStateMoveEmoticonNone);
    for (unsigned seed = 1; seed <= 60; ++seed) {
        // R19 does not apply (already above zero); R21 smiles and keeps it; R23 may wink.
        const auto v = peekRandom(seed, 1);
        const uint8_t expected = v[0] % 40 == 0 ? VNHGameStateMoveEmoticonWink : VNHGameStateMoveEmoticonSmile;
        EXPECT_EQ(emoticonAfter(*bonusGame, proposal(*bonusGame, "g9", true), seed), expected) << seed;
    }
}

TEST(VNHComputerPlayerBehaviourKorvel1Tests, LastMovesShowTheScoreDifference) {
    // No last move: the opponent's score counts 0, so my score is the difference.
    personatest::expectLastMoveEmoticons<Korvel1>("b2 b3", "b2", {
        {"rI r5 r6 r7 r8 r9 y2 y3 y4 y5 y8 y9", 41, VNHGameStateMoveEmoticonWink},
        {"rI r5 r6 r7 r8 r9 y2 y3 y4 y5 y7 y9", 40, VNHGameStateMoveEmoticonSmile},
        {"", 0, VNHGameStateMoveEmoticonSmile},
        {"r2 r3 r5 r9", -1, VNHGameStateMoveEmoticonSad},
        {"rI r2 r3 r5", -20, VNHGameStateMoveEmoticonSad},
        {"rI r2 r3 r5 y2 y3 y5 y9", -21, VNHGameStateMoveEmoticonAngry},
    });
}

}  // namespace
