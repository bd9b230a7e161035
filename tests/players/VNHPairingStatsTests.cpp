#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "platform/base/Bundle.h"

using playertest::PlayerTest;

namespace {

class PairingStats : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        platform::Bundle::main().setPreferredLocalizations({"en"});
    }
    void TearDown() override {
        platform::Bundle::main().setPreferredLocalizations({});
        PlayerTest::TearDown();
    }
    std::shared_ptr<VNHPairingStats> pairing(int win, int tie, int loss) {
        auto stats = players()->myPlayer()->pairingStatsRecordAgainstPlayerID("AI:M2");
        stats->setTotalWin(win);
        stats->setTotalTie(tie);
        stats->setTotalLoss(loss);
        return stats;
    }
};

TEST_F(PairingStats, NewPairingStartsAtZeroAndIsFoundAgain) {
    auto stats = pairing(0, 0, 0);
    EXPECT_EQ(stats->totalGames(), 0u);
    EXPECT_EQ(stats->totalLocalScore(), 0);
    EXPECT_EQ(stats->totalOpponentScore(), 0);
    EXPECT_EQ(players()->myPlayer()->pairingStatsRecordAgainstPlayerID("AI:M2"), stats);
    EXPECT_EQ(stats->myPlayerID(), "ME:1");
    EXPECT_EQ(stats->opponentPlayerID(), "AI:M2");
}

TEST_F(PairingStats, QuoteIsTheShareOfAllGames) {
    EXPECT_EQ(pairing(0, 0, 0)->totalQuoteForGameCount(0), "0%");
    auto stats = pairing(3, 0, 1);
    EXPECT_EQ(stats->totalGames(), 4u);
    EXPECT_EQ(stats->totalQuoteForGameCount(3), "75%");
    EXPECT_EQ(stats->totalQuoteForGameCount(1), "25%");
    EXPECT_EQ(stats->combinedValueAndQuoteForGameCount(3), "3 games, 75%");
    EXPECT_EQ(stats->combinedValueAndQuoteForGameCount(1), "1 game, 25%");
}

TEST_F(PairingStats, SpokenSummaryNamesBothSides) {
    auto stats = pairing(3, 0, 1);
    stats->setTotalLocalScore(1234);
    stats->setTotalOpponentScore(-5);
    const std::string opponent = players()->playerForPlayerID("AI:M2")->name();
    EXPECT_EQ(stats->localizedDescription(),
              "Head to head: Games won: You 3 games, 75%, " + opponent + " 1 game, 25%, Ties: 0 games, 0%, "
                  "Games in total: 4 games, Points scored: You 1,234, " + opponent + " -5.");
}

}  // namespace
