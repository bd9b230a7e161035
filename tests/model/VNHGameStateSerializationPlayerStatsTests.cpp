/*
 * Checks how a player's statistics snapshot becomes a chunked big-endian record and back, and how
 * a game fills the local player's snapshot from live statistics. Two helpers build snapshots that
 * the tests send through binaryRepresentation and handleSerializedPlayerStats, while other tests
 * feed the reader hand-made chunks. The reader changes an existing object in place, so the
 * malformed cases check which parts were replaced as well as the answer. The fixture at the end
 * seats two player records in a dealt game and then inspects the map of snapshots keyed by player
 * id.
 */
#include "model/VNHGameStateSerializationPlayerStats.h"

#include <gtest/gtest.h>

#include <limits>

#include "model/SerializationTestSupport.h"
#include "model/VNHGameState.h"

namespace {

using recordtest::chunk;
using recordtest::chunksOf;
using recordtest::concat;
using recordtest::fromHex;
using recordtest::text;
using Stats = VNHGameStateSerializationPlayerStats;

// Gives the fields different values for the bases used here, so that two swapped fields show up as
// a mismatch. With base 3 the scores are 2993, 306 and -308, the own counts 4, 5, 6 and the
// pairing counts 12, 13, 14. The skill has to fit base * 10 + 4 into 16 bits, so base must stay
// small.
Stats filled(const std::string& id, const std::string& opponent, int64_t base) {
    Stats s;
    s.setPlayerID(id);
    s.setTotalScore(base * 1000 - 7);
    s.setTotalWin(int32_t(base + 1));
    s.setTotalTie(int32_t(base + 2));
    s.setTotalLoss(int32_t(base + 3));
    s.setCurrentSkillFixedPoint(int16_t(base * 10 + 4));
    s.setSkillChangeHistory(int16_t(base + 5));
    s.setOpponentPlayerID(opponent);
    s.setPairingTotalLocalScore(base * 100 + 6);
    s.setPairingTotalOpponentScore(-base * 100 - 8);
    s.setPairingTotalWin(int32_t(base + 9));
    s.setPairingTotalTie(int32_t(base + 10));
    s.setPairingTotalLoss(int32_t(base + 11));
    return s;
}

// Puts the numbers at or near the ends of their ranges. The two pairing scores take opposite ends,
// so a lost sign or a swap of the two is noticed, and the small negative values check that the
// sign survives at 16 and 32 bits.
Stats extremes(bool maximum) {
    Stats s;
    s.setPlayerID("L\u00e9a \xF0\x9F\x8E\xB2");  // multi-byte UTF-8 survives
    s.setOpponentPlayerID("G:42");
    using L64 = std::numeric_limits<int64_t>;
    using L32 = std::numeric_limits<int32_t>;
    using L16 = std::numeric_limits<int16_t>;
    s.setTotalScore(maximum ? L64::max() : L64::min());
    s.setTotalWin(maximum ? L32::max() : L32::min());
    s.setTotalTie(maximum ? L32::max() : -1);
    s.setTotalLoss(maximum ? L32::max() : L32::min());
    s.setCurrentSkillFixedPoint(maximum ? L16::max() : L16::min());
    s.setSkillChangeHistory(maximum ? L16::max() : -2);
    s.setPairingTotalLocalScore(maximum ? L64::max() : L64::min());
    s.setPairingTotalOpponentScore(maximum ? L64::min() : L64::max());
    s.setPairingTotalWin(maximum ? L32::max() : L32::min());
    s.setPairingTotalTie(maximum ? 0 : -3);
    s.setPairingTotalLoss(maximum ? L32::min() : L32::max());
    return s;
}

TEST(VNHGameStateSerializationPlayerStats, WrittenAndReadBackGivesTheSameSnapshot) {
    // The negative base gives negative counts, which the record has to carry unchanged. The
    // default snapshot has empty ids, so its record has no id chunks and the reader must leave
    // those fields at their defaults.
    const Stats cases[] = {filled("AI:1", "ME:1", 3), filled("p", "q", -9), extremes(true), extremes(false), Stats{}};
    for (const Stats& written : cases) {
        SCOPED_TRACE(written.description());
        Stats read;
        EXPECT_TRUE(read.handleSerializedPlayerStats(written.binaryRepresentation()));
        EXPECT_EQ(read, written);
    }
}

TEST(VNHGameStateSerializationPlayerStats, RecordLayoutIsFourChunksOfBigEndianFields) {
    Stats s;
    s.setPlayerID("AI:M1");
    s.setTotalScore(-2);
    s.setTotalWin(0x01020304);
    s.setTotalTie(5);
    s.setTotalLoss(-1);
    s.setCurrentSkillFixedPoint(457);
    s.setSkillChangeHistory(0x0ABC);
    s.setOpponentPlayerID("G:7");
    s.setPairingTotalLocalScore(0x1122334455667788);
    s.setPairingTotalOpponentScore(1);
    s.setPairingTotalWin(2);
    s.setPairingTotalTie(3);
    s.setPairingTotalLoss(4);
    // Each chunk starts with a two-byte length that counts the tag byte and the payload. The first
    // is 6, for the tag and the five letters of AI:M1; the second is 0x19 = 25, for the tag and 8
    // + 4 + 4 + 4 + 2 + 2 bytes of numbers. The skill 457 appears as 01c9, and -2 as eight bytes
    // of two's complement.
    const Bytes expected = fromHex(
        "0006 01 41493a4d31"
        "0019 02 fffffffffffffffe 01020304 00000005 ffffffff 01c9 0abc"
        "0004 03 473a37"
        "001d 04 1122334455667788 0000000000000001 00000002 00000003 00000004");
    EXPECT_EQ(s.binaryRepresentation(), expected);
    // The block functions return the payload alone, without length and tag, which lets the
    // malformed cases below wrap shortened blocks themselves.
    EXPECT_EQ(s.binaryRepresentationForPlayerStats().size(), Stats::kPlayerStatsBlockLength);
    EXPECT_EQ(s.binaryRepresentationForPairingStats().size(), Stats::kPairingStatsBlockLength);

    // Ids that are not set write no chunk.
    Stats anonymous = s;
    anonymous.setPlayerID("");
    anonymous.setOpponentPlayerID("");
    const auto chunks = chunksOf(anonymous.binaryRepresentation());
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].tag, PlayerStatsRecordTagPlayerStats);
    EXPECT_EQ(chunks[1].tag, PlayerStatsRecordTagPairingStats);
}

// Each record is read into a snapshot that already holds filled("old", "oldOpp", 1).
TEST(VNHGameStateSerializationPlayerStats, ReadingMalformedRecords) {
    // The two snapshots differ in every field, so a value left over or taken over by mistake is
    // visible.
    const Stats before = filled("old", "oldOpp", 1);
    const Stats source = filled("new", "newOpp", 2);
    const Bytes player = source.binaryRepresentationForPlayerStats();
    const Bytes pairing = source.binaryRepresentationForPairingStats();
    // Copies the first n bytes; n must not exceed the size, or the end iterator would lie outside
    // the buffer.
    auto prefix = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); };
    auto longer = [](Bytes b) {
        b.insert(b.end(), {0xEE, 0xEE, 0xEE});
        return b;
    };
    enum Fields { None = 0, Id = 1, Own = 2, Opponent = 4, Pairing = 8 };
    struct Case {
        const char* name;
        Bytes record;
        bool answer;
        int taken;  // which parts of source replaced those of before
    };
    const Bytes badId = fromHex("41 c3 28");  // a broken two-byte sequence
    // A short block leaves its fields alone but does not stop the reader, and the answer follows
    // the later block: short then complete gives true, complete then short gives false. A bad id
    // ends reading at once with false and keeps what came before it. Surplus bytes in a block are
    // ignored. A chunk whose announced length runs past the end is not read and is no failure: the
    // last case keeps 20 of the chunk's 27 bytes.
    const Case cases[] = {
        {"empty record", {}, true, None},
        {"complete", source.binaryRepresentation(), true, Id | Own | Opponent | Pairing},
        {"player block of 20 bytes", chunk(2, prefix(player, 20)), false, None},
        {"player block of 22 bytes", chunk(2, prefix(player, 22)), false, None},
        {"player block of 23 bytes", chunk(2, prefix(player, 23)), false, None},
        {"player block with extra bytes", chunk(2, longer(player)), true, Own},
        {"pairing block of 24 bytes", chunk(4, prefix(pairing, 24)), false, None},
        {"pairing block of 27 bytes", chunk(4, prefix(pairing, 27)), false, None},
        {"pairing block with extra bytes", chunk(4, longer(pairing)), true, Pairing},
        {"short player block, then a complete pairing block",
         concat({chunk(2, prefix(player, 20)), chunk(4, pairing)}), true, Pairing},
        {"complete player block, then a short pairing block",
         concat({chunk(2, player), chunk(4, prefix(pairing, 10))}), false, Own},
        {"an id that is not UTF-8 ends reading",
         concat({chunk(2, player), chunk(1, badId), chunk(4, pairing)}), false, Own},
        {"an opponent id that is not UTF-8", concat({chunk(1, text("new")), chunk(3, badId), chunk(2, player)}), false, Id},
        {"unknown tags are skipped",
         concat({chunk(9, text("x")), chunk(1, text("new")), chunk(0, {}), chunk(3, text("newOpp"))}), true, Id | Opponent},
        {"a truncated last chunk is not read", concat({chunk(1, text("new")), prefix(chunk(2, player), 20)}), true, Id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stats s = before;
        EXPECT_EQ(s.handleSerializedPlayerStats(c.record), c.answer);
        EXPECT_EQ(s.playerID(), (c.taken & Id ? source : before).playerID());
        EXPECT_EQ(s.opponentPlayerID(), (c.taken & Opponent ? source : before).opponentPlayerID());
        // Comparing the encoded blocks covers the numbers of one part in a single check.
        EXPECT_EQ(s.binaryRepresentationForPlayerStats(), (c.taken & Own ? source : before).binaryRepresentationForPlayerStats());
        EXPECT_EQ(s.binaryRepresentationForPairingStats(),
                  (c.taken & Pairing ? source : before).binaryRepresentationForPairingStats());
    }
}

TEST(VNHGameStateSerializationPlayerStats, IdsMustBeStrictUTF8) {
    struct Case {
        const char* hex;
        bool valid;
    };
    const Case cases[] = {
        {"", true},                     // empty reads as "not set"
        {"4c 00 41", true},             // NUL is a character
        {"c3 a9", true},                // é
        {"e2 82 ac", true},             // €
        {"f0 9f 8e b2", true},          // a four-byte character
        {"f4 8f bf bf", true},          // U+10FFFF
        {"80", false},                  // a lone continuation byte
        {"c0 80", false},               // overlong NUL
        {"e0 80 af", false},            // overlong
        {"ed a0 80", false},            // a surrogate
        {"f4 90 80 80", false},         // above U+10FFFF
        {"f5 80 80 80", false},         // no such lead byte
        {"e2 82", false},               // cut off
        {"41 f0 9f 8e", false},         // cut off at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        Stats s;
        const Bytes id = fromHex(c.hex);
        EXPECT_EQ(s.handleSerializedPlayerStats(chunk(1, id)), c.valid);
        // Built from the byte range and not from a C string, so the NUL in 4c 00 41 does not end
        // the expected id after one letter. A refused id leaves the field empty.
        EXPECT_EQ(s.playerID(), c.valid ? std::string(id.begin(), id.end()) : std::string());
    }
}

TEST(VNHGameStateSerializationPlayerStats, TotalsAreSummedInSixtyFourBits) {
    Stats s;
    s.setTotalWin(std::numeric_limits<int32_t>::max());
    s.setTotalTie(std::numeric_limits<int32_t>::max());
    s.setTotalLoss(2);
    // 2 * 2147483647 + 2 is exactly 2^32, which a 32-bit sum would wrap to 0.
    EXPECT_EQ(s.totalGames(), 4294967296u);
    s.setPairingTotalWin(3);
    s.setPairingTotalTie(4);
    s.setPairingTotalLoss(5);
    EXPECT_EQ(s.pairingTotalGames(), 12u);
}

TEST(VNHGameStateSerializationPlayerStats, DescriptionNamesBothIdsAndTheNumbers) {
    const Stats s = filled("AI:1", "ME:1", 3);
    const std::string d = s.description();
    // The object's address follows 0x and can change between runs, so only the text before it and
    // the text after it are compared.
    EXPECT_EQ(d.rfind("<VNHGameStateSerializationPlayerStats 0x", 0), 0u) << d;
    EXPECT_NE(d.find("'AI:1' s:2993 w:4 t:5 l:6 sk:34 (total:15 ) -- 'ME:1' s:306 os:-308 w:12 t:13 l:14 (total: 39)>"),
              std::string::npos)
        << d;
}

// --- The local player's snapshot in a game ---

class UpdateMySerializedPlayerStats : public ::testing::Test {
protected:
    // Seats the local player at index 1, so code that simply took seat 0 would pick the wrong
    // statistics. The own numbers are score, wins, ties, losses, skill and skill history; the
    // pairing numbers are the local and the opponent's score, then wins, ties and losses.
    void SetUp() override {
        game = modeltest::dealtGame(5);
        me->own = {1234, 10, 2, 7, 0.4567, 0x2DB};
        me->pairing = {300, 280, 3, 1, 2};
        game->gamePlayers()[1]->setPlayer(me);
        game->gamePlayers()[0]->setPlayer(opponent);
        game->_internalSetMyPlayerIndex(1);
    }
    std::shared_ptr<VNHGameState> game;
    std::shared_ptr<recordtest::StatsPlayerRecord> me = std::make_shared<recordtest::StatsPlayerRecord>("Lgc1", "Me", true);
    std::shared_ptr<modeltest::TestPlayerRecord> opponent = std::make_shared<modeltest::TestPlayerRecord>("gc2", "Other");
};

TEST_F(UpdateMySerializedPlayerStats, FillsTheLocalSeatsSnapshotFromItsStatistics) {
    game->updateMySerializedPlayerStats();
    auto& snapshots = game->gameStateStatSerializationsByPlayerID();
    ASSERT_EQ(snapshots.size(), 1u);
    ASSERT_TRUE(snapshots["Lgc1"]);
    const Stats& s = *snapshots["Lgc1"];
    EXPECT_EQ(s.playerID(), "Lgc1");
    EXPECT_EQ(s.opponentPlayerID(), "gc2");
    // The pairing statistics are requested once, for the id of the player in the other seat.
    EXPECT_EQ(me->pairingAskedFor, std::vector<std::string>{"gc2"});
    EXPECT_EQ(s.totalScore(), 1234);
    EXPECT_EQ(s.totalWin(), 10);
    EXPECT_EQ(s.totalTie(), 2);
    EXPECT_EQ(s.totalLoss(), 7);
    EXPECT_EQ(s.currentSkillFixedPoint(), 457);
    EXPECT_EQ(s.skillChangeHistory(), 0x2DB);
    EXPECT_EQ(s.pairingTotalLocalScore(), 300);
    EXPECT_EQ(s.pairingTotalOpponentScore(), 280);
    EXPECT_EQ(s.pairingTotalWin(), 3);
    EXPECT_EQ(s.pairingTotalTie(), 1);
    EXPECT_EQ(s.pairingTotalLoss(), 2);
}

TEST_F(UpdateMySerializedPlayerStats, SkillIsCarriedInThousandthsRoundedHalfAway) {
    // 0.0025 becomes 2.5 and then 3, where rounding half to even would give 2; 0.0004999 stays
    // just under the half and gives 0.
    const std::pair<double, int16_t> cases[] = {{0.4567, 457}, {1.0, 1000}, {0.0, 0}, {0.0005, 1}, {0.0004999, 0}, {0.0025, 3}, {0.9994, 999}};
    for (const auto& [skill, fixed] : cases) {
        SCOPED_TRACE(skill);
        me->own.currentSkill = skill;
        game->updateMySerializedPlayerStats();
        EXPECT_EQ(game->gameStateStatSerializationsByPlayerID()["Lgc1"]->currentSkillFixedPoint(), fixed);
    }
}

TEST_F(UpdateMySerializedPlayerStats, ReplacesTheOldSnapshotAndKeepsOthers) {
    auto others = std::make_shared<Stats>(filled("gc2", "Lgc1", 1));
    auto old = std::make_shared<Stats>(filled("Lgc1", "gc9", 1));
    game->gameStateStatSerializationsByPlayerID()["gc2"] = others;
    game->gameStateStatSerializationsByPlayerID()["Lgc1"] = old;
    game->updateMySerializedPlayerStats();
    auto& snapshots = game->gameStateStatSerializationsByPlayerID();
    // These two checks compare pointers: the other player's entry has to be the same object, the
    // local entry a new one. The variable old keeps the former snapshot alive, so the new one
    // cannot be created at its address.
    EXPECT_EQ(snapshots["gc2"], others);
    EXPECT_NE(snapshots["Lgc1"], old);
    EXPECT_EQ(snapshots["Lgc1"]->opponentPlayerID(), "gc2");
}

TEST_F(UpdateMySerializedPlayerStats, ASeatWithoutStatisticsSendsZeros) {
    game->gamePlayers()[1]->setPlayer(nullptr);  // the offline local player, "ME:1"
    game->updateMySerializedPlayerStats();
    const auto& snapshots = game->gameStateStatSerializationsByPlayerID();
    ASSERT_EQ(snapshots.count(VNHLocalOfflinePlayerID), 1u);
    // A default snapshot with the two ids set: the numbers stay zero, but the opponent is still
    // named.
    Stats expected;
    expected.setPlayerID(VNHLocalOfflinePlayerID);
    expected.setOpponentPlayerID("gc2");
    EXPECT_EQ(*snapshots.at(VNHLocalOfflinePlayerID), expected);
}

}  // namespace
