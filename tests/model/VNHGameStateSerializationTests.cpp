/*
 * Checks that a game written to its nested chunk record and read back is the same game, and that
 * damaged records are refused or read as far as they make sense. A game is dealt from a seed,
 * advanced with random legal moves, written, read into a new state and compared field for field.
 * The reader needs the meta chunk first, because the deal comes from it and the moves are replayed
 * on that deal. Player records are found again through a directory the fixture installs. Later
 * tests cover adopted statistics, the size limit and copies made on other threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "model/FakeGameMatch.h"
#include "model/ModelTestSupport.h"
#include "model/SerializationTestSupport.h"
#include "model/VNHGameFlowControllerParticipant.h"
#include "model/VNHGameMatch.h"
#include "model/VNHGameState.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "support/TestSupport.h"

namespace {

using modeltest::snapshot;
using modeltest::TestPlayerRecord;
using recordtest::chunk;
using recordtest::chunksOf;
using recordtest::concat;
using recordtest::fromHex;
using recordtest::text;
using Stats = VNHGameStateSerializationPlayerStats;

using modeltest::NoMoves;

// Plays up to `moves` random legal moves (all of them for -1) with random emoticons.
void playRandomMoves(VNHGameState& game, int moves, std::mt19937& rng) {
    // A negative count plays until the round is over; the limit of 5000 ends the loop even if the
    // round does not finish.
    for (int i = 0; (moves < 0 || i < moves) && !game.roundFinished() && i < 5000; ++i) {
        auto legal = modeltest::legalMoves(game);
        // An empty list would make the modulo in the next step divide by zero. An ASSERT leaves
        // only this helper and not the calling test, which goes on with the game as it stands.
        ASSERT_FALSE(legal.empty());
        VNHGameMove move = legal[rng() % legal.size()];
        move.setEmoticonType(uint8_t(rng() % 10));
        ASSERT_TRUE(game.applyGameMove(move, true));
    }
}

// Deals a game that depends only on its arguments, so two calls with the same ones give the same
// cards. The rematch id and the first starter are set before the deal because the starting seat
// follows from them.
std::shared_ptr<VNHGameState> dealt(uint32_t seed, uint16_t rematchID = 0, uint8_t firstStarter = 0) {
    auto game = std::make_shared<VNHGameState>();
    game->setRematchID(rematchID);
    game->setFirstMatchStartingPlayerIndex(firstStarter);
    game->basicSetupWithSeed(seed);
    game->setupForStartOfRound();
    return game;
}

// A refused write is reported as a test failure and gives empty bytes, so the caller does not read
// an empty optional and can carry on.
Bytes written(const VNHGameState& game) {
    auto bytes = game.binaryRepresentation();
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(Bytes{});
}

// Returns the state even when reading failed; the failure is already recorded and the caller's
// comparisons then show how far the reader came.
std::shared_ptr<VNHGameState> readBack(const Bytes& record) {
    auto game = std::make_shared<VNHGameState>();
    std::optional<platform::Error> error;
    EXPECT_TRUE(game->setupWithBinaryRepresentation(record, &error)) << (error ? error->description() : "");
    return game;
}

// Joins the four-byte forms of the moves into one hex string, so a mismatch prints readably and
// the emoticons are compared along with the cards.
std::string movesHex(const VNHGameState& game) {
    Bytes all;
    for (const auto& move : game.playLog()) {
        const Bytes b = move.binaryRepresentation();
        all.insert(all.end(), b.begin(), b.end());
    }
    return recordtest::toHex(all);
}

// Everything a record carries or rebuilds, field for field.
void expectSameGame(const VNHGameState& read, const VNHGameState& original) {
    EXPECT_EQ(read.UUID(), original.UUID());
    EXPECT_EQ(read.rematchID(), original.rematchID());
    EXPECT_EQ(read.mersenneSeed(), original.mersenneSeed());
    EXPECT_EQ(read.firstMatchStartingPlayerIndex(), original.firstMatchStartingPlayerIndex());
    EXPECT_EQ(read.startingPlayerIndex(), original.startingPlayerIndex());
    EXPECT_EQ(read.rematchState(), original.rematchState());
    EXPECT_EQ(read.gameType(), original.gameType());
    EXPECT_EQ(read.tutorialType(), original.tutorialType());
    EXPECT_EQ(read.tutorialState(), original.tutorialState());
    EXPECT_EQ(read.myPlayerIndex(), original.myPlayerIndex());
    // The sizes have to agree before the loop, because both lists are indexed with the same
    // counter.
    ASSERT_EQ(read.gamePlayers().size(), original.gamePlayers().size());
    for (size_t i = 0; i < read.gamePlayers().size(); ++i) {
        SCOPED_TRACE("seat " + std::to_string(i));
        const VNHGamePlayer& a = *read.gamePlayers()[i];
        const VNHGamePlayer& b = *original.gamePlayers()[i];
        // The seats must be separate objects, while the player records behind them must be the
        // same ones: the next check compares pointers, so the reader has to find the original
        // record through the directory, or none where the seat had none.
        EXPECT_NE(&a, &b);
        EXPECT_EQ(a.player(), b.player());
        EXPECT_EQ(a.playerID(), b.playerID());
        EXPECT_EQ(a.playerIndex(), b.playerIndex());
        EXPECT_EQ(a.preferredLocalization(), b.preferredLocalization());
        EXPECT_EQ(a.isLocal(), b.isLocal());
        EXPECT_EQ(a.wantsRematch(), b.wantsRematch());
        EXPECT_EQ(a.hasSeenResults(), b.hasSeenResults());
        EXPECT_EQ(a.didAcceptInvitation(), b.didAcceptInvitation());
        EXPECT_EQ(modeltest::identifiers(a.handCards()), modeltest::identifiers(b.handCards()));
        EXPECT_EQ(modeltest::identifiers(a.startHand()), modeltest::identifiers(b.startHand()));
    }
    EXPECT_EQ(snapshot(read), snapshot(original));
    EXPECT_EQ(movesHex(read), movesHex(original));
    ASSERT_EQ(read.playLog().size(), original.playLog().size());
    for (size_t i = 0; i < read.playLog().size(); ++i) {
        // A move's number is not among its bytes. It comes from its place in the record, starting
        // at 1, so the move at index 0 must have number 1.
        EXPECT_EQ(read.playLog()[i].moveNumber(), int64_t(i) + 1);
        EXPECT_EQ(read.playLog()[i].updatedPlayerTotalScore(), original.playLog()[i].updatedPlayerTotalScore());
        EXPECT_EQ(read.playLog()[i].isDrawCardFromDiscardPile(), original.playLog()[i].isDrawCardFromDiscardPile());
    }
    // Stops here if there is no current player, since the next check dereferences it.
    ASSERT_TRUE(read.currentPlayer());
    EXPECT_EQ(read.currentPlayer()->playerIndex(), original.currentPlayer()->playerIndex());
    EXPECT_EQ(read.neatGameLogDescription(), original.neatGameLogDescription());
    // The statistics snapshots by content: the order they were written in carries no meaning.
    auto& readStats = const_cast<VNHGameState&>(read).gameStateStatSerializationsByPlayerID();
    auto& originalStats = const_cast<VNHGameState&>(original).gameStateStatSerializationsByPlayerID();
    ASSERT_EQ(readStats.size(), originalStats.size());
    for (const auto& [id, stats] : originalStats) {
        // Checked before the subscript, which would insert an empty pointer for a missing id.
        // Equal sizes together with each original id being found mean that both maps have the same
        // keys.
        ASSERT_EQ(readStats.count(id), 1u) << id;
        // Another object with equal content: the reader must build its own snapshot and not share
        // the writer's.
        EXPECT_NE(readStats[id], stats);
        EXPECT_EQ(*readStats[id], *stats) << id;
    }
}

// Player records the reader finds again through the directory.
class VNHGameStateSerialization : public testsupport::VirtualClockTest {
protected:
    // The directory is filled before it is installed, so a lookup by id made while a record is
    // read finds these three records. A record that stays out of the directory has to be added by
    // the test itself, as the derived fixture does with its opponent.
    void SetUp() override {
        VirtualClockTest::SetUp();
        directory->add(me);
        directory->add(persona);
        directory->add(person);
        person->setTwitterUserName("@other");
        services.install(std::static_pointer_cast<VNHPlayerDirectory>(directory));
    }

    std::shared_ptr<recordtest::MapDirectory> directory = std::make_shared<recordtest::MapDirectory>();
    std::shared_ptr<recordtest::StatsPlayerRecord> me = std::make_shared<recordtest::StatsPlayerRecord>("Lgc-me", "Me", true);
    std::shared_ptr<TestPlayerRecord> persona =
        std::make_shared<TestPlayerRecord>("AI:M1", "Korvel", false, std::make_shared<NoMoves>());
    std::shared_ptr<TestPlayerRecord> person = std::make_shared<TestPlayerRecord>("gc-other", "Other");
    // Declared last and therefore destroyed first, while the directory and the records above still
    // exist.
    modeltest::ScopedServices services;
};

// --- Round trip ---

TEST_F(VNHGameStateSerialization, RandomGamesReadBackFieldForField) {
    // A fixed seed makes the sequence of moves and flags repeatable, so a failing game can be
    // played again.
    std::mt19937 rng(20240611);
    const uint32_t seeds[] = {0, 1, 5, 87487277, 0xFFFFFFFF, 123456789, 42, 0x80000000};
    const int moveCounts[] = {0, 1, 2, 9, 31, -1};
    const uint16_t rematchIDs[] = {0, 1, 2, 513, 0xFFFF};
    const char* locales[] = {"de", "en", "fr"};
    // Counts the 48 games, 8 seeds times 6 move counts, from 1. The remainders taken from it below
    // vary the other settings independently of seed and move count.
    int index = 0;
    for (uint32_t seed : seeds) {
        for (int moves : moveCounts) {
            ++index;
            SCOPED_TRACE("seed " + std::to_string(seed) + " moves " + std::to_string(moves));
            // The rematch id changes with each game and the first starter after every fifth: index
            // 4 gives 4 / 5 % 2 = 0, index 5 gives 1 and index 10 gives 0 again.
            auto game = dealt(seed, rematchIDs[index % 5], uint8_t(index / 5 % 2));
            game->setRematchState(uint8_t(index % 4));
            game->setGameType(uint8_t(index % 3));
            // Games with a tutorial have an odd index and games with statistics an even one, so a
            // record here carries at most one of the two. The chunk test further down writes both
            // together.
            if (index % 4 == 1) {
                game->setTutorialType(uint8_t(1 + index % 2));
                game->setTutorialStateObject(platform::Value(index), "step");
                // The stored values cover a string, a fraction, a boolean and null inside an
                // array; the nested dictionary adds quotes and a non-ASCII letter, which the JSON
                // text has to escape or keep.
                game->setTutorialStateObject(platform::Array{"intro", 2.5, true, nullptr}, "seen");
                game->setTutorialStateObject(platform::Dictionary{{"z", "last"}, {"a", "\u00fcber \"quoted\""}}, "nested");
            }
            // Seats: the device's own user (or nobody) and a persona, a person,
            // a Game Center placeholder or the offline player.
            const int meSeat = index % 3 - 1;  // -1: no seat is the device's own user
            std::shared_ptr<VNHPlayerRecord> others[] = {persona, person, directory->ensuredPlayerForGameCenterID("G:RANDOM"),
                                                         nullptr};
            for (int s = 0; s < 2; ++s) {
                auto& seat = *game->gamePlayers()[size_t(s)];
                if (s == meSeat) {
                    seat.setPlayer(me);
                } else {
                    // The two seats look at neighbouring entries, so they do not get the same
                    // record. Index 3 without an own seat takes entry 3, nobody, for seat 0 and
                    // entry 0, the persona, for seat 1.
                    seat.setPlayer(others[(index + s) % 4]);
                    seat.setPreferredLocalization(locales[rng() % 3]);
                }
                seat.setWantsRematch(rng() % 2);
                seat.setHasSeenResults(rng() % 2);
                seat.setDidAcceptInvitation(rng() % 2);
            }
            // When neither seat is the device's own, the index has to be 0, since that is what the
            // reader settles on in that case and the comparison includes it.
            game->_internalSetMyPlayerIndex(meSeat < 0 ? 0 : meSeat);
            // The players are seated before the moves are made, as they are when a record is read.
            playRandomMoves(*game, moves, rng);
            if (index % 2 == 0) {
                auto mine = std::make_shared<Stats>();
                mine->setPlayerID(game->myGamePlayer()->playerID());
                mine->setOpponentPlayerID(game->opponentGamePlayer()->playerID());
                // The generator yields at most 4294967295, so the result lies between -9000000000
                // and -4705032705. That is below the 32-bit range and needs the full eight bytes.
                mine->setTotalScore(int64_t(rng()) - 9000000000);
                mine->setTotalWin(int32_t(rng() % 500));
                mine->setCurrentSkillFixedPoint(int16_t(rng() % 1001));
                mine->setPairingTotalOpponentScore(-int64_t(rng() % 100000));
                game->gameStateStatSerializationsByPlayerID()[mine->playerID()] = mine;
                auto other = std::make_shared<Stats>();
                // This id belongs to neither seat. The record must still carry its snapshot,
                // because the map is written by its entries and not by who is playing.
                other->setPlayerID("zz-" + std::to_string(index));
                other->setSkillChangeHistory(int16_t(rng()));
                game->gameStateStatSerializationsByPlayerID()[other->playerID()] = other;
            }

            const Bytes record = written(*game);
            auto read = readBack(record);
            expectSameGame(*read, *game);
            // A count of -1 played the round to its end, and the copy has to recognise that from
            // the replayed moves.
            if (moves < 0) {
                EXPECT_TRUE(read->roundFinished());
            }
        }
    }
}

TEST_F(VNHGameStateSerialization, ACopyIsAnIndependentGame) {
    std::mt19937 rng(7);
    auto game = dealt(99);
    playRandomMoves(*game, 12, rng);
    // Taken before the copy exists, so the later check can tell whether playing on in the copy
    // touched the original.
    const auto before = snapshot(*game);
    auto copy = VNHGameState::initWithBinaryRepresentation(written(*game));
    ASSERT_TRUE(copy);
    EXPECT_EQ(snapshot(*copy), before);

    // Moving on in the copy leaves the original as it was.
    playRandomMoves(*copy, 3, rng);
    // 12 moves from the record plus 3 new ones.
    EXPECT_EQ(copy->playLog().size(), 15u);
    EXPECT_EQ(snapshot(*game), before);
    for (size_t i = 0; i < 2; ++i) EXPECT_NE(copy->gamePlayers()[i], game->gamePlayers()[i]);
    // The replayed moves must refer to the copy. A reference to the original would tie the two
    // games together.
    EXPECT_EQ(copy->playLog()[0].gameState(), copy);
}

// --- The byte layout ---

// Seed 87487277, rematch 258 of a chain that seat 1 began, so seat 1 starts and
// plays y2, drawing y7 from the draw pile with a heart. No player records.
const char* const kExampleRecord =
    "0052 01"
    "  004f 11"
    "    001b 01 00112233445566778899aabbccddeeff 0102 0536f32d 01 00 01 00"
    "    0027 02"
    "      0011 21 0005 01 4d453a31 0003 02 6465 0002 03 02"
    "      0011 21 0005 01 4d453a31 0003 02 6465 0002 03 04"
    "    0006 08 04 11121709";

// Builds the game behind the bytes above. The lengths nest: 0x0052 = 82 covers the version tag and
// the 2 + 79 bytes of the game chunk. Its 0x004f = 79 covers a tag and three chunks of 29, 41 and
// 8 bytes, each counted with its own length field.
TEST_F(VNHGameStateSerialization, WritesTheExampleRecordByteForByte) {
    auto game = dealt(87487277, 258, 1);
    // Given in upper case, while the record holds the plain 16 bytes; the reading test below gets
    // the same id back in lower case.
    game->setUUID("00112233-4455-6677-8899-AABBCCDDEEFF");
    game->setGameType(GameTypeOnline);
    for (auto& seat : game->gamePlayers()) seat->setPreferredLocalization("de");
    // The flags end each seat's chunk: seat 0 has seen the results and writes 02, seat 1 has
    // accepted the invitation and writes 04.
    game->gamePlayers()[0]->setHasSeenResults(true);
    game->gamePlayers()[1]->setDidAcceptInvitation(true);
    ASSERT_EQ(game->currentPlayer(), game->gamePlayers()[1]);
    auto move = game->proposedMoveForPlayCard(modeltest::card("y2"), game->currentPlayer());
    ASSERT_TRUE(move);
    // Has to run before the move is applied, so that the move names the card drawn. Here that is
    // y7, which appears as the third byte of the move.
    game->addCardDrawnToMoveIfNecessary(*move);
    move->setEmoticonType(VNHGameStateMoveEmoticonHeart);
    ASSERT_TRUE(game->applyGameMove(*move, true));

    const Bytes record = written(*game);
    // Passing the expected text through fromHex and toHex removes its spaces, and comparing hex
    // strings makes a difference easy to locate.
    EXPECT_EQ(recordtest::toHex(record), recordtest::toHex(fromHex(kExampleRecord)));
    EXPECT_EQ(game->matchDataForCurrentState(), record);
    // The rematch id stands at bytes 25 and 26, where the match reads it unparsed.
    EXPECT_EQ(VNHGameMatch::rematchIDFromMatchData(record), 258);
}

TEST_F(VNHGameStateSerialization, ReadsTheExampleRecord) {
    // Reads the literal bytes and not the output of the writer, so an error made in the same way
    // by both sides would still be found.
    auto game = VNHGameState::initWithBinaryRepresentation(fromHex(kExampleRecord));
    ASSERT_TRUE(game);
    EXPECT_EQ(game->UUID(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(game->rematchID(), 258);
    EXPECT_EQ(game->mersenneSeed(), 87487277u);
    EXPECT_EQ(game->startingPlayerIndex(), 1);
    EXPECT_EQ(game->gameType(), GameTypeOnline);
    ASSERT_EQ(game->playLog().size(), 1u);
    EXPECT_EQ(game->playLog()[0].emoticonType(), VNHGameStateMoveEmoticonHeart);
    const auto& seat1 = *game->gamePlayers()[1];
    EXPECT_EQ(modeltest::identifiers(seat1.expeditionStackForExpeditionType(0).cards()), "y2");
    // The hand has lost y2 and gained y7 at its end, which shows that the move was replayed on the
    // deal made from the seed.
    EXPECT_EQ(modeltest::identifiers(seat1.handCards()), "y5 b4 r9 w5 r7 y6 g5 y7");
    EXPECT_EQ(game->currentPlayer(), game->gamePlayers()[0]);
    EXPECT_EQ(seat1.preferredLocalization(), "de");
    EXPECT_TRUE(game->gamePlayers()[0]->hasSeenResults());
    EXPECT_TRUE(seat1.didAcceptInvitation());
    EXPECT_FALSE(seat1.hasSeenResults());
    // The example has no statistics chunk, so the map stays empty.
    EXPECT_TRUE(game->gameStateStatSerializationsByPlayerID().empty());
}

TEST_F(VNHGameStateSerialization, StatisticsAndTutorialChunksOnlyWhenThereIsSomethingToCarry) {
    auto game = dealt(3);
    // The first unpacking gives the version chunk and the second the chunks inside it, where the
    // game and the statistics stand side by side.
    auto version = chunksOf(chunksOf(written(*game))[0].payload);
    ASSERT_EQ(version.size(), 1u);  // no chunk 18
    EXPECT_EQ(version[0].tag, VNHGameState::MatchRecordTagGame);
    auto inner = chunksOf(version[0].payload);
    // Meta data, players and play log are written even though no move has been made.
    ASSERT_EQ(inner.size(), 3u);
    // The fixed part of the meta data: 16 bytes of UUID, 2 of rematch id, 4 of seed and 4 single
    // bytes. The length field is one higher because it counts the tag.
    EXPECT_EQ(inner[0].payload.size(), 26u);  // the length field 0x001B

    auto stats = std::make_shared<Stats>();
    stats->setPlayerID("gc-other");
    game->gameStateStatSerializationsByPlayerID()["gc-other"] = stats;
    game->setTutorialType(TutorialTypeListen);
    game->setTutorialStateObject(platform::Value("b"), "a");
    version = chunksOf(chunksOf(written(*game))[0].payload);
    ASSERT_EQ(version.size(), 2u);
    EXPECT_EQ(version[1].tag, VNHGameState::MatchRecordTagStats);
    const auto statChunks = chunksOf(version[1].payload);
    ASSERT_EQ(statChunks.size(), 1u);
    EXPECT_EQ(statChunks[0].tag, VNHGameState::MatchRecordTagPlayerStats);
    EXPECT_EQ(statChunks[0].payload, stats->binaryRepresentation());
    const Bytes meta = chunksOf(version[0].payload)[0].payload;
    // Needed before the subspan, whose offset must not lie beyond the end of the data.
    ASSERT_GT(meta.size(), 26u);
    // The tutorial state is a chunk of its own inside the meta payload, directly behind the 26
    // fixed bytes.
    const auto tutorial = chunksOf(ByteView(meta).subspan(26));
    ASSERT_EQ(tutorial.size(), 1u);
    EXPECT_EQ(tutorial[0].tag, VNHGameState::MatchRecordTagTutorialState);
    EXPECT_EQ(std::string(tutorial[0].payload.begin(), tutorial[0].payload.end()), "{\"a\":\"b\"}");
}

TEST_F(VNHGameStateSerialization, RematchIDAtBytes25And26) {
    // Three bytes of header for each of the version, game and meta chunks make 9, and the UUID
    // adds 16, which puts the rematch id at offset 25. The value 0x1234 would reveal swapped
    // bytes, and 0xFFFF a lost sign or width.
    for (uint16_t rematchID : {0, 1, 0x1234, 0xFFFF}) {
        auto game = dealt(11, rematchID, 1);
        game->setTutorialType(TutorialTypeRead);  // a tutorial chunk does not move it
        EXPECT_EQ(VNHGameMatch::rematchIDFromMatchData(written(*game)), rematchID);
    }
    // The id needs offsets 25 and 26, so 27 bytes are the least that can hold it. With 26 bytes
    // the answer is 0 and not half an id.
    EXPECT_EQ(VNHGameMatch::rematchIDFromMatchData(Bytes(26, 0xFF)), 0);
    EXPECT_EQ(VNHGameMatch::rematchIDFromMatchData({}), 0);
}

// --- Reading malformed records ---

// The pieces of a record, to be put together in other ways.
struct Pieces {
    Bytes meta, players, playLog;
    std::vector<Bytes> moves;  // four bytes each
};

// Takes the payloads without length and tag, so the helpers below can wrap them in other orders,
// under other tags or in part.
Pieces piecesOf(const VNHGameState& game) {
    Pieces p{game.binaryMetaDataRepresentation(), game.binaryGamePlayersRepresentation(), game.binaryPlayLogRepresentation(), {}};
    for (const auto& move : game.playLog()) p.moves.push_back(move.binaryRepresentation());
    return p;
}

Bytes gameChunk(std::initializer_list<Bytes> chunks) { return chunk(VNHGameState::MatchRecordTagGame, concat(chunks)); }
Bytes recordOf(const Bytes& versionPayload, uint8_t tag = 1) { return chunk(tag, versionPayload); }
Bytes metaChunk(const Bytes& meta) { return chunk(VNHGameState::MatchRecordTagMeta, meta); }
Bytes playersChunk(const Bytes& players) { return chunk(VNHGameState::MatchRecordTagPlayers, players); }
// Builds a play log whose first payload byte announces moveLength. From each move the first keep
// bytes are written, then filler up to the announced length, and last the bytes in after, which
// can stand for an unfinished move.
Bytes logChunk(uint8_t moveLength, const std::vector<Bytes>& moves, size_t keep = 4, Bytes after = {}) {
    Bytes payload{moveLength};
    for (const Bytes& m : moves) {
        payload.insert(payload.end(), m.begin(), m.begin() + std::ptrdiff_t(std::min(keep, m.size())));
        // Pads only moves that were kept whole. Length 6 adds two bytes of 0xAB to each move;
        // length 3 with keep 3 adds none, and neither do the lengths 0 and 2, where the four bytes
        // stay although fewer are announced.
        for (size_t i = keep; i < moveLength && i >= 4; ++i) payload.push_back(0xAB);
    }
    payload.insert(payload.end(), after.begin(), after.end());
    return chunk(VNHGameState::MatchRecordTagPlayLog, payload);
}

TEST_F(VNHGameStateSerialization, ReadingMalformedRecords) {
    std::mt19937 rng(3);
    auto base = dealt(2024);
    base->gamePlayers()[0]->setPlayer(person);
    base->gamePlayers()[0]->setHasSeenResults(true);
    base->gamePlayers()[1]->setPlayer(persona);
    base->gamePlayers()[1]->setPreferredLocalization("de");
    playRandomMoves(*base, 10, rng);
    const Pieces p = piecesOf(*base);
    const Bytes players = playersChunk(p.players);
    const Bytes moves = chunk(VNHGameState::MatchRecordTagPlayLog, p.playLog);
    const Bytes good = recordOf(gameChunk({metaChunk(p.meta), players, moves}));
    // Shows that the separate pieces put together give exactly what the writer produces, so a
    // malformed case differs from a good record only in what it changes on purpose.
    ASSERT_EQ(good, written(*base));

    // Cuts the meta payload to the given length, or keeps it whole if it is shorter, and puts the
    // tail behind it.
    auto metaWith = [&](size_t length, Bytes tail = {}) {
        Bytes m(p.meta.begin(), p.meta.begin() + std::ptrdiff_t(std::min(length, p.meta.size())));
        m.insert(m.end(), tail.begin(), tail.end());
        return metaChunk(m);
    };
    // Works on a copy of the list, so one case cannot affect the next. The index must be below the
    // number of moves, 10 at most here.
    auto movesWith = [&](size_t index, Bytes replacement) {
        std::vector<Bytes> list = p.moves;
        list[index] = std::move(replacement);
        return logChunk(4, list);
    };
    const Bytes seatRecord = base->gamePlayers()[0]->binaryRepresentation();
    // A seat for a different player with its low three flag bits set. If it overwrote a seat, both
    // the player and the accepted invitation would give it away.
    const Bytes strangerSeat = concat({chunk(1, text("AI:1")), chunk(3, {0x07})});
    const Bytes tutorialMeta = [&] {
        Bytes m = p.meta;
        // The last of the 26 fixed bytes is the tutorial type. The reader looks at a tutorial
        // chunk only if this byte names a tutorial.
        m[25] = TutorialTypeRead;
        return m;
    }();
    auto tutorialWith = [&](std::initializer_list<Bytes> chunks) { return metaChunk(concat({tutorialMeta, concat(chunks)})); };
    // An id followed by a player block of 10 bytes where 24 are needed: the snapshot is kept under
    // its id, with its numbers still zero. The next one is the opposite, a complete block without
    // an id, and has no key to be stored under.
    const Bytes partialStats = concat({chunk(1, text("gc-x")), chunk(2, Bytes(10, 1))});
    const Bytes anonymousStats = chunk(2, Bytes(24, 1));
    const Bytes statsChunk = chunk(VNHGameState::MatchRecordTagStats,
                                   concat({chunk(49, partialStats), chunk(49, anonymousStats), chunk(50, text("x"))}));

    Bytes legacy;  // three bytes a move, no move-length byte
    for (const Bytes& m : p.moves) legacy.insert(legacy.end(), m.begin(), m.begin() + 3);
    const size_t all = p.moves.size();
    using Check = std::function<void(const VNHGameState&)>;
    const Check sameAsBase = [&](const VNHGameState& g) { EXPECT_EQ(snapshot(g), snapshot(*base)); };
    // Moves of three bytes lack the emoticon byte, so the game must come out the same with no
    // emoticon on any move.
    const Check noEmoticons = [&](const VNHGameState& g) {
        EXPECT_EQ(snapshot(g), snapshot(*base));
        for (const auto& m : g.playLog()) EXPECT_EQ(m.emoticonType(), VNHGameStateMoveEmoticonNone);
    };
    // Compares the move bytes as well, because these cases carry the fourth byte and it has to
    // arrive unchanged.
    const Check emoticonsKept = [&](const VNHGameState& g) { EXPECT_EQ(movesHex(g), movesHex(*base)); };
    struct Case {
        const char* name;
        Bytes record;
        long error;   // 0: read without error
        long moves;   // moves applied; -1: not looked at
        Check check = nullptr;
    };
    // Error 1 stands for a top-level tag above 1, error 2 for too many player chunks and error 3
    // for a record that never led to a deal. An error does not undo what was read before it: a
    // good record followed by a tag-2 chunk fails, yet all its moves are in place. Refused moves
    // are no error; the game just stops at the last one that fitted. Losing one byte at the end
    // breaks the outermost length, so nothing is read at all.
    const Case cases[] = {
        {"the record as written", good, 0, long(all), sameAsBase},
        {"top-level tag 0 with a game", recordOf(gameChunk({metaChunk(p.meta), players, moves}), 0), 0, long(all), sameAsBase},
        {"top-level tag 2", recordOf(gameChunk({metaChunk(p.meta), players, moves}), 2), 1, 0},
        {"a tag-2 chunk after a good one", concat({good, recordOf({}, 2)}), 1, long(all)},
        {"unknown chunks are skipped",
         recordOf(concat({chunk(99, text("?")), gameChunk({chunk(3, text("?")), metaChunk(p.meta), players, chunk(4, {}), moves})})),
         0, long(all), sameAsBase},
        // Records without a deal.
        {"an empty record", {}, 3, 0},
        {"a single byte", {0x00}, 3, 0},
        {"an empty version chunk", recordOf({}), 3, 0},
        {"an empty game chunk", recordOf(gameChunk({})), 3, 0},
        {"only statistics", recordOf(statsChunk), 3, 0},
        {"no meta chunk", recordOf(gameChunk({players, moves})), 3, 0},
        {"players before the meta chunk", recordOf(gameChunk({players, metaChunk(p.meta), moves})), 3, 0},
        {"moves before the meta chunk", recordOf(gameChunk({moves, metaChunk(p.meta), players})), 3, 0},
        {"legacy moves before the meta chunk",
         recordOf(gameChunk({chunk(VNHGameState::MatchRecordTagLegacyPlayLog, {0, 0x12, 0}), metaChunk(p.meta)})), 3, 0},
        {"cut short by one byte", Bytes(good.begin(), good.end() - 1), 3, 0},
        {"cut short inside the meta block", Bytes(good.begin(), good.begin() + 20), 3, 0},
        // The meta block.
        {"a meta block of 24 bytes", recordOf(gameChunk({metaWith(24), players, moves})), 3, 0},
        {"a meta block of 25 bytes", recordOf(gameChunk({metaWith(25), players, moves})), 0, long(all),
         [&](const VNHGameState& g) {
             // With 25 bytes the tutorial type is the one field missing. It reads as no tutorial,
             // and the rest of the game is complete; one byte less and there is no deal.
             EXPECT_EQ(g.tutorialType(), TutorialTypeNone);
             EXPECT_EQ(snapshot(g), snapshot(*base));
         }},
        {"a tutorial without its state chunk", recordOf(gameChunk({tutorialWith({}), players})), 0, 0,
         [](const VNHGameState& g) {
             // The state is an empty dictionary and not a null value, so later code can look up
             // keys in it.
             EXPECT_EQ(g.tutorialType(), TutorialTypeRead);
             EXPECT_EQ(g.tutorialState(), platform::Value(platform::Dictionary{}));
         }},
        {"the first tutorial chunk counts, after unknown ones",
         recordOf(gameChunk({tutorialWith({chunk(9, text("{}")), chunk(7, text("{\"k\":[1,2]}")), chunk(7, text("{\"k\":3}"))})})), 0, 0,
         [](const VNHGameState& g) {
             // The chunk with tag 9 is passed over, the first one with tag 7 is used and the
             // second one with tag 7 has no effect.
             EXPECT_EQ(g.tutorialState(), platform::Value(platform::Dictionary{{"k", platform::Array{1, 2}}}));
         }},
        {"a tutorial state that is no JSON", recordOf(gameChunk({tutorialWith({chunk(7, text("{\"k\":"))})})), 0, 0,
         [](const VNHGameState& g) { EXPECT_EQ(g.tutorialState(), platform::Value(platform::Dictionary{})); }},
        {"a tutorial state that is a JSON array", recordOf(gameChunk({tutorialWith({chunk(7, text("[1]"))})})), 0, 0,
         [](const VNHGameState& g) { EXPECT_EQ(g.tutorialState(), platform::Value(platform::Dictionary{})); }},
        {"a tutorial chunk without a tutorial", recordOf(gameChunk({metaChunk(concat({p.meta, chunk(7, text("{\"k\":1}"))}))})), 0, 0,
         [](const VNHGameState& g) {
             // The meta type byte says there is no tutorial, so the chunk behind it is not read
             // even though its JSON is valid.
             EXPECT_EQ(g.tutorialType(), TutorialTypeNone);
             EXPECT_EQ(g.tutorialStateObjectForKey("k"), platform::Value());
         }},
        // The players chunk.
        {"a third game-player chunk",
         recordOf(gameChunk({metaChunk(p.meta), playersChunk(concat({p.players, chunk(33, strangerSeat)})), moves})), 2, 0,
         [&](const VNHGameState& g) {
             // The first two seats were filled before the third chunk caused the error, and they
             // keep their players. The moves come later in the record and are not reached. In the
             // case after this one, the unknown chunk counts as seat 0, so the first real seat
             // record lands in seat 1 and the next one is already too many.
             EXPECT_EQ(g.gamePlayers()[0]->player(), person);
             EXPECT_EQ(g.gamePlayers()[1]->player(), persona);
             EXPECT_FALSE(g.gamePlayers()[0]->didAcceptInvitation());
             EXPECT_FALSE(g.gamePlayers()[1]->didAcceptInvitation());
         }},
        {"an unknown chunk takes a seat's count",
         recordOf(gameChunk({metaChunk(p.meta), playersChunk(concat({chunk(9, {}), chunk(33, seatRecord), chunk(33, strangerSeat)}))})), 2,
         0, [&](const VNHGameState& g) { EXPECT_EQ(g.gamePlayers()[1]->player(), person); }},
        {"one seat only", recordOf(gameChunk({metaChunk(p.meta), playersChunk(chunk(33, seatRecord)), moves})), 0, long(all),
         [&](const VNHGameState& g) {
             // A missing seat chunk leaves that seat without a player record, and the moves can
             // still be replayed because they refer to seat indexes.
             EXPECT_EQ(g.gamePlayers()[0]->player(), person);
             EXPECT_EQ(g.gamePlayers()[1]->player(), nullptr);
         }},
        // The play log.
        {"an empty play-log chunk", recordOf(gameChunk({metaChunk(p.meta), players, chunk(8, {})})), 0, 0},
        {"move length 0", recordOf(gameChunk({metaChunk(p.meta), players, logChunk(0, p.moves)})), 0, 0},
        {"move length 2", recordOf(gameChunk({metaChunk(p.meta), players, logChunk(2, p.moves)})), 0, 0},
        {"move length 3", recordOf(gameChunk({metaChunk(p.meta), players, logChunk(3, p.moves, 3)})), 0, long(all), noEmoticons},
        {"move length 6: extra bytes ignored", recordOf(gameChunk({metaChunk(p.meta), players, logChunk(6, p.moves)})), 0, long(all),
         emoticonsKept},
        {"a legacy play log", recordOf(gameChunk({metaChunk(p.meta), players, chunk(VNHGameState::MatchRecordTagLegacyPlayLog, legacy)})),
         0, long(all), noEmoticons},
        {"a move cut short at the end", recordOf(gameChunk({metaChunk(p.meta), players, logChunk(4, p.moves, 4, {0x00, 0x12, 0x17})})),
         0, long(all), emoticonsKept},
        {"a seat index of 2 refuses that move and every later one",
         recordOf(gameChunk({metaChunk(p.meta), players, movesWith(3, {uint8_t(p.moves[3][0] | 0x20), p.moves[3][1], p.moves[3][2], 0})})),
         0, 3},
        {"a card code that names no card", recordOf(gameChunk({metaChunk(p.meta), players, movesWith(5, {p.moves[5][0], 0x01, p.moves[5][2], 0})})),
         0, 5},
        {"a repeated move refuses every later one", recordOf(gameChunk({metaChunk(p.meta), players, movesWith(4, p.moves[3])})), 0, 4},
        // Statistics.
        {"statistics without a player id are dropped, partial ones kept",
         recordOf(concat({gameChunk({metaChunk(p.meta), players}), statsChunk})), 0, 0,
         [](const VNHGameState& g) {
             // Only the snapshot with an id remains. Its own block was too short, so the score is
             // still 0.
             auto& stats = const_cast<VNHGameState&>(g).gameStateStatSerializationsByPlayerID();
             ASSERT_EQ(stats.size(), 1u);
             ASSERT_TRUE(stats["gc-x"]);
             EXPECT_EQ(stats["gc-x"]->totalScore(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        auto game = std::make_shared<VNHGameState>();
        // Starts with an old error, so that a successful read has to clear it and a failed one has
        // to replace it.
        std::optional<platform::Error> error = platform::Error("stale", 99);
        const bool ok = game->setupWithBinaryRepresentation(c.record, &error);
        EXPECT_EQ(ok, c.error == 0);
        if (c.error) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, "GameStateSerialization");
            EXPECT_EQ(error->code, c.error);
            EXPECT_TRUE(error->userInfo.isNull());
        } else {
            // The message is evaluated only when the check fails, which is when the error exists
            // and can be dereferenced.
            EXPECT_FALSE(error) << error->description();
        }
        if (c.moves >= 0) {
            EXPECT_EQ(long(game->playLog().size()), c.moves);
        }
        // Runs for failed reads too, since the state left behind by an error is part of what is
        // checked.
        if (c.check) c.check(*game);
    }
}

TEST_F(VNHGameStateSerialization, ATutorialStateThatDoesNotParseIsLogged) {
    auto game = dealt(1);
    game->setTutorialType(TutorialTypeRead);
    Bytes meta = game->binaryMetaDataRepresentation();
    // Cuts off the state chunk the writer added, leaving the 26 fixed bytes, so that the broken
    // chunk appended next is the first one the reader meets.
    meta.resize(26);
    const Bytes bad = recordOf(gameChunk({metaChunk(concat({meta, chunk(7, text("nope"))}))}));
    platform::LogCapture log;
    // The read still has to succeed: a broken tutorial state costs the state but not the game.
    auto read = readBack(bad);
    EXPECT_TRUE(log.contains("-[VNHGameState handleSerializedMetaData:error:] error reading the tutorial state"));
}

TEST_F(VNHGameStateSerialization, ATutorialStateThatIsNoJSONTravelsEmpty) {
    auto game = dealt(1);
    game->setTutorialType(TutorialTypeListen);
    // A date has no counterpart in JSON, so the state cannot be written as text.
    game->setTutorialStateObject(platform::Value(platform::Date{1.7e9}), "when");
    // Captures from before the write, because the message comes from the writer; the read that
    // follows finds no usable state and sets an empty one.
    platform::LogCapture log;
    auto read = readBack(written(*game));
    EXPECT_TRUE(log.contains("-[VNHGameState binaryMetaDataRepresentation] error writing the tutorial state"));
    EXPECT_EQ(read->tutorialType(), TutorialTypeListen);
    EXPECT_EQ(read->tutorialState(), platform::Value(platform::Dictionary{}));
}

// Moves are numbered by their place in the record and validated by number:
// once one is refused, the following ones carry numbers one too high and are
// refused as well. The game stands after the last move that fitted.
TEST_F(VNHGameStateSerialization, AfterARefusedMoveTheFollowingMovesAreRefusedToo) {
    std::mt19937 rng(11);
    auto game = dealt(77);
    playRandomMoves(*game, 8, rng);
    // The same deal advanced by the first three moves is the position the reader should stop at.
    auto upToThree = dealt(77);
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(upToThree->applyGameMove(game->playLog()[i], true));

    Pieces p = piecesOf(*game);
    p.moves[3][2] = p.moves[3][1];  // draws the card it lays down: never valid
    platform::LogCapture log;
    // Move 4 is refused, so the log still holds three entries and the next valid number is 4. Move
    // 5 then arrives with number 5, and the same mismatch repeats up to move 8.
    auto read = readBack(recordOf(gameChunk({metaChunk(p.meta), playersChunk(p.players), logChunk(4, p.moves)})));
    EXPECT_EQ(read->playLog().size(), 3u);
    EXPECT_EQ(snapshot(*read), snapshot(*upToThree));
    // Move 4 fails on its card; moves 5 to 8 on their numbers.
    const auto lines = log.lines();
    const auto wrongNumber = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("invalid move because of wrong move number!") != std::string::npos;
    });
    // Eight moves minus three accepted and one refused for its card.
    EXPECT_EQ(wrongNumber, 4);
}

TEST_F(VNHGameStateSerialization, InitLogsAndGivesUpOnAFailure) {
    platform::LogCapture log;
    // The record is just a length of 1 and the tag 2, three bytes in all, which is the count the
    // log message has to show.
    EXPECT_FALSE(VNHGameState::initWithBinaryRepresentation(recordOf({}, 2)));
    EXPECT_TRUE(log.contains("-[VNHGameState initWithBinaryRepresentation:] failed to setup with binary (3 bytes) error:"));
    EXPECT_TRUE(log.contains("GameStateSerialization"));
}

// --- Reading into a state that holds a game, a match, player records ---

TEST_F(VNHGameStateSerialization, TheMatchsUUIDWinsOverTheRecords) {
    auto original = dealt(8);
    auto game = std::make_shared<VNHGameState>();
    auto match = std::make_shared<modeltest::FakeGameMatch>();
    match->uuid = "ffffffff-0000-1111-2222-333333333333";
    // The match is attached before reading, because the reader compares the record's UUID with the
    // one the match already has.
    game->setMatch(match);
    ASSERT_TRUE(game->setupWithBinaryRepresentation(written(*original)));
    EXPECT_EQ(game->UUID(), match->uuid);

    // When both agree, the result is the same whichever of the two is taken.
    match->uuid = original->UUID();
    auto same = std::make_shared<VNHGameState>();
    same->setMatch(match);
    ASSERT_TRUE(same->setupWithBinaryRepresentation(written(*original)));
    EXPECT_EQ(same->UUID(), original->UUID());
}

TEST_F(VNHGameStateSerialization, ReadingIntoAGameInProgressDealsAfreshAndKeepsOtherSnapshots) {
    std::mt19937 rng(5);
    // The source game differs from the target in seed, rematch id and number of moves, so anything
    // left over from the old game would show in the snapshot.
    auto next = dealt(500, 1, 0);
    next->gamePlayers()[0]->setPlayer(me);
    next->gamePlayers()[1]->setPlayer(person);
    next->_internalSetMyPlayerIndex(0);
    playRandomMoves(*next, 4, rng);
    auto mine = std::make_shared<Stats>();
    mine->setPlayerID("Lgc-me");
    mine->setTotalWin(9);
    next->gameStateStatSerializationsByPlayerID()["Lgc-me"] = mine;

    auto game = dealt(400);
    // Holds on to the seat object to check later that reading reuses it.
    auto seat0 = game->gamePlayers()[0];
    game->gamePlayers()[0]->setPlayer(me);
    game->gamePlayers()[1]->setPlayer(person);
    playRandomMoves(*game, 20, rng);
    // One snapshot is for an id the record does not mention, the other for an id it does. They
    // show that reading merges into the map by key and does not clear it first.
    auto kept = std::make_shared<Stats>();
    kept->setPlayerID("gc-other");
    auto replaced = std::make_shared<Stats>();
    replaced->setPlayerID("Lgc-me");
    game->gameStateStatSerializationsByPlayerID()["gc-other"] = kept;
    game->gameStateStatSerializationsByPlayerID()["Lgc-me"] = replaced;

    ASSERT_TRUE(game->setupWithBinaryRepresentation(written(*next)));
    EXPECT_EQ(game->gamePlayers()[0], seat0);  // the seats stay, dealt anew
    EXPECT_EQ(snapshot(*game), snapshot(*next));
    EXPECT_EQ(game->rematchID(), 1);
    auto& stats = game->gameStateStatSerializationsByPlayerID();
    // A pointer comparison: the untouched entry must still be the very same object.
    EXPECT_EQ(stats["gc-other"], kept);
    EXPECT_EQ(stats["Lgc-me"]->totalWin(), 9);
}

TEST_F(VNHGameStateSerialization, TheDevicesOwnSeatIsFoundFromThePlayerRecords) {
    const std::pair<std::shared_ptr<VNHPlayerRecord>, std::shared_ptr<VNHPlayerRecord>> cases[] = {
        {me, person}, {person, me}, {person, persona}, {nullptr, nullptr}};
    for (const auto& [first, second] : cases) {
        auto game = dealt(21);
        game->gamePlayers()[0]->setPlayer(first);
        game->gamePlayers()[1]->setPlayer(second);
        auto read = readBack(written(*game));
        // The expected index is 1 only if the second record is the device's user. With no such
        // record in either seat the reader falls back to seat 0, and that seat counts as local.
        const int64_t mine = second == me ? 1 : 0;
        EXPECT_EQ(read->myPlayerIndex(), mine);
        EXPECT_EQ(read->gamePlayers()[size_t(mine)]->isLocal(), true);
        EXPECT_EQ(read->gamePlayers()[size_t(1 - mine)]->isLocal(), false);
    }
}

// --- Adopting the opponent's statistics ---

class StatsAdoption : public VNHGameStateSerialization {
protected:
    // A running game of the device's user (seat 0) against a person who keeps statistics.
    Bytes recordWithSnapshotOf(const std::string& playerID, uint8_t rematchState) {
        // Nothing is adopted while writing; the snapshot only travels in the bytes. The wins of 17
        // are the mark by which the tests recognise it on the other side.
        auto game = dealt(31);
        game->gamePlayers()[0]->setPlayer(me);
        game->gamePlayers()[1]->setPlayer(opponent);
        // The rematch state is stored in the record, so the reader decides about adopting from the
        // bytes and not from the state of the receiving game.
        game->setRematchState(rematchState);
        auto stats = std::make_shared<Stats>();
        stats->setPlayerID(playerID);
        stats->setTotalWin(17);
        stats->setOpponentPlayerID("Lgc-me");
        game->gameStateStatSerializationsByPlayerID()[playerID] = stats;
        return written(*game);
    }
    void SetUp() override {
        VNHGameStateSerialization::SetUp();
        // The opponent has to be in the directory, otherwise the reader would not get back this
        // object and the test could not see what it adopted.
        directory->add(opponent);
    }
    std::shared_ptr<recordtest::StatsPlayerRecord> opponent = std::make_shared<recordtest::StatsPlayerRecord>("gc-stats", "Stats");
};

TEST_F(StatsAdoption, TheOpponentAdoptsHisSnapshotWhileTheGameRuns) {
    struct Case {
        const char* snapshotOf;
        uint8_t rematchState;
        bool adopted;
    };
    const Case cases[] = {
        {"gc-stats", RematchStateRunning, true},
        {"gc-stats", RematchStateDecision, false},
        {"gc-stats", RematchStateClosed, false},
        {"Lgc-me", RematchStateRunning, false},  // only the opponent's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.snapshotOf) + " " + std::to_string(c.rematchState));
        // The player records outlive the single case, so their lists are emptied to count only
        // what the next read adds.
        opponent->adopted.clear();
        me->adopted.clear();
        auto read = readBack(recordWithSnapshotOf(c.snapshotOf, c.rematchState));
        // Read on the main thread, the adoption has already happened when readBack returns,
        // without running the loop. The test stops on a wrong count because the next lines index
        // the list.
        ASSERT_EQ(opponent->adopted.size(), c.adopted ? 1u : 0u);
        EXPECT_TRUE(me->adopted.empty());
        if (c.adopted) {
            EXPECT_EQ(opponent->adopted[0].totalWin(), 17);
            EXPECT_EQ(opponent->adopted[0].opponentPlayerID(), "Lgc-me");
        }
    }
}

TEST_F(StatsAdoption, ACopyReadOnAnotherThreadHandsTheAdoptionToTheMainThread) {
    // Written before the thread starts, so the thread only reads the bytes.
    const Bytes record = recordWithSnapshotOf("gc-stats", RematchStateRunning);
    std::shared_ptr<VNHGameState> copy;
    std::thread reader([&] { copy = VNHGameState::initWithBinaryRepresentation(record); });
    // Waiting for the thread makes its writes to copy visible here.
    reader.join();
    ASSERT_TRUE(copy);
    // Reading has finished but the player record is untouched: the adoption is waiting in the main
    // loop, and one pass of it carries it out on this thread.
    EXPECT_TRUE(opponent->adopted.empty());
    loop().runOnce(0);
    ASSERT_EQ(opponent->adopted.size(), 1u);
    EXPECT_EQ(opponent->adoptedOnThread[0], std::this_thread::get_id());
}

// --- Writing limits, threads, debug forms ---

TEST_F(VNHGameStateSerialization, ARecordThatWouldNotFitIsRefusedNotWrapped) {
    auto game = dealt(4);
    game->setTutorialType(TutorialTypeRead);
    game->setTutorialStateObject(platform::Value(std::string()), "pad");
    // Subtracts the two length bytes and the tag of the outermost chunk. The pad is still an empty
    // string here, so each letter added to it later makes the payload one byte longer.
    const size_t base = written(*game).size() - 3;  // the version payload
    // The length field holds at most 65535 and counts the tag, which leaves 65534 bytes for the
    // payload.
    const size_t room = 65534 - base;

    game->setTutorialStateObject(platform::Value(std::string(room, 'x')), "pad");
    auto fits = game->binaryRepresentation();
    ASSERT_TRUE(fits);
    // 65535 bytes counted by the length field plus the 2 bytes of the field itself.
    EXPECT_EQ(fits->size(), 65537u);
    EXPECT_EQ((*fits)[0], 0xFF);
    EXPECT_EQ((*fits)[1], 0xFF);
    EXPECT_EQ(readBack(*fits)->tutorialStateObjectForKey("pad").stringValue().size(), room);

    // One letter more would need the length 65536, which 16 bits would store as 0. The writer must
    // report an error instead.
    game->setTutorialStateObject(platform::Value(std::string(room + 1, 'x')), "pad");
    platform::LogCapture log;
    std::optional<platform::Error> error;
    EXPECT_FALSE(game->binaryRepresentation(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "GameStateSerialization");
    EXPECT_EQ(error->code, VNHGameState::GameStateSerializationErrorRecordTooLarge);
    EXPECT_TRUE(log.contains("-[VNHGameState binaryRepresentation] error:"));
    // The function that supplies the data for a match gives nothing either, so a record that is
    // too large is not sent in a shortened form.
    EXPECT_FALSE(game->matchDataForCurrentState());
}

TEST_F(VNHGameStateSerialization, CopiesOnBackgroundThreadsWhileTheMainThreadDeals) {
    std::mt19937 rng(17);
    std::vector<std::shared_ptr<VNHGameState>> games;
    std::vector<Bytes> records;
    for (uint32_t seed = 0; seed < 16; ++seed) {
        auto game = dealt(seed * 7919);
        game->gamePlayers()[1]->setPlayer(persona);
        playRandomMoves(*game, -1, rng);
        records.push_back(written(*game));
        games.push_back(game);
    }
    // Both lists have their full size before the tasks start. Each task writes only to its own
    // index, so the elements need no lock and are not moved by a growing vector.
    std::vector<std::shared_ptr<VNHGameState>> copies(records.size());
    std::vector<Bytes> rewritten(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // The index is captured by value because the loop changes it while the tasks run; the
        // lists are captured by reference and stay in scope until the wait below.
        platform::dispatch::asyncGlobal([&, i] {
            copies[i] = VNHGameState::initWithBinaryRepresentation(records[i]);
            if (copies[i]) rewritten[i] = copies[i]->binaryRepresentation().value_or(Bytes{});
        });
    }
    for (uint32_t seed = 0; seed < 200; ++seed) dealt(seed);  // the shared generator, meanwhile
    // Must come before the results are read, and before the function ends, since the tasks refer
    // to its local variables.
    platform::dispatch::waitForGlobalIdle();
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(copies[i]);
        expectSameGame(*copies[i], *games[i]);
        // Writing the copy again gives the same bytes, so nothing is lost or added by going
        // through the record.
        EXPECT_EQ(rewritten[i], records[i]);
    }
}

// The tutorial persona copies its game through the record on its background
// queue while the tutorial, on the main thread, goes on noting the hints it
// has shown: each copy must carry one whole tutorial state, and neither side
// may see the other's half-made change. The copier runs freely beside the
// notes, and the notes go on until it has made many copies meanwhile; every
// few notes the main thread also waits for a copy begun after its last note,
// so that copies are made all through the noting on one core as on many.
TEST_F(VNHGameStateSerialization, ACopyMadeWhileTheTutorialNotesItsProgressCarriesAWholeState) {
    auto game = dealt(87487277);
    game->setTutorialType(TutorialTypeListen);
    // The whole value follows from n, which lets a reader of a copy recompute what it should
    // contain. Note 130 has 130 % 64 = 2 hints, so the list also shrinks from time to time and a
    // mix of two states does not match.
    auto progress = [](int n) {
        platform::Array shown;
        for (int i = 0; i < n % 64; ++i) shown.emplace_back("hint-" + std::to_string(i));
        return platform::Value(platform::Dictionary{{"n", n}, {"shown", std::move(shown)}});
    };
    // Set before the copier starts, so that even its first record contains a progress entry.
    game->setTutorialStateObject(progress(0), "progress");
    constexpr int kNotes = 400;
    constexpr int kCopiesWhileNoting = 1000;
    constexpr int kNotesBetweenCheckpoints = 20;
    std::atomic<bool> done{false};
    testsupport::Counter copies;
    // Filled by the copier alone and read by the main thread only after the join, so it needs no
    // lock.
    std::vector<Bytes> records;
    std::thread copier([&] {
        while (!done) {
            if (auto record = game->binaryRepresentation()) records.push_back(*record);
            copies.add();
        }
    });
    // Copy v+2 begins after copy v+1 ended, which is after the count read
    // here: it sees this moment's state, whatever the scheduler does.
    bool copierKeptUp = true;
    auto checkpoint = [&] {
        // After one wait has failed the others are skipped, so a stuck copier costs one timeout
        // and not one at each checkpoint.
        if (copierKeptUp) copierKeptUp = copies.waitFor(copies.value() + 2);
    };
    std::set<int> checkpoints{0};
    checkpoint();
    const int copiesBeforeNoting = copies.value();
    // Goes on for at least 400 notes and until 1000 more copies have been made, but ends early if
    // the copier no longer keeps up.
    for (int n = 1; copierKeptUp && (n <= kNotes || copies.value() < copiesBeforeNoting + kCopiesWhileNoting); ++n) {
        game->setTutorialStateObject(progress(n), "progress");
        // A second key changed by a separate call: a copy may be made between the two, so only the
        // progress entry is compared later.
        if (n % 7 == 0) game->setTutorialStateObject(platform::Value(n), "step");
        EXPECT_EQ(game->tutorialStateObjectForKey("progress")["n"].integerValue(), n);
        if (n % kNotesBetweenCheckpoints == 0) {
            checkpoint();
            checkpoints.insert(n);
        }
    }
    // The copier sees the flag after its current copy. It has to be joined before the ASSERT
    // below, because returning with a joinable thread would end the program.
    done = true;
    copier.join();
    ASSERT_TRUE(copierKeptUp);
    std::set<int> seen;
    for (const Bytes& record : records) {
        auto copy = VNHGameState::initWithBinaryRepresentation(record);
        ASSERT_TRUE(copy);
        const platform::Value noted = copy->tutorialStateObjectForKey("progress");
        // A copy taken in the middle of a change would pair one number with another note's list
        // and fail here.
        ASSERT_EQ(noted, progress(int(noted["n"].integerValue())));
        seen.insert(int(noted["n"].integerValue()));
    }
    // For each checkpoint a complete copy was made between that note and the next one, so its
    // number must turn up among the records.
    for (int n : checkpoints) EXPECT_TRUE(seen.count(n)) << "no copy saw note " << n;
}

TEST_F(VNHGameStateSerialization, DebugForms) {
    auto game = dealt(87487277);
    game->gamePlayers()[1]->setPlayer(persona);
    std::mt19937 rng(1);
    playRandomMoves(*game, 2, rng);
    const platform::Value d = game->dictionaryRepresentation();
    // The dictionary has just these four entries: seed, start player, players and play log.
    EXPECT_EQ(d.size(), 4u);
    EXPECT_EQ(d["seed"].integerValue(), 87487277);
    EXPECT_EQ(d["startplayer"].integerValue(), 0);
    // A seat without a player record appears under the id of the offline player.
    EXPECT_EQ(d["players"], platform::Value(platform::Array{"ME:1", "AI:M1"}));
    ASSERT_EQ(d["playlog"].size(), 2u);
    EXPECT_EQ(d["playlog"].at(1), game->playLog()[1].dictionaryRepresentation());

    // The dictionary form is JSON text behind a leading 0xFF byte. This binary record, empty data
    // and JSON that breaks off all give no result.
    EXPECT_FALSE(VNHGameState::dictionaryRepresentationFromMatchData(written(*game)));
    EXPECT_FALSE(VNHGameState::dictionaryRepresentationFromMatchData({}));
    EXPECT_FALSE(VNHGameState::dictionaryRepresentationFromMatchData(concat({{0xFF}, text("{\"seed\":")})));
    const auto fromJSON = VNHGameState::dictionaryRepresentationFromMatchData(concat({{0xFF}, text("{\"seed\":5}")}));
    ASSERT_TRUE(fromJSON);
    EXPECT_EQ((*fromJSON)["seed"].integerValue(), 5);
}

}  // namespace
