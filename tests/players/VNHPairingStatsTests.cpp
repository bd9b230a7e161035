/*
 * Tests the head-to-head record between the local player and one opponent: its totals, the share
 * of each count, and the summary spoken in English and German. The tests write wins, ties and
 * losses into the stored record and read back the values derived from them. The language is a
 * process-wide setting, so the fixture pins it and clears it again.
 */
#include <gtest/gtest.h>

#include <limits>

#include "PlayerTestSupport.h"
#include "platform/base/Bundle.h"

using playertest::PlayerTest;

namespace {

class PairingStats : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // Pinned to English because the quotes and game counts below are compared as literal text.
        platform::Bundle::main().setPreferredLocalizations({"en"});
    }
    void TearDown() override {
        platform::Bundle::main().setPreferredLocalizations({});
        PlayerTest::TearDown();
    }
    // Fetches the record of the same pairing on every call and overwrites its three counts, so a
    // second call in one test changes the object the first one returned. The score totals are left
    // as they are.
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
    // Compares pointers: asking again must give the same record and not a second one for the
    // pairing.
    EXPECT_EQ(players()->myPlayer()->pairingStatsRecordAgainstPlayerID("AI:M2"), stats);
    EXPECT_EQ(stats->myPlayerID(), "ME:1");
    EXPECT_EQ(stats->opponentPlayerID(), "AI:M2");
}

TEST_F(PairingStats, QuoteIsTheShareOfAllGames) {
    // With no games played the share is 0% and nothing is divided by zero.
    EXPECT_EQ(pairing(0, 0, 0)->totalQuoteForGameCount(0), "0%");
    // Three wins and one loss make 4 games, so a count of 3 is 75% and a count of 1 is 25%. The
    // argument is the count itself, not an index of wins or losses.
    auto stats = pairing(3, 0, 1);
    EXPECT_EQ(stats->totalGames(), 4u);
    EXPECT_EQ(stats->totalQuoteForGameCount(3), "75%");
    EXPECT_EQ(stats->totalQuoteForGameCount(1), "25%");
    EXPECT_EQ(stats->combinedValueAndQuoteForGameCount(3), "3 games (75%)");
    EXPECT_EQ(stats->combinedValueAndQuoteForGameCount(1), "1 game (25%)");
}

// The record spoken in each language: each count with its share in
// brackets, German counts of one as a word, points grouped as the language
// groups them.
TEST_F(PairingStats, SpokenSummaryNamesBothSides) {
    // {O} marks the places where the opponent's name is put in before the comparison.
    const struct {
        const char* language;
        int win, tie, loss;
        std::string expected;
    } cases[] = {
        {"en", 3, 0, 1,
         "Head to head. Games won: you 3 games (75%), {O} 1 game (25%). Ties: 0 games (0%). In total: 4 games. "
         "Points scored: you 1,234, {O} minus 5."},
        {"en", 1, 1, 0,
         "Head to head. Games won: you 1 game (50%), {O} 0 games (0%). Ties: 1 game (50%). In total: 2 games. "
         "Points scored: you 1,234, {O} minus 5."},
        {"de", 3, 0, 1,
         "Direkter Vergleich. Gewonnene Spiele: du 3 Spiele (75\u00a0%), {O} ein Spiel (25\u00a0%). Unentschieden: "
         "0 Spiele (0\u00a0%). Insgesamt: 4 Spiele. Erzielte Punkte: du 1.234, {O} minus 5."},
        {"de", 1, 1, 0,
         "Direkter Vergleich. Gewonnene Spiele: du ein Spiel (50\u00a0%), {O} 0 Spiele (0\u00a0%). Unentschieden: "
         "ein Spiel (50\u00a0%). Insgesamt: 2 Spiele. Erzielte Punkte: du 1.234, {O} minus 5."},
    };
    const std::string opponent = players()->playerForPlayerID("AI:M2")->name();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.win) + "-" + std::to_string(c.tie) + "-" +
                     std::to_string(c.loss));
        // The language is switched without reopening the store, so the summary has to be built in
        // the current language at the time of the call.
        platform::Bundle::main().setPreferredLocalizations({c.language});
        auto stats = pairing(c.win, c.tie, c.loss);
        stats->setTotalLocalScore(1234);
        stats->setTotalOpponentScore(-5);
        std::string expected = c.expected;
        // The search restarts at the beginning after each replacement, so it ends only because the
        // name itself does not contain the marker.
        for (size_t at = expected.find("{O}"); at != std::string::npos; at = expected.find("{O}"))
            expected.replace(at, 3, opponent);
        EXPECT_EQ(stats->localizedDescription(), expected);
    }
    // Totals as a damaged store may hold them are spoken too.
    platform::Bundle::main().setPreferredLocalizations({"en"});
    auto stats = pairing(1, 0, 0);
    // The magnitude of this lowest value does not fit into a signed 64-bit integer, so negating it
    // in that type would overflow. The opponent's total is one higher, and its magnitude is the
    // largest that fits.
    stats->setTotalLocalScore(std::numeric_limits<int64_t>::min());
    stats->setTotalOpponentScore(std::numeric_limits<int64_t>::min() + 1);
    EXPECT_NE(stats->localizedDescription().find(", " + opponent + " minus 9,223,372,036,854,775,807."),
              std::string::npos)
        << stats->localizedDescription();
}

}  // namespace
