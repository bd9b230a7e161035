/*
 * Checks how Korvel2 values colours, rates moves and picks emoticons, against numbers worked out
 * beforehand. Tables of hands, expeditions and draw pile counts are turned into games, and the
 * persona's answer for a game is compared with the expected one. Where chance decides an emoticon,
 * the test reads the random numbers for a seed ahead and derives the face from them. The order in
 * which the persona uses random numbers is therefore part of what is checked, not only the face it
 * ends up with.
 */
#include "ai/VNHComputerPlayerBehaviourKorvel2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ai/PersonaTestSupport.h"

namespace {

using aitest::card;
using personatest::applyMove;
using personatest::entryFor;
using personatest::peekRandom;
using personatest::proposal;
using personatest::ratingOf;
using Korvel2 = VNHComputerPlayerBehaviourKorvel2;
using personatest::afterOpponentMove;
const auto korvel2EmoticonAfter = &personatest::emoticonAfter<Korvel2>;
// The mid-game desirabilities and all expected ratings below are worked out for exactly this
// table, so a change to its cards or counts invalidates them together.
const auto korvel2MidGame = &personatest::korvelMidGame;

// Nothing opened, 44 cards left (p = 0) unless said otherwise.
aitest::Table opening(const char* hand, const char* opponentExpeditions = "") {
    aitest::Table table;
    table.hand0 = hand;
    table.hand1 = "g2 g3 g4 g5 g6 g7 g8 g9";
    table.expeditions1 = opponentExpeditions;
    // The game has 60 cards, 12 in each of five colours. Two hands of 8 leave 44, and one laid
    // card leaves 43, so opponentExpeditions may name at most one card here.
    table.drawCount = std::string(opponentExpeditions).empty() ? 44 : 43;  // every card left
    return table;
}

TEST(VNHComputerPlayerBehaviourKorvel2Tests, ColourDesirabilityTable) {
    struct Case {
        const char* what;
        aitest::Table table;
        uint8_t colour;
        double desirability;
    };
    // The blue row shows p in the mid-game table: the ev part gives 0.3 − 0.25 = 0.05, which the
    // −0.05 cancels, so 0.06038839 is 0.7 (1 − p)³ alone and p is about 0.558.
    const Case cases[] = {
        {"opened", korvel2MidGame(), VNHExpeditionTypeYellow, 0},
        // ev 84: 84 × 0.5 / 140 − 0.25 + 0.7 (1 − p)³ − 0.05.
        {"bet and 5", korvel2MidGame(), VNHExpeditionTypeBlue, 0.06038839},
        {"a lone 7 in a colour with opened expeditions", korvel2MidGame(), VNHExpeditionTypeWhite, -0.78961158},
        {"8 and 9", korvel2MidGame(), VNHExpeditionTypeRed, 0.0425977},
        // p = 0: KA1 0.7 − 0.05 (the quotients of counts are whole, so 0),
        // KA5 0.4 × 2 / 20, KA7 ev 25: 25 × 0.5 / 140 − 0.25.
        {"5 and 7 at the start", opening("y5 y7 b2 b3 w2 w3 r2 r3"), VNHExpeditionTypeYellow, 0.52928571},
        // 20 or more in the hand: 1.0 before KA7 (ev 32).
        {"3, 9 and 10 at the start", opening("y3 y9 yA b2 w2 w3 r2 r3"), VNHExpeditionTypeYellow, 0.86428571},
        // No cards: ev −10 (−20 when the 10 lies on the opponent's side), d = ev / 10.
        {"no cards", opening("b2 b3 b4 w2 w3 w4 r2 r3"), VNHExpeditionTypeYellow, -1.0},
        {"no cards, the opponent holds the 10 down", opening("b2 b3 b4 w2 w3 w4 r2 r3", "yA"), VNHExpeditionTypeYellow,
         -2.0},
        // A lone 9: ev −1, and −1 / 10 is 0 in whole numbers; −11 with the 10 gone.
        {"a lone 9", opening("y9 b3 b4 w2 w3 w4 r2 r3"), VNHExpeditionTypeYellow, 0.0},
        {"a lone 9, the 10 gone", opening("y9 b3 b4 w2 w3 w4 r2 r3", "yA"), VNHExpeditionTypeYellow, -1.0},
    };
    // Through the base class, as the turn loop calls: the phases are virtual.
    Korvel2 korvel;
    const VNHComputerPlayerBehaviour& persona = korvel;
    for (const Case& c : cases) {
        auto game = aitest::makeGame(c.table);
        VNHComputerPlayerPossibleMoves moves(game);
        // The expected values are written to about eight decimals, hence a tolerance instead of
        // equality.
        EXPECT_NEAR(persona.colourDesirabilities(moves)[c.colour], c.desirability, 1e-6)
            << c.what << " (" << game->drawPile().size() << " cards left)";
    }
}

TEST(VNHComputerPlayerBehaviourKorvel2Tests, WholeNumberRatingsOfAMidGameState) {
    VNHComputerPlayerPossibleMoves moves(aitest::makeGame(korvel2MidGame()));
    const Korvel2 korvel;
    static_cast<const VNHComputerPlayerBehaviour&>(korvel).evaluatePossibleMoves(moves);  // through the base class
    using Case = personatest::RatingCase;
    // Truncation goes towards zero and comes before the last whole-number term. For r9, (0.0425977
    // − 0.8) × 800 + 200 is −405.92, cut to −405, and + 1 gives −404. Taking g3 adds about
    // −300.44, cut to −300. In the last string column '-' means the draw pile, a letter the
    // discard pile of that colour.
    const Case cases[] = {
        {"play y4: KP2 200 + 2000, KP6 6", true, "y4", '-', 2206},
        {"play yA: 13 × −39 + 200, KP6 0", true, "yA", '-', -307},
        {"play y4, take g3: −600 + (p − 1) + 300 truncated", true, "y4", 'g', 2206 - 300},
        {"play r9: (d − 0.8) × 800 + 200 truncated, + 1", true, "r9", '-', -404},
        {"play b5", true, "b5", '-', -386},
        {"play bI: a bet gains 10", true, "bI", '-', -381},
        {"discard r9", false, "r9", '-', -513},
        {"discard w7, take b2", false, "w7", 'b', -687},
    };
    for (const Case& c : cases) {
        const double rating = ratingOf(moves, c.play, c.card, c.drawFrom);
        EXPECT_EQ(rating, c.rating) << c.what;
        EXPECT_EQ(rating, std::trunc(rating)) << c.what;
    }
    // The table samples eight moves; this covers the rest of the list, so a fraction slipping into
    // any other kind of move is noticed too.
    for (const auto& entry : moves.possibleMoves()) EXPECT_EQ(entry.evaluation(), std::trunc(entry.evaluation()));
}

// Both seats have opened green, with the 2 and the 3, so the discarded g5 fits on either
// expedition. The seeds vary only to show that the tongue does not depend on chance.
TEST(VNHComputerPlayerBehaviourKorvel2Tests, TakingACardBothCouldUseShowsTheTongue) {
    aitest::Table table;
    table.expeditions0 = "g2";
    table.expeditions1 = "g3";
    table.hand0 = "y2 y3 b2 b3 w2 w3 r2 r3";
    table.hand1 = "y4 y5 b4 b5 w4 w5 r4 r5";
    table.discards = "g5";
    table.drawCount = 20;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        VNHComputerPlayerPossibleMoves moves(aitest::makeGame(table));
        // Seeding comes after the game is built, because making a game state can reseed random()
        // from the clock.
        peekRandom(seed, 0);
        Korvel2().evaluatePossibleMoves(moves);
        const auto* take = entryFor(moves, false, "y2", 'g');
        ASSERT_NE(take, nullptr);
        EXPECT_EQ(take->gameMove().emoticonType(), VNHGameStateMoveEmoticonTongue) << seed;
        // The same discard with a draw from the pile stays without a face, so the tongue belongs
        // to the taken card and not to y2.
        EXPECT_EQ(entryFor(moves, false, "y2", '-')->gameMove().emoticonType(), VNHGameStateMoveEmoticonNone);
    }
}

// The emoticon tests rely on these cards: the opponent needs r2 to discard and y5 to lay, and b2
// is the reply proposed for the persona. With no expeditions both scores are 0.
aitest::Table korvel2QuietTable() {
    aitest::Table table;
    table.hand0 = "b2 b3 b4 w2 w3 w4 g2 g3";
    table.hand1 = "r2 r3 r4 r5 r6 r7 r8 y5";
    table.drawCount = 30;
    return table;
}

TEST(VNHComputerPlayerBehaviourKorvel2Tests, AnswersAHeartWithAHeartOrAWink) {
    auto game = afterOpponentMove(korvel2QuietTable(), "r2", false, VNHGameStateMoveEmoticonHeart);
    std::set<uint8_t> seen;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const auto v = peekRandom(seed, 3);
        // The index moves only when a number is used. With 4, 6, 7 the face is a heart (4 % 3 is
        // 1, 6 is even) and 7 leaves it. With 3, 40 no answer is given, so the second number
        // already serves the one-in-forty wink.
        size_t i = 0;
        uint8_t expected = VNHGameStateMoveEmoticonNone;
        if (v[i++] % 3 != 0) expected = v[i++] % 2 == 0 ? VNHGameStateMoveEmoticonHeart : VNHGameStateMoveEmoticonWink;
        if (v[i++] % 40 == 0) expected = VNHGameStateMoveEmoticonWink;
        const uint8_t got = korvel2EmoticonAfter(*game, proposal(*game, "b2", false), seed);
        EXPECT_EQ(got, expected) << seed;
        seen.insert(got);
    }
    // None, heart and wink must each turn up, otherwise the comparison above could pass without
    // reaching every branch.
    EXPECT_EQ(seen.size(), 3u);
}

TEST(VNHComputerPlayerBehaviourKorvel2Tests, SurprisedWhenTheOpponentOpensBesideMyBets) {
    // Blue and white lift the own score, so that no rule on low scores interferes.
    for (const char* bets : {"yI", "yI yJ yK"}) {
        aitest::Table table = korvel2QuietTable();
        // Blue and white each score 45 − 20 = 25.
        table.expeditions0 = std::string(bets) + " b5 b6 b7 b8 b9 bA w5 w6 w7 w8 w9 wA";
        // With three bets, 16 hand cards and 15 laid cards leave 29 of the 60, too few for the 30
        // of the quiet table.
        table.drawCount = 20;
        auto game = afterOpponentMove(table, "y5", true, VNHGameStateMoveEmoticonNone);
        const bool three = std::string(bets).size() > 2;
        std::set<uint8_t> seen;
        for (unsigned seed = 1; seed <= 100; ++seed) {
            // Two numbers are read in either case: three bets settle the surprise, yet the first
            // number still counts as used and the wink looks at the second.
            const auto v = peekRandom(seed, 2);
            // R27: one in five, or always with three cards; then R23.
            uint8_t expected = (v[0] % 5 == 0 || three) ? VNHGameStateMoveEmoticonSurprised : VNHGameStateMoveEmoticonNone;
            if (v[1] % 40 == 0) expected = VNHGameStateMoveEmoticonWink;
            const uint8_t got = korvel2EmoticonAfter(*game, proposal(*game, "b2", false), seed);
            EXPECT_EQ(got, expected) << bets << " " << seed;
            seen.insert(got);
        }
        EXPECT_TRUE(seen.count(VNHGameStateMoveEmoticonSurprised)) << bets;
    }
}

TEST(VNHComputerPlayerBehaviourKorvel2Tests, LastMovesShowTheScoreDifference) {
    // The rows sit on both sides of each limit: 61/60, 41/40, 21/20, 0/−1 and −20/−21. In the
    // first, red and blue give (35 − 20) × 2 = 30 each and yellow 21 − 20 = 1, together 61.
    personatest::expectLastMoveEmoticons<Korvel2>("g2 g3", "g2", {
        {"rI r5 r6 r7 r8 r9 bI b5 b6 b7 b8 b9 y2 y3 y4 y5 y7", 61, VNHGameStateMoveEmoticonHeart},
        {"rI r5 r6 r7 r8 r9 bI b5 b6 b7 b8 b9", 60, VNHGameStateMoveEmoticonTongue},
        {"rI r5 r6 r7 r8 r9 y2 y3 y4 y5 y8 y9", 41, VNHGameStateMoveEmoticonTongue},
        {"rI r5 r6 r7 r8 r9 y2 y3 y4 y5 y7 y9", 40, VNHGameStateMoveEmoticonSmile},
        {"y2 y3 y4 y5 y8 y9 b2 b3 b4 b5 b7 b9", 21, VNHGameStateMoveEmoticonSmile},
        {"y2 y3 y4 y5 y8 y9 b2 b3 b4 b5 b6 b9", 20, VNHGameStateMoveEmoticonWink},
        {"", 0, VNHGameStateMoveEmoticonWink},
        {"r2 r3 r5 r9", -1, VNHGameStateMoveEmoticonSurprised},
        {"rI r2 r3 r5", -20, VNHGameStateMoveEmoticonSurprised},
        {"rI r2 r3 r5 y2 y3 y5 y9", -21, VNHGameStateMoveEmoticonAngry},
    });
}

}  // namespace
