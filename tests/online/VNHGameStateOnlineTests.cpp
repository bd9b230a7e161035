// A match record from the other side is outside input: records that do not
// decode, are far too large or belong to another game leave the receiving game
// as it was (and say so in the log); a record with new moves brings them in.
// Also the turn messages the opponent reads, in the opponent's language.
#include <gtest/gtest.h>

#include "model/ModelTestSupport.h"
#include "model/VNHGamePlayer.h"
#include "online/VNHGameKitMatch.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Log.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPersistentGame.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;

namespace {

class Directory : public VNHPlayerDirectory {
public:
    std::shared_ptr<VNHPlayerRecord> playerForPlayerID(const std::string& id) override {
        if (id == "L1") return me;
        if (id == "P") return person;
        return nullptr;
    }
    std::shared_ptr<VNHPlayerRecord> ensuredPlayerForGameCenterID(const std::string& id) override {
        return playerForPlayerID(id);
    }
    std::shared_ptr<modeltest::TestPlayerRecord> me = std::make_shared<modeltest::TestPlayerRecord>("L1", "Anna", true);
    std::shared_ptr<modeltest::TestPlayerRecord> person = std::make_shared<modeltest::TestPlayerRecord>("P", "Bert");
};

class OnlineGameStateTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        services_.install(directory_);
        services_.install(std::make_shared<modeltest::RecordingHandOffs>());
    }

    std::shared_ptr<VNHGameState> game(uint32_t seed, size_t moves) {
        auto g = modeltest::dealtGame(seed);
        g->setUUID("0123456789abcdef0123456789abcdef0123");
        g->setGameType(GameTypeOnline);
        g->gamePlayers()[0]->setPlayer(directory_->me);
        g->gamePlayers()[1]->setPlayer(directory_->person);
        g->_internalSetMyPlayerIndex(0);
        for (size_t i = 0; i < moves; ++i) {
            auto legal = modeltest::legalMoves(*g);
            EXPECT_FALSE(legal.empty());
            EXPECT_TRUE(g->applyGameMove(legal[i % legal.size()], true));
        }
        return g;
    }
    static platform::Bytes recordOf(const VNHGameState& g) { return *g.binaryRepresentation(); }
    static std::shared_ptr<VNHGameMatch> matchWithData(const platform::Bytes& data) {
        ServiceMatch m;
        m.matchID = "0123456789abcdef0123456789abcdef0123";
        m.status = 1;
        m.data = data;
        m.hasData = true;
        return VNHGameKitMatch::wrap(std::make_shared<TurnBasedMatch>(m, std::weak_ptr<GameKitSession>()), nullptr);
    }

    std::shared_ptr<Directory> directory_ = std::make_shared<Directory>();
    modeltest::ScopedServices services_;
};

TEST_F(OnlineGameStateTest, HostileRecordsLeaveTheGameAsItWas) {
    const auto ahead = recordOf(*game(1234, 6));
    platform::Bytes truncated(ahead.begin(), ahead.begin() + ahead.size() / 2);
    platform::Bytes flipped = ahead;
    flipped[flipped.size() - 3] ^= 0x5a;
    struct Case {
        const char* name;
        platform::Bytes data;
        const char* logged;
    } cases[] = {
        {"junk", platform::Bytes{0x00, 0x05, 0x11, 0xff, 0xee, 0xdd}, "unreadable match record"},
        {"truncated", truncated, "unreadable match record"},
        {"far too large", platform::Bytes(4 << 20, 0x41), "unreadable match record"},
        {"another game", recordOf(*game(99, 6)), "different ideas of a seed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mine = game(1234, 2);
        const auto before = recordOf(*mine);
        platform::LogCapture log;
        VNHGameState_updateWithMatch(*mine, matchWithData(c.data));
        EXPECT_EQ(recordOf(*mine), before);
        EXPECT_TRUE(log.contains(c.logged));
    }
    // A flipped byte may decode to another history or not at all; either way
    // the game keeps its own moves or gains valid ones, and never breaks.
    auto mine = game(1234, 2);
    VNHGameState_updateWithMatch(*mine, matchWithData(flipped));
    EXPECT_TRUE(VNHGameState::initWithBinaryRepresentation(recordOf(*mine)));
}

TEST_F(OnlineGameStateTest, NewMovesOfTheMatchAreApplied) {
    auto mine = game(1234, 2);
    auto theirs = game(1234, 5);
    VNHGameState_updateWithMatch(*mine, matchWithData(recordOf(*theirs)));
    EXPECT_EQ(mine->playLog().size(), 5u);
    EXPECT_EQ(mine->drawPile(), theirs->drawPile());
}

TEST_F(OnlineGameStateTest, TurnMessagesInTheOpponentsLanguage) {
    struct Case {
        const char* name;
        size_t cardsLeft;
        const char* language;
        uint8_t emoticon;
        std::string expected;
    } cases[] = {
        {"one card", 1, "en", 0, "1 card vs "},
        {"two cards", 2, "en", 0, "2 cards vs "},
        {"german one", 1, "de", 0, "Noch 1 gegen "},
        {"german two", 2, "de", 0, "Noch 2 gegen "},
        {"emoticon", 2, "en", 1, "2 cards vs  " + *VNHGameState::emojiStringForGameStateMoveEmoticon(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = game(1234, 0);
        // The local seat moves last.
        while (g->currentPlayer() != g->myGamePlayer()) {
            auto legal = modeltest::legalMoves(*g);
            ASSERT_TRUE(g->applyGameMove(legal[0], true));
        }
        auto move = modeltest::legalMoves(*g)[0];
        move.setEmoticonType(c.emoticon);
        ASSERT_TRUE(g->applyGameMove(move, true));
        g->drawPile().resize(c.cardsLeft);
        g->opponentGamePlayer()->setPreferredLocalization(c.language);
        EXPECT_EQ(VNHGameState_turnMessage(*g), c.expected);
    }
    auto g = game(1234, 0);
    g->opponentGamePlayer()->setPreferredLocalization("de");
    EXPECT_EQ(VNHGameState_leftMessage(*g, "Anna"), "Anna hat das Spiel verlassen");
    g->opponentGamePlayer()->setPreferredLocalization("en");
    EXPECT_EQ(VNHGameState_leftMessage(*g, "Anna"), "Anna left");
}

TEST_F(OnlineGameStateTest, TheOpponentsRematchWishIsStoredWhileNoRematchStarts) {
    testsupport::TempHome home;
    VNHGameManager::resetSharedInstance();
    auto mine = game(1234, 4);
    mine->setRematchState(RematchStateDecision);
    mine->setPersistentGame(VNHGameManager::gameManager()->insertedPersistentGame());
    VNHGameState_storeIntoPersistentGame(*mine);
    auto theirs = VNHGameState::initWithBinaryRepresentation(recordOf(*mine));
    ASSERT_TRUE(theirs);
    theirs->gamePlayers()[1]->setWantsRematch(true);
    // Not the local player's turn in the match, and the local seat has not
    // chosen yet: no rematch starts, but the wish must reach the store.
    VNHGameState_updateWithMatch(*mine, matchWithData(recordOf(*theirs)));
    EXPECT_TRUE(mine->opponentGamePlayer()->wantsRematch());
    auto stored = VNHGameState::initWithBinaryRepresentation(mine->persistentGame()->binarySerialisation());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->gamePlayers()[1]->wantsRematch());
    EXPECT_FALSE(stored->gamePlayers()[0]->wantsRematch());
    EXPECT_EQ(stored->rematchState(), RematchStateDecision);
    mine.reset();
    VNHGameManager::resetSharedInstance();
}

// How a game follows the match's record when the local player is not to
// move in the match: surplus moves are taken back, a series two games ahead
// drops the game, one game behind waits, and another history is kept out.
TEST_F(OnlineGameStateTest, ReconcilingWithTheMatchWhileTheOpponentIsToMove) {
    auto withRematchID = [&](uint32_t seed, size_t moves, uint16_t rematchID) {
        auto g = game(seed, moves);
        g->setRematchID(rematchID);
        return recordOf(*g);
    };
    auto otherHistory = [&] {
        auto g = game(1234, 0);
        for (int i = 0; i < 3; ++i) {
            auto legal = modeltest::legalMoves(*g);
            EXPECT_TRUE(g->applyGameMove(legal[i == 1 ? legal.size() - 1 : 0], true));
        }
        return recordOf(*g);
    };
    struct Case {
        const char* name;
        uint16_t rematchID;
        size_t mine;
        platform::Bytes record;
        size_t movesAfter;
        bool keepsMatch;
        const char* logged;
    } cases[] = {
        {"one move ahead", 0, 4, recordOf(*game(1234, 3)), 3, true, nullptr},
        {"two moves ahead", 0, 4, recordOf(*game(1234, 2)), 2, true, nullptr},
        {"in step", 0, 4, recordOf(*game(1234, 4)), 4, true, nullptr},
        {"series two games ahead", 0, 4, withRematchID(77, 0, 2), 4, false, nullptr},
        {"no wrap-around: 65535 is far ahead of 0", 0, 4, withRematchID(77, 0, 65535), 4, false, nullptr},
        {"series one game behind", 1, 4, withRematchID(77, 0, 0), 4, true, nullptr},
        {"another history", 0, 3, otherHistory(), 3, true, "history differs from ours at move 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mine = game(1234, c.mine);
        mine->setRematchID(c.rematchID);
        platform::LogCapture log;
        VNHGameState_updateWithMatch(*mine, matchWithData(c.record));
        EXPECT_EQ(mine->playLog().size(), c.movesAfter);
        EXPECT_EQ(mine->match() != nullptr, c.keepsMatch);
        EXPECT_EQ(mine->rematchID(), c.rematchID);
        if (c.logged) EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(log.contains("applying move retroactively"));
    }
}

TEST_F(OnlineGameStateTest, TheNextGameOfTheSeriesStartedOnTheOtherDeviceIsTakenOver) {
    testsupport::TempHome home;
    VNHGameManager::resetSharedInstance();
    auto manager = VNHGameManager::gameManager();
    auto mine = game(1234, 6);
    mine->setRematchState(RematchStateDecision);
    auto finished = manager->insertedPersistentGame();
    mine->setPersistentGame(finished);
    VNHGameState_storeIntoPersistentGame(*mine);
    // The other device's first turn of the next game: dealt, no moves yet.
    auto next = game(4321, 0);
    next->setRematchID(1);
    VNHGameState_updateWithMatch(*mine, matchWithData(recordOf(*next)));
    EXPECT_EQ(mine->rematchID(), 1);
    EXPECT_EQ(mine->mersenneSeed(), next->mersenneSeed());
    EXPECT_TRUE(mine->playLog().empty());
    EXPECT_EQ(finished->rematchState(), RematchStateClosed);
    auto taken = manager->persistentGameForUUID(mine->UUID(), 1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(mine->persistentGame(), taken);
    auto stored = VNHGameState::initWithBinaryRepresentation(taken->binarySerialisation());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->mersenneSeed(), next->mersenneSeed());
    EXPECT_EQ(stored->rematchID(), 1);
    mine.reset();
    VNHGameManager::resetSharedInstance();
}

}  // namespace
