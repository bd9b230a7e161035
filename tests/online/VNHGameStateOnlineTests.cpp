// A match record from the other side is outside input: records that do not
// decode or are far too large leave the receiving game as it was (and say so
// in the log); a record with new moves brings them in. The match is the truth:
// a record of another game under the same name (another deal, another move
// somewhere) replaces the device's copy, which is kept on disk. Also the turn
// messages the opponent reads, in the opponent's language.
#include <gtest/gtest.h>

#include <filesystem>

#include "model/ModelTestSupport.h"
#include "model/VNHGamePlayer.h"
#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameKitMatch.h"
#include "online/VNHGameState+DroppedCopy.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "players/VNHGameCenterServices.h"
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

// The game manager's way to the game of a match, as the app has it: read from
// the match's record, or dealt (and sent) when the match holds none.
class MatchGames : public VNHGameCenterServices {
public:
    std::string localPlayerID() const override { return "L1"; }
    std::shared_ptr<VNHGameState> gameStateWithMatch(const std::shared_ptr<VNHGameMatch>& match) override {
        return VNHGameState_initWithMatch(match);
    }
};

class OnlineGameStateTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        services_.install(directory_);
        services_.install(std::make_shared<modeltest::RecordingHandOffs>());
        previousDelegate_ = VNHAppDelegateServices::setShared(std::make_shared<VNHAppDelegateServices>());
    }
    // A turn a test sent is answered on a worker and counted off on the main
    // thread; until then it counts as on its way to the match, and the next
    // test's match without data would wait for it. The answers are heard here.
    void TearDown() override {
        EXPECT_TRUE(loop().runUntil([] { return VNHAppDelegateServices::shared()->networkActivityCount() <= 0; }, 20))
            << "calls still unanswered: " << VNHAppDelegateServices::shared()->networkActivityCount();
        VNHAppDelegateServices::setShared(previousDelegate_);
        VirtualClockTest::TearDown();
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
    // Three moves, the second another than game(1234, 3) took.
    std::shared_ptr<VNHGameState> otherHistory() {
        auto g = game(1234, 0);
        for (int i = 0; i < 3; ++i) {
            auto legal = modeltest::legalMoves(*g);
            EXPECT_TRUE(g->applyGameMove(legal[i == 1 ? legal.size() - 1 : 0], true));
        }
        return g;
    }
    static platform::Bytes recordOf(const VNHGameState& g) { return *g.binaryRepresentation(); }
    // `current`: the index of the participant to move (-1: none); the local
    // player is "L1".
    static std::shared_ptr<VNHGameMatch> matchWithData(const platform::Bytes& data, int current = -1) {
        ServiceMatch m;
        m.matchID = "0123456789abcdef0123456789abcdef0123";
        m.status = 1;
        m.data = data;
        m.hasData = !data.empty();
        m.currentIndex = current;
        for (const char* id : {"L1", "P"}) {
            ServiceParticipant p;
            p.playerID = id;
            p.status = 4;
            m.participants.push_back(p);
        }
        return VNHGameKitMatch::wrap(std::make_shared<TurnBasedMatch>(m, std::weak_ptr<GameKitSession>()), nullptr);
    }

    std::shared_ptr<Directory> directory_ = std::make_shared<Directory>();
    modeltest::ScopedServices services_;
    std::shared_ptr<VNHAppDelegateServices> previousDelegate_;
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
// drops the game, one game behind waits.
TEST_F(OnlineGameStateTest, ReconcilingWithTheMatchWhileTheOpponentIsToMove) {
    auto withRematchID = [&](uint32_t seed, size_t moves, uint16_t rematchID) {
        auto g = game(seed, moves);
        g->setRematchID(rematchID);
        return recordOf(*g);
    };
    struct Case {
        const char* name;
        uint16_t rematchID;
        size_t mine;
        platform::Bytes record;
        size_t movesAfter;
        bool keepsMatch;
    } cases[] = {
        {"one move ahead", 0, 4, recordOf(*game(1234, 3)), 3, true},
        {"two moves ahead", 0, 4, recordOf(*game(1234, 2)), 2, true},
        {"in step", 0, 4, recordOf(*game(1234, 4)), 4, true},
        {"series two games ahead", 0, 4, withRematchID(77, 0, 2), 4, false},
        {"no wrap-around: 65535 is far ahead of 0", 0, 4, withRematchID(77, 0, 65535), 4, false},
        {"series one game behind", 1, 4, withRematchID(77, 0, 0), 4, true},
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

// The game as this device stores it, under a fresh store.
class StoredOnlineGameTest : public OnlineGameStateTest {
protected:
    void SetUp() override {
        OnlineGameStateTest::SetUp();
        VNHGameManager::resetSharedInstance();
        previousGames_ = VNHGameCenterServices::setShared(std::make_shared<MatchGames>());
    }
    void TearDown() override {
        VNHGameCenterServices::setShared(previousGames_);
        VNHGameManager::resetSharedInstance();
        OnlineGameStateTest::TearDown();
    }
    std::shared_ptr<VNHGameState> stored(std::shared_ptr<VNHGameState> g) {
        g->setPersistentGame(VNHGameManager::gameManager()->insertedPersistentGame());
        VNHGameState_storeIntoPersistentGame(*g);
        VNHGameManager::gameManager()->saveChanges();
        return g;
    }
    static std::shared_ptr<VNHGameState> storedFor(const VNHGameState& g) {
        auto game = VNHGameManager::gameManager()->persistentGameForUUID(g.UUID(), g.rematchID());
        return game ? VNHGameState::initWithBinaryRepresentation(game->binarySerialisation()) : nullptr;
    }
    static std::vector<platform::Dictionary> droppedCopies() {
        std::vector<platform::Dictionary> copies;
        for (const auto& entry : std::filesystem::directory_iterator(VNHGameState_droppedCopiesDirectory())) {
            auto bytes = platform::readFile(entry.path().string());
            auto copy = bytes ? platform::parsePropertyList(*bytes) : std::nullopt;
            EXPECT_TRUE(copy && copy->asDictionary()) << entry.path();
            if (copy && copy->asDictionary()) copies.push_back(*copy->asDictionary());
        }
        return copies;
    }
    static const platform::Dictionary& side(const platform::Dictionary& copy, const char* key) {
        return *copy.at(key).asDictionary();
    }

    testsupport::TempHome home_;
    std::shared_ptr<VNHGameCenterServices> previousGames_;
};

// The match holds another game under this game's name: the match's game wins
// on this device too, in the open state and in the store, and the device's
// copy is kept on disk with both sides for whoever looks into it.
TEST_F(StoredOnlineGameTest, TheMatchsGameReplacesAnotherCopyWhichIsKeptOnDisk) {
    struct Case {
        const char* name;
        size_t own;  // moves of this device's copy
        std::shared_ptr<VNHGameState> theirs;
        int current;  // the participant to move in the match
        const char* reason;
        const char* logged;
    } cases[] = {
        {"another deal", 3, game(99, 5), 0, "seed", "different ideas of a seed"},
        {"another deal, the opponent to move", 3, game(99, 4), 1, "seed", "different ideas of a seed"},
        {"another move", 3, otherHistory(), 1, "history", "history differs from ours at move 1"},
        {"another move, and this copy ahead", 5, otherHistory(), 0, "history", "history differs from ours at move 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t own = c.own;
        std::filesystem::remove_all(VNHGameState_droppedCopiesDirectory());
        auto mine = stored(game(1234, own));
        const auto before = recordOf(*mine);
        const auto record = recordOf(*c.theirs);
        platform::LogCapture log;
        VNHGameState_updateWithMatch(*mine, matchWithData(record, c.current));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(log.contains("dropped our copy"));

        ASSERT_TRUE(mine->match());
        EXPECT_EQ(mine->mersenneSeed(), c.theirs->mersenneSeed());
        EXPECT_EQ(mine->playLog(), c.theirs->playLog());
        EXPECT_EQ(mine->drawPile(), c.theirs->drawPile());
        EXPECT_EQ(mine->myGamePlayer(), mine->gamePlayers()[0]);
        auto kept = storedFor(*mine);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->mersenneSeed(), c.theirs->mersenneSeed());
        EXPECT_EQ(kept->playLog(), c.theirs->playLog());
        EXPECT_EQ(VNHGameManager::gameManager()->persistentGameForUUID(mine->UUID(), 0), mine->persistentGame());

        const auto copies = droppedCopies();
        ASSERT_EQ(copies.size(), 1u);
        const auto& copy = copies[0];
        EXPECT_EQ(copy.at("matchID").stringValue(), mine->UUID());
        EXPECT_EQ(copy.at("reason").stringValue(), c.reason);
        EXPECT_EQ(copy.at("rematchID").integerValue(), 0);
        EXPECT_EQ(side(copy, "local").at("seed").integerValue(), 1234);
        EXPECT_EQ(*side(copy, "local").at("record").asData(), before);
        EXPECT_EQ(side(copy, "local").at("moves").asArray()->size(), own);
        EXPECT_EQ(side(copy, "match").at("seed").integerValue(), int64_t(c.theirs->mersenneSeed()));
        EXPECT_EQ(*side(copy, "match").at("record").asData(), record);
    }
}

// One game state is kept once, however often it is dropped (the match
// answering alike again, in this run or after a restart); another state of
// the same game (a move further) is kept beside it.
TEST_F(StoredOnlineGameTest, EachDroppedGameStateIsKeptOnce) {
    std::filesystem::remove_all(VNHGameState_droppedCopiesDirectory());
    auto mine = game(1234, 2);
    auto theirs = game(99, 0);
    const std::string first = VNHGameState_keepDroppedCopy(*mine, theirs.get(), "seed");
    ASSERT_FALSE(first.empty());
    platform::LogCapture log;
    EXPECT_EQ(VNHGameState_keepDroppedCopy(*mine, theirs.get(), "seed"), first);
    EXPECT_EQ(VNHGameState_keepDroppedCopy(*mine, nullptr, "seed"), first);
    EXPECT_TRUE(log.contains("kept once at"));
    EXPECT_EQ(droppedCopies().size(), 1u);
    ASSERT_TRUE(mine->applyGameMove(modeltest::legalMoves(*mine)[0], true));
    const std::string second = VNHGameState_keepDroppedCopy(*mine, theirs.get(), "seed");
    EXPECT_NE(second, first);
    EXPECT_EQ(droppedCopies().size(), 2u);
}

// A move made on this device's own deal (or its own history) while the match
// already shows another game under its name sends no turn: the turn would
// replace the match's game, which wins. A move on the match's own game goes.
TEST_F(OnlineGameStateTest, NoTurnGoesOntoAMatchThatShowsAnotherGame) {
    struct Case {
        const char* name;
        std::shared_ptr<VNHGameState> theirs;
        bool sent;
    } cases[] = {
        {"another deal", game(99, 0), false},
        {"another move", otherHistory(), false},
        {"the same game, behind", game(1234, 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mine = game(1234, 3);
        auto match = matchWithData(recordOf(*c.theirs), 0);
        mine->setMatch(match);
        platform::LogCapture log;
        VNHGameState_performGameCenterMove(*mine);
        EXPECT_EQ(log.contains("no turn is sent"), !c.sent);
        // The turn's message is set as it goes.
        EXPECT_EQ(!VNHGameKitMatch::gameKitMatch(match)->message().empty(), c.sent);
    }
}

// A match without data holds no game yet: the deal of the player whose turn
// it is has not come in. That is no other game than this device's, which
// stays as it is: it is neither dropped (nothing is kept on disk) nor dealt
// anew, however often the match comes so.
TEST_F(StoredOnlineGameTest, AMatchWithoutDataHoldsNoOtherGame) {
    for (const size_t moves : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(std::to_string(moves) + " moves on this device's deal");
        std::filesystem::remove_all(VNHGameState_droppedCopiesDirectory());
        auto mine = stored(game(1234, moves));
        const auto before = recordOf(*mine);
        platform::LogCapture log;
        for (int again = 0; again < 3; ++again) VNHGameState_updateWithMatch(*mine, matchWithData({}, 1));
        EXPECT_FALSE(log.contains("different ideas of a seed"));
        EXPECT_FALSE(log.contains("failed to setup with binary"));
        EXPECT_TRUE(mine->match());
        EXPECT_EQ(recordOf(*mine), before);
        auto kept = storedFor(*mine);
        ASSERT_TRUE(kept);
        EXPECT_EQ(recordOf(*kept), before);
        EXPECT_TRUE(droppedCopies().empty());
    }

    // The next game of a series whose first turn has not reached the match:
    // the game waits for it, as it is.
    std::filesystem::remove_all(VNHGameState_droppedCopiesDirectory());
    auto next = game(4321, 1);
    next->setRematchID(1);
    stored(next);
    const auto before = recordOf(*next);
    VNHGameState_updateWithMatch(*next, matchWithData({}, 1));
    EXPECT_EQ(recordOf(*next), before);
    EXPECT_TRUE(next->match());
    EXPECT_TRUE(droppedCopies().empty());
}

}  // namespace
