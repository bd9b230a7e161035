/*
 * Tests what a finished game earns the local player: counters taken from the play log, goals met
 * by the final position, and progress reported to Game Center. Games are either played out from a
 * seed by two move policies, which gives a real log, or dealt and then overwritten with hand-laid
 * cards, which gives an exact position. The calculator depends on the player's level, skill and
 * totals, so tests set these before they call it. Results are read from the list of ids it returns
 * and from the reports that reach a fake service.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "AchievementTestSupport.h"
#include "PlayerTestSupport.h"
#include "model/ModelTestSupport.h"
#include "platform/base/UserDefaults.h"
#include "players/VNHLevelAchievementsCalculator.h"
#include "players/VNHPlayerStats.h"

using achievementtest::FakeAchievementGameCenter;
using modeltest::cards;

namespace {

using Policy = std::function<VNHGameMove(const VNHGameState&, const std::vector<VNHGameMove>&)>;

// Builds the games and holds the fakes that receive the reports. fresh() replaces the service, so
// tests read it through the member and must not keep a copy from one table case to the next.
class CalculatorTest : public playertest::PlayerTest {
protected:
    // The base fixture goes first because the helpers take their players from it. fresh() comes
    // last, so the first manager a test asks for already finds the fake service with a player
    // signed in.
    void SetUp() override {
        PlayerTest::SetUp();
        bridge = std::make_shared<achievementtest::ManagerPlayerServices>();
        VNHPlayerGameCenterServices::setShared(bridge);
        services.install(std::make_shared<modeltest::RecordingHandOffs>());
        fresh();
    }
    // The manager and its service are dropped before the base fixture is torn down, and the stored
    // defaults are emptied so that no progress leaks into the next test.
    void TearDown() override {
        VNHAchievementManager::resetSharedInstance();
        VNHAchievementManager::setGameCenter(nullptr);
        platform::UserDefaults::standard().resetForTesting();
        PlayerTest::TearDown();
    }
    // No stored progress, a new manager and service, a player signed in
    // (only his progress is reported).
    void fresh() {
        // Stored progress is wiped along with the manager. If either were kept, a goal completed
        // in one table case would still stand as completed in the next.
        platform::UserDefaults::standard().resetForTesting();
        service = std::make_shared<FakeAchievementGameCenter>();
        service->authenticated = true;
        service->localID = "G:me";
        VNHAchievementManager::resetSharedInstance();
        VNHAchievementManager::setGameCenter(service);
    }
    // Fetched on each call, since fresh() drops the shared instance and a kept pointer would
    // belong to the old one.
    std::shared_ptr<VNHAchievementManager> manager() { return VNHAchievementManager::achievementManager(); }

    // A game dealt from the seed, seat 0 the local user, seat 1 the opponent.
    std::shared_ptr<VNHGameState> dealt(uint32_t seed, const std::string& opponentID, uint8_t gameType = 0) {
        // Seats and game type are filled in before the round starts, so that it begins with its
        // players in place. The fixed seed makes the deal, and with it the play log, repeatable.
        auto game = std::make_shared<VNHGameState>();
        game->basicSetupWithSeed(seed);
        game->gamePlayers()[0]->setPlayer(players()->myPlayer());
        game->gamePlayers()[1]->setPlayer(players()->playerForPlayerID(opponentID));
        game->setMyPlayerIndex(0);
        game->setGameType(gameType);
        game->setupForStartOfRound();
        return game;
    }
    // Plays until the draw pile is empty, each seat choosing among the legal moves.
    static void playOut(VNHGameState& game, const Policy& mine, const Policy& theirs) {
        // Drawing from a discard pile leaves the draw pile as it is, so at least one policy has to
        // keep taking cards from the draw pile or this loop would not end.
        while (!game.drawPile().empty()) {
            const auto moves = modeltest::legalMoves(game);
            // A failed ASSERT leaves this helper and not the test that called it. The check also
            // keeps the policies from an empty list, whose front() they may return.
            ASSERT_FALSE(moves.empty());
            const bool me = game.currentPlayer() == game.myGamePlayer();
            ASSERT_TRUE(game.applyGameMove(me ? mine(game, moves) : theirs(game, moves), true));
        }
    }
    // The final position, laid by hand: expeditions of both seats, the local
    // hand, and whether the discard piles hold a card.
    static void lay(VNHGameState& game, const std::string& mine, const std::string& theirs, const std::string& hand = "",
                    bool discardPilesEmpty = false) {
        auto layOn = [](VNHGamePlayer& seat, const std::string& list) {
            seat.prepareForNextRound();
            for (const VNHCard* card : cards(list)) {
                auto& stack = seat.expeditionStackForExpeditionType(card->expeditionType());
                stack.addCard(card);
                // Refreshed after each card, so the last pass leaves a value that matches the
                // whole stack.
                stack.recalculateExpeditionValue();
            }
        };
        layOn(*game.myGamePlayer(), mine);
        layOn(*game.opponentGamePlayer(), theirs);
        // Handed out after both seats have been laid, because laying resets the seat that holds
        // this hand.
        for (const VNHCard* card : cards(hand)) game.myGamePlayer()->receiveHandCard(card);
        for (auto& pile : game.expeditionDrawPiles()) pile.clear();
        // One card in one pile is enough for the discard piles to count as not empty.
        if (!discardPilesEmpty) game.expeditionDrawPiles()[4].push_back(VNHCard::cardForIdentifier("r2"));
    }

    std::shared_ptr<achievementtest::ManagerPlayerServices> bridge;
    std::shared_ptr<FakeAchievementGameCenter> service;
    modeltest::ScopedServices services;
};

bool contains(const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Falls back to the first move when nothing matches, so a caller that relies on the condition has
// to test the result again. The list must not be empty.
VNHGameMove firstWhere(const std::vector<VNHGameMove>& moves, const std::function<bool(const VNHGameMove&)>& want) {
    for (const auto& move : moves)
        if (want(move)) return move;
    return moves.front();
}

// Plays the lowest card it can, else discards; draws from the draw pile.
VNHGameMove player(const VNHGameState&, const std::vector<VNHGameMove>& moves) {
    // Only a strictly lower value replaces the candidate, so of two equally low cards the one
    // listed first is kept. If no card can be played, the pointer stays null and the fallback
    // discards.
    const VNHGameMove* best = nullptr;
    for (const auto& move : moves)
        if (move.isPlayMove() && !move.isDrawCardFromDiscardPile() &&
            (!best || move.cardPlayed()->cardValue() < best->cardPlayed()->cardValue()))
            best = &move;
    return best ? *best : firstWhere(moves, [](const VNHGameMove& m) { return !m.isDrawCardFromDiscardPile(); });
}
// Never plays; draws from the draw pile.
VNHGameMove discarder(const VNHGameState&, const std::vector<VNHGameMove>& moves) {
    return firstWhere(moves, [](const VNHGameMove& m) { return !m.isPlayMove() && !m.isDrawCardFromDiscardPile(); });
}

// Each local policy is scripted so that its counters can be told in advance. The opponent follows
// player() in these games, and his draws run the pile down whatever the local seat takes.
TEST_F(CalculatorTest, PlayLogCountersOfRealGames) {
    struct Case {
        const char* name;
        uint32_t seed;
        Policy mine;
        // ownMoves is the number of log entries made by the local seat, needed where a counter
        // must equal a total that is not known beforehand.
        std::function<void(const VNHFinishedGameCounters&, size_t ownMoves)> check;
    };
    // The third policy captures this set by reference, so it must outlive the table. It is emptied
    // before each game, or cards of an earlier game would pass for discards of the current one.
    std::set<const VNHCard*> discarded;
    const Case cases[] = {
        {"only discards", 11, discarder,
         [](const VNHFinishedGameCounters& c, size_t ownMoves) {
             EXPECT_EQ(c.ownDiscards, int(ownMoves));
             EXPECT_EQ(c.leadingDiscards, int(ownMoves));
             EXPECT_EQ(c.discardDraws, 0);
             EXPECT_EQ(c.openedExpeditions, 0);
             EXPECT_FALSE(c.bigTurn);
         }},
        {"plays first, then discards", 12,
         [](const VNHGameState& game, const std::vector<VNHGameMove>& moves) {
             // The first two log entries hold one move of each seat, whoever starts. The local
             // seat is therefore asked to play once and discards from then on.
             return game.playLog().size() < 2 ? player(game, moves) : discarder(game, moves);
         },
         [](const VNHFinishedGameCounters& c, size_t) {
             EXPECT_EQ(c.leadingDiscards, 0);
             EXPECT_GE(c.openedExpeditions, 1);
             // The first play was made with a full draw pile.
             for (bool late : c.lateColour) EXPECT_FALSE(late);
         }},
        {"takes back its own discards", 13,
         [&discarded](const VNHGameState&, const std::vector<VNHGameMove>& moves) {
             // Wants a discard that also takes back a card this seat threw away earlier. The
             // search may return an unrelated move, so both draw conditions are tested again
             // before the policy turns to the draw pile.
             VNHGameMove move = firstWhere(moves, [&](const VNHGameMove& m) {
                 return m.isDrawCardFromDiscardPile() && discarded.count(m.cardDrawn()) && !m.isPlayMove();
             });
             if (!move.isDrawCardFromDiscardPile() || !discarded.count(move.cardDrawn()))
                 move = firstWhere(moves, [](const VNHGameMove& m) { return !m.isPlayMove() && !m.isDrawCardFromDiscardPile(); });
             discarded.insert(move.cardDiscarded());
             return move;
         },
         [](const VNHFinishedGameCounters& c, size_t) {
             EXPECT_GE(c.redraws, 1);
             // This policy takes from a discard pile only to fetch a card of its own, so both
             // counters must agree.
             EXPECT_EQ(c.redraws, c.discardDraws);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        discarded.clear();
        auto game = dealt(c.seed, "AI:M2");
        playOut(*game, c.mine, player);
        size_t ownMoves = 0;
        for (const auto& move : game->playLog()) ownMoves += move.gamePlayer() == game->myGamePlayer();
        c.check(VNHFinishedGameCounters::forGameState(*game), ownMoves);
    }
}

TEST_F(CalculatorTest, LateColourAndBigTurn) {
    // Plays nothing until the draw pile is nearly empty, then plays.
    auto game = dealt(21, "AI:M2");
    playOut(
        *game,
        [](const VNHGameState& g, const std::vector<VNHGameMove>& moves) {
            // The policy discards until 10 or fewer cards are left and plays from then on, so any
            // colour it opens is opened late.
            return g.drawPile().size() <= 10 ? player(g, moves) : discarder(g, moves);
        },
        player);
    const auto c = VNHFinishedGameCounters::forGameState(*game);
    int late = 0;
    // Unopened colours are skipped, so the sum covers opened ones flagged as late and must equal
    // the number of openings.
    for (int colour = 0; colour < 5; ++colour)
        if (!game->myGamePlayer()->expeditions()[colour].cards().empty()) late += c.lateColour[colour];
    EXPECT_EQ(late, c.openedExpeditions);
    // Without this line a game that opened nothing would pass with 0 equal to 0.
    EXPECT_GE(late, 1);
}

// A run grows only when a value is one higher than the value before it. In 2, 3, 5, 6, 7, 8 the
// gap after 3 starts a new run, and 5 to 8 makes 4. The step from 0 to 2 breaks a run too, and
// equal zeros do not extend one.
TEST_F(CalculatorTest, RunsAreCountedInLayingOrder) {
    EXPECT_EQ(VNHFinishedGameCounters::longestRunForValues({2, 3, 5, 6, 7, 8}), 4);
    EXPECT_EQ(VNHFinishedGameCounters::longestRunForValues({0, 2, 3, 4}), 3);
    EXPECT_EQ(VNHFinishedGameCounters::longestRunForValues({0, 0, 0}), 1);
    EXPECT_EQ(VNHFinishedGameCounters::longestRunForValues({}), 0);
}

// Level, opponent and game type decide which goals can be met, so the same cards complete
// different goals in the first two cases.
TEST_F(CalculatorTest, FinishedPositionsAgainstTheirConditions) {
    struct Case {
        const char* name;
        uint16_t level;
        const char* opponent;
        uint8_t gameType;
        // An opened expedition costs 20. In the first case the yellow cards add up to 45 and score
        // 25, and the three lone tens score -10 each, which makes -5. That still beats the -10 of
        // the opponent's single ten, so the game is won with negative points.
        const char* mine;
        // In the tie both seats hold a full colour and score the same. The goal for the yellow row
        // is met without a win, while the other three that these cards complete in a won game are
        // not.
        const char* theirs;
        const char* hand;
        bool discardPilesEmpty;
        // The first list must be contained in the result and the second must be absent; other ids
        // are not looked at. Both pyramid cases hold 1, 3, 4, 3 and 1 cards and differ only in g8
        // against g9, so the number of cards alone does not decide that goal.
        std::vector<std::string> completed, notCompleted;
    };
    // A card is its colour letter followed by its value, with A for the ten and I, J and K for the
    // three bets. For the goal on a single good expedition, y3 y8 y9 yA gives 30 - 20 = 10 beside
    // a 1 in blue and passes, while 4 + 8 + 9 + 10 gives 11 in two colours and fails.
    const Case cases[] = {
        {"four rows against Quennel", 1, "AI:1", 0, "y5 y6 y7 y8 y9 yA bA wA gA", "rA", "", false,
         {"VNH4Rows", "VNHDefeatAI1"}, {"VNHDrawCard", "VNHNegativePoints", "VNH1Row", "VNHLevel1"}},
        {"the same game at level 9 meets other goals", 9, "AI:1", 0, "y5 y6 y7 y8 y9 yA bA wA gA", "rA", "", false,
         {"VNHNegativePoints", "VNHNoDiscard"}, {"VNH4Rows", "VNHDefeatAI1", "VNHNoTens"}},
        {"online, one row", 1, "G:friend", 1, "y8 y9 yA", "", "", false, {"VNH1Row"},
         {"VNHLevel1", "VNH4Rows", "VNHDefeatAI1"}},
        {"lost local game", 1, "AI:1", 0, "", "y8 y9 yA", "", false, {}, {"VNHDefeatAI1", "VNH0Rows", "VNHLevel1"}},
        {"no expedition at level 4", 4, "AI:T1", 0, "", "yI", "", false,
         {"VNH0Rows", "VNHStartAllExpeditionsWithBets", "VNHDefeatAI4"}, {"VNHNoBets"}},
        {"no bets at level 7", 7, "AI:M2", 0, "", "yI", "", false, {"VNHNoBets"}, {}},
        {"a whole colour", 6, "AI:M2", 0, "yI yJ yK y2 y3 y4 y5 y6 y7 y8 y9 yA", "", "", false,
         {"VNH2TO10", "VNH13CardsInExpedition", "VNHYellowRowComplete", "VNH8CardsInExpedition"}, {"VNHMinimumBets1"}},
        {"a whole colour in a tie", 6, "AI:M2", 0, "yI yJ yK y2 y3 y4 y5 y6 y7 y8 y9 yA",
         "bI bJ bK b2 b3 b4 b5 b6 b7 b8 b9 bA", "", false, {"VNHYellowRowComplete"},
         {"VNH2TO10", "VNH13CardsInExpedition", "VNH8CardsInExpedition"}},
        {"pyramid", 1, "AI:M2", 0, "y9 b2 b8 bA w5 w7 w8 wA g2 g8 gA r9", "bI", "", false,
         {"VNHCardPlayedLikeAPyramid"}, {}},
        {"no pyramid", 1, "AI:M2", 0, "y9 b2 b8 bA w5 w7 w8 wA g2 g9 gA r9", "bI", "", false, {},
         {"VNHCardPlayedLikeAPyramid"}},
        {"exactly 10 is not over 10", 6, "AI:M2", 0, "y3 y8 y9 yA b2 b9 bA", "", "", false,
         {"VNHOnly1ExpeditionOver9Points"}, {}},
        {"two expeditions of 11", 6, "AI:M2", 0, "y4 y8 y9 yA b4 b8 b9 bA", "", "", false, {},
         {"VNHOnly1ExpeditionOver9Points"}},
        {"rainbow hand, twos everywhere", 5, "AI:M2", 0, "y2 y9 yA b2 b9 bA w2 w9 wA g2 g9 gA r2 r9 rA",
         "", "y3 b3 w3 g3 r3", true, {"VNHRainbow", "VNH2PlayedInAllExpeditions"}, {"VNHDontPlay234"}},
        {"clean table at level 10, three bets", 10, "AI:M2", 0, "yI yJ yK y8 y9 yA b5 b6", "", "y3 b3", true,
         {"VNHNoCardsLeftInDiscardPiles", "VNH3BetsInExpedition", "VNH2Rows"}, {"VNHRainbow"}},
        {"four of a kind and consecutive cards at level 5", 5, "AI:M2", 0, "y5 y6 y7 y8 b8 bA w8 g8", "rI", "", false,
         {"VNH4OfAKind", "VNHDontPlay234"}, {}},
        {"same opening at level 8", 8, "AI:M2", 0, "y8 y9 yA b8 b9 bA", "y2 b2", "", false,
         {"VNHOpenSameExpeditionsAsOpponent", "VNHNoNegativeExpeditions"}, {}},
        {"other opening at level 8", 8, "AI:M2", 0, "y8 y9 yA b8 b9 bA", "y2 r2", "", false, {},
         {"VNHOpenSameExpeditionsAsOpponent"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        players()->myPlayer()->setCurrentLevel(c.level);
        // The seed does not matter here, as lay() puts its own cards in place of the dealt
        // position.
        auto game = dealt(5, c.opponent, c.gameType);
        lay(*game, c.mine, c.theirs, c.hand, c.discardPilesEmpty);
        const auto completed = VNHLevelAchievementsCalculator::checkForAchievementsForFinishedGameState(*game);
        ASSERT_TRUE(completed);
        for (const auto& id : c.completed) EXPECT_TRUE(contains(*completed, id)) << id;
        for (const auto& id : c.notCompleted) EXPECT_FALSE(contains(*completed, id)) << id;
    }
}

// An empty table scores 0 against a full colour, so the game is lost. Shields and the count of won
// games are still reported, while the level itself is not.
TEST_F(CalculatorTest, LostGameReportsNoGoalAndRunsNoLevelPass) {
    auto game = dealt(5, "AI:1");
    lay(*game, "", "yI yJ yK y2 y3 y4 y5 y6 y7 y8 y9 yA");
    VNHLevelAchievementsCalculator::checkForAchievementsForFinishedGameState(*game);
    EXPECT_EQ(service->reportCount("VNHLevel1"), 0u);
    EXPECT_EQ(service->lastReport("VNHDefeatAI1"), 0);  // only revealed by the level rule
    EXPECT_EQ(service->reportCount("VNHLeatherShield"), 1u);
    EXPECT_EQ(service->reportCount("VNHWonLocal10"), 1u);
}

TEST_F(CalculatorTest, AnotherUsersGameReportsNothing) {
    auto game = dealt(5, "AI:1");
    // Seat 0 stays the local seat by index but now belongs to a persona. The position would win,
    // so the missing result can only come from whose game it is.
    game->gamePlayers()[0]->setPlayer(players()->playerForPlayerID("AI:M1"));
    lay(*game, "y8 y9 yA", "");
    EXPECT_FALSE(VNHLevelAchievementsCalculator::checkForAchievementsForFinishedGameState(*game));
    EXPECT_TRUE(service->reports.empty());
}

TEST_F(CalculatorTest, CompletingALevelRaisesItAndReportsTheNextInTheSamePass) {
    auto m = manager();
    m->reportProgress(100, "VNHDefeatAI1");
    // The position laid below does not meet this goal, so it is completed beforehand; otherwise
    // level 1 would stay open.
    m->reportProgress(100, "VNHDrawCard");
    // Drops the reports made by the preparation, so that the checks below see those of the
    // calculator alone.
    service->reports.clear();
    auto me = players()->myPlayer();
    ASSERT_EQ(me->currentLevel(), 1);
    auto game = dealt(5, "AI:1");
    lay(*game, "y5 y6 y7 y8 y9 yA bA wA gA", "rA");
    const auto completed = VNHLevelAchievementsCalculator::checkForAchievementsForFinishedGameState(*game);
    ASSERT_TRUE(completed);
    // Gives the size of the list for a missing id, which is why both ids are confirmed to be
    // present before their order is compared.
    auto at = [&](const std::string& id) { return std::find(completed->begin(), completed->end(), id) - completed->begin(); };
    ASSERT_TRUE(contains(*completed, "VNH4Rows"));
    ASSERT_TRUE(contains(*completed, "VNHLevel1"));
    EXPECT_LT(at("VNH4Rows"), at("VNHLevel1"));
    EXPECT_EQ(me->currentLevel(), 2);
    EXPECT_EQ(service->lastReport("VNHLevel1"), 100);
    // The next level is announced at 0 percent in the same call, and the one after it is not
    // touched.
    EXPECT_EQ(service->lastReport("VNHLevel2"), 0);
    EXPECT_EQ(service->reportCount("VNHLevel3"), 0u);
}

TEST_F(CalculatorTest, ShieldsAndTotals) {
    struct Case {
        const char* name;
        uint8_t gameType;
        const char* opponent;
        double mySkill, opponentSkill;
        int64_t totalScore;
        std::vector<std::pair<std::string, double>> reported;  // id, percent (-1: not reported)
    };
    // A skill of 0.1 is half of the 0.2 at which the leather shield starts, hence 50. A skill of
    // 0.85 is past the silver shield and halfway from 0.8 to 0.9 for the golden one. Tolmar's
    // shields stay unreported at his starting skill of 0.64 and begin just below it. A total of 10
    // is 10 percent of 100, and a negative total is reported as 0.
    const Case cases[] = {
        {"low skill", 0, "AI:M2", 0.1, 0.5, 10,
         {{"VNHLeatherShield", 50}, {"VNHIronShield", -1}, {"VNHLeatherShieldOnline", -1}, {"VNHPointsLocal100", 10}}},
        {"high skill online", 1, "AI:M2", 0.85, 0.5, 0,
         {{"VNHSilverShieldOnline", 100}, {"VNHGoldenShieldOnline", 50}, {"VNHLeatherShield", -1}}},
        {"Tolmar at his start", 0, "AI:M1", 0.3, 0.64, 0, {{"VNHTolmarIronShield", -1}, {"VNHTolmarLeatherShield", -1}}},
        {"Tolmar just below", 0, "AI:M1", 0.3, 0.639, 0, {{"VNHTolmarIronShield", 22}}},
        {"Hallendrup", 0, "AI:T1", 0.3, 0.7, 0,
         {{"VNHHallendrupIronShield", 50}, {"VNHHallendrupBronzeShield", 100}, {"VNHHallendrupLeatherShield", -1},
          {"VNHQuennelWoodenShield", -1}}},
        {"negative total score", 0, "AI:M2", 0.3, 0.5, -500, {{"VNHPointsLocal100", 0}, {"VNHPointsLocal1000", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        auto me = players()->myPlayer();
        me->setCurrentSkill(c.mySkill);
        me->ensuredPlayerStatsRecord()->setTotalScore(c.totalScore);
        players()->playerForPlayerID(c.opponent)->setCurrentSkill(c.opponentSkill);
        auto game = dealt(5, c.opponent, c.gameType);
        // With nothing laid the score is 0 to 0, so the reports under test follow from skill and
        // totals and not from a win.
        lay(*game, "", "");
        VNHLevelAchievementsCalculator::checkForAchievementsForFinishedGameState(*game);
        for (const auto& [id, percent] : c.reported) {
            if (percent < 0)
                EXPECT_EQ(service->reportCount(id), 0u) << id;
            else
                EXPECT_NEAR(service->lastReport(id), percent, 1) << id;
        }
    }
}

}  // namespace
