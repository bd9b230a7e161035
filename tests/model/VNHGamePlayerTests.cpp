/*
 * Checks one seat of a game: its hand, expeditions and score, the identity it takes from a player
 * record, and the tagged binary record it is stored in. Two helpers build and take apart such
 * records chunk by chunk, so tests can state the contents as tag and text pairs. Reading a record
 * looks up the player through a directory service, which the tests replace with a map for as long
 * as their scoped services object lives. The remaining tests cover scoring and the texts made from
 * it.
 */
#include "model/VNHGamePlayer.h"

#include <gtest/gtest.h>

#include <map>

#include "model/VNHGameFlowControllerParticipant.h"
#include "model/VNHGameServices.h"
#include "model/ModelTestSupport.h"
#include "platform/base/Bundle.h"

namespace {

using modeltest::card;
using modeltest::TestPlayerRecord;

using modeltest::NoMoves;

class MapDirectory : public VNHPlayerDirectory {
public:
    std::shared_ptr<VNHPlayerRecord> playerForPlayerID(const std::string& id) override {
        auto it = players.find(id);
        return it == players.end() ? nullptr : it->second;
    }
    std::shared_ptr<VNHPlayerRecord> ensuredPlayerForGameCenterID(const std::string& id) override {
        // The log of requested ids lets a test prove which ids took this path and which did not.
        ensured.push_back(id);
        return std::make_shared<TestPlayerRecord>(id, "Game Center " + id);
    }
    std::map<std::string, std::shared_ptr<VNHPlayerRecord>> players;
    std::vector<std::string> ensured;
};

struct ChunkList {
    std::vector<std::pair<uint8_t, std::string>> chunks;
};

// Splits a record into its chunks in stored order, so tests can check the order as well as the
// content. Payloads become strings by length, which keeps a flags byte or an empty payload intact.
ChunkList chunksOf(const Bytes& record) {
    ChunkList list;
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(record, [&](uint64_t, ByteView payload, uint8_t tag, bool&) {
        list.chunks.emplace_back(tag, std::string(payload.begin(), payload.end()));
    });
    return list;
}

// Builds a record from tag and payload pairs exactly as given, including unknown tags and empty
// payloads that a seat would not write itself. Each length is stored in 16 bits, so a payload must
// stay below 65536 bytes.
Bytes record(const std::vector<std::pair<uint8_t, std::string>>& chunks) {
    Bytes data;
    for (const auto& [tag, payload] : chunks) {
        DWK_appendUInt16LengthPrefixedChunk(data, ByteView(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()), tag);
    }
    return data;
}

// A score history starts with one 0 and not empty. A seat without a player record reports the id
// "ME:1", and its locale is already filled in.
TEST(VNHGamePlayer, ANewSeatHasAnEmptyRound) {
    VNHGamePlayer seat;
    EXPECT_EQ(seat.scoreHistory(), std::vector<int64_t>{0});
    EXPECT_TRUE(seat.handCards().empty());
    for (uint8_t type = 0; type < 5; ++type) {
        EXPECT_EQ(seat.expeditions()[type].expeditionType(), type);
        EXPECT_TRUE(seat.expeditions()[type].cards().empty());
    }
    EXPECT_FALSE(seat.isLocal() || seat.wantsRematch() || seat.hasSeenResults() || seat.didAcceptInvitation());
    EXPECT_EQ(seat.playerID(), "ME:1");
    EXPECT_FALSE(seat.preferredLocalization().empty());
    EXPECT_EQ(seat.currentScore(), 0);
}

// A new round clears the hand, the expeditions and the score history, but keeps what belongs to
// the person: record, seat index, locale and the seen-results flag. A caller that wants that flag
// cleared must do it separately.
TEST(VNHGamePlayer, PrepareForNextRoundKeepsFlagsRecordAndLocale) {
    VNHGamePlayer seat;
    auto player = std::make_shared<TestPlayerRecord>("AI:1", "Korvel");
    seat.setPlayer(player);
    seat.setHasSeenResults(true);
    seat.setPreferredLocalization("de");
    seat.setPlayerIndex(1);
    // y3 is played and b4 stays in the hand, so both the expedition and the hand have something to
    // lose when the round is reset.
    seat.receiveHandCard(card("y3"));
    seat.playHandCard(card("y3"));
    seat.receiveHandCard(card("b4"));
    seat.scoreHistory().push_back(-17);
    seat.prepareForNextRound();
    EXPECT_TRUE(seat.handCards().empty());
    EXPECT_TRUE(seat.expeditionStackForExpeditionType(0).cards().empty());
    EXPECT_EQ(seat.scoreHistory(), std::vector<int64_t>{0});
    EXPECT_TRUE(seat.hasSeenResults());
    EXPECT_EQ(seat.preferredLocalization(), "de");
    EXPECT_EQ(seat.playerIndex(), 1);
    EXPECT_EQ(seat.player(), player);
}

TEST(VNHGamePlayer, PlayingAndDiscardingApplyNoRule) {
    VNHGamePlayer seat;
    for (const char* id : {"y5", "yI", "g7"}) seat.receiveHandCard(card(id));
    seat.playHandCard(card("y5"));
    seat.playHandCard(card("yI"));  // a bet after a 5: the game state tests, not the seat
    EXPECT_EQ(modeltest::identifiers(seat.expeditionStackForExpeditionType(0).cards()), "y5 yI");
    EXPECT_EQ(modeltest::identifiers(seat.handCards()), "g7");
    // A started expedition costs 20, and one bet doubles the result: (5 - 20) * 2 = -30. The bet
    // counts even though it was laid after the 5.
    EXPECT_EQ(seat.currentScore(), (5 - 20) * 2);
    // Discarding just removes the card from the hand. The seat does not put it on a pile, and its
    // green expedition, type 3, stays empty.
    seat.discardHandCard(card("g7"));
    EXPECT_TRUE(seat.handCards().empty());
    EXPECT_TRUE(seat.expeditionStackForExpeditionType(3).cards().empty());
}

// The seat takes its id, name and the "me" and computer answers from its current record, so
// replacing the record changes all of them at once.
TEST(VNHGamePlayer, IdentityComesFromThePlayerRecord) {
    VNHGamePlayer seat;
    seat.setPlayer(std::make_shared<TestPlayerRecord>("Labc", "Me", true));
    EXPECT_EQ(seat.playerID(), "Labc");
    EXPECT_EQ(seat.playerName(), "Me");
    EXPECT_TRUE(seat.isMe());
    EXPECT_FALSE(seat.isAI());
    seat.setPlayer(std::make_shared<TestPlayerRecord>("AI:M1", "Osgar", false, std::make_shared<NoMoves>()));
    EXPECT_TRUE(seat.isAI());
    EXPECT_FALSE(seat.isMe());
}

// The chunks are written in the order id (1), locale (2), flags (3), and a Twitter name (4) when
// there is one. In the flags byte 1 is rematch, 2 is results seen and 4 is invitation accepted.
TEST(VNHGamePlayer, WritesThreeChunksAndAComputerSeatWantsARematch) {
    VNHGamePlayer seat;
    seat.setPreferredLocalization("de");
    seat.setPlayer(std::make_shared<TestPlayerRecord>("AI:1", "Korvel", false, std::make_shared<NoMoves>()));
    seat.setHasSeenResults(true);
    const auto written = chunksOf(seat.binaryRepresentation()).chunks;
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], (std::pair<uint8_t, std::string>{1, "AI:1"}));
    EXPECT_EQ(written[1], (std::pair<uint8_t, std::string>{2, "de"}));
    // 0x03 is 1 + 2. The rematch bit is set although the test did not ask for it, because the seat
    // has a computer player.
    EXPECT_EQ(written[2], (std::pair<uint8_t, std::string>{3, std::string(1, char(0x03))}));

    auto person = std::make_shared<TestPlayerRecord>("G:42", "Anna");
    person->setTwitterUserName("anna");
    seat.setPlayer(person);
    seat.setDidAcceptInvitation(true);
    const auto withTwitter = chunksOf(seat.binaryRepresentation()).chunks;
    ASSERT_EQ(withTwitter.size(), 4u);
    // 0x06 is 2 + 4. The seen flag survives the change of player, while the rematch bit disappears
    // with the computer player.
    EXPECT_EQ(withTwitter[2].second, std::string(1, char(0x06)));
    EXPECT_EQ(withTwitter[3], (std::pair<uint8_t, std::string>{4, "anna"}));
}

// Covers what each chunk may change in a seat that already has values. A missing or empty chunk
// leaves the old value, an unknown tag is stepped over, and an id without a record still counts as
// a successful read.
TEST(VNHGamePlayer, ReadsARecordThroughThePlayerDirectory) {
    modeltest::ScopedServices services;
    auto directory = std::make_shared<MapDirectory>();
    auto me = std::make_shared<TestPlayerRecord>("Lme", "Me", true);
    auto korvel = std::make_shared<TestPlayerRecord>("AI:1", "Korvel");
    directory->players = {{"Lme", me}, {"AI:1", korvel}};
    // The test keeps its own pointer to the map directory, so it can read the log of requested ids
    // after the seats have used it.
    services.install(std::shared_ptr<VNHPlayerDirectory>(directory));

    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, std::string>> chunks;
        std::string expectedID;
        std::string expectedLocale;  // the seat starts with "xx"
        uint8_t expectedFlags;       // rematch | seen | accepted as bits of the flags byte
    };
    const std::vector<Case> cases = {
        {"known player", {{1, "AI:1"}, {2, "de"}, {3, std::string(1, char(0x06))}}, "AI:1", "de", 0x06},
        {"empty locale keeps the old one", {{1, "AI:1"}, {2, ""}, {3, std::string(1, char(0x01))}}, "AI:1", "xx", 0x01},
        {"own seat keeps its locale", {{1, "Lme"}, {2, "de"}}, "Lme", "xx", 0x00},
        {"unknown id: no record", {{1, "Z:9"}, {2, "en"}}, "ME:1", "en", 0x00},
        {"Game Center id is ensured", {{1, "G:7"}}, "G:7", "xx", 0x00},
        {"unknown tags skipped", {{9, "junk"}, {1, "AI:1"}, {77, ""}, {3, std::string(1, char(0x04))}}, "AI:1", "xx", 0x04},
        {"empty flags chunk ignored", {{1, "AI:1"}, {3, ""}}, "AI:1", "xx", 0x00},
    };
    for (const auto& c : cases) {
        VNHGamePlayer seat;
        // "xx" is a marker no case writes, so seeing it afterwards proves that the locale was left
        // alone. This is what shows that the user's own seat ignores the "de" in its record.
        seat.setPreferredLocalization("xx");
        std::optional<platform::Error> error;
        EXPECT_TRUE(seat.updateWithBinaryRepresentation(record(c.chunks), &error)) << c.name;
        EXPECT_FALSE(error.has_value());
        EXPECT_EQ(seat.playerID(), c.expectedID) << c.name;
        EXPECT_EQ(seat.preferredLocalization(), c.expectedLocale) << c.name;
        // Rebuilds the flags byte from the three getters, so that one number per case checks all
        // three. The accepted bit alone, for example, gives 4.
        const uint8_t flags = uint8_t((seat.wantsRematch() ? 1 : 0) | (seat.hasSeenResults() ? 2 : 0) |
                                      (seat.didAcceptInvitation() ? 4 : 0));
        EXPECT_EQ(flags, c.expectedFlags) << c.name;
    }
    // Among all the cases just "G:7" reached the creating lookup. The unknown "Z:9" did not, which
    // is why that seat is left without a record.
    EXPECT_EQ(directory->ensured, std::vector<std::string>{"G:7"});
}

TEST(VNHGamePlayer, TwitterNameIsTakenOnlyForOtherPeople) {
    modeltest::ScopedServices services;
    auto directory = std::make_shared<MapDirectory>();
    auto me = std::make_shared<TestPlayerRecord>("Lme", "Me", true);
    auto anna = std::make_shared<TestPlayerRecord>("G:1", "Anna");
    directory->players = {{"Lme", me}, {"G:1", anna}};
    services.install(std::shared_ptr<VNHPlayerDirectory>(directory));

    VNHGamePlayer seat;
    seat.updateWithBinaryRepresentation(record({{1, "G:1"}, {4, "anna_t"}}));
    // The name lands in the very object held by the map. An id the directory already knows must
    // therefore be served from it, since the creating lookup would have returned a fresh record
    // and left this one untouched.
    EXPECT_EQ(anna->twitterUserName(), "anna_t");
    seat.updateWithBinaryRepresentation(record({{1, "Lme"}, {4, "not_me"}}));
    // A stored record must not overwrite the Twitter name of the device's own user.
    EXPECT_EQ(me->twitterUserName(), "");
}

TEST(VNHGamePlayer, ARecordWrittenIsReadBack) {
    modeltest::ScopedServices services;
    auto directory = std::make_shared<MapDirectory>();
    directory->players = {{"G:5", std::make_shared<TestPlayerRecord>("G:5", "Bo")}};
    services.install(std::shared_ptr<VNHPlayerDirectory>(directory));

    VNHGamePlayer written;
    written.setPlayer(directory->players["G:5"]);
    written.setPreferredLocalization("de");
    written.setWantsRematch(true);
    written.setDidAcceptInvitation(true);
    const Bytes bytes = written.binaryRepresentation();
    // Feeds in each prefix of the record, from zero bytes up to the whole. A record cut inside a
    // length or a payload must still be accepted, and the content is compared just for the full
    // length, where writing it again must give identical bytes.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        VNHGamePlayer read;
        EXPECT_TRUE(read.updateWithBinaryRepresentation(ByteView(bytes.data(), cut)));
        if (cut == bytes.size()) {
            EXPECT_EQ(read.binaryRepresentation(), bytes);
        }
    }
}

TEST(VNHGamePlayer, PointsTexts) {
    platform::Bundle::main().setPreferredLocalizations({"en"});
    EXPECT_EQ(VNHGamePlayer::localizedPointsStringForInteger(12), "12 points");
    EXPECT_EQ(VNHGamePlayer::localizedPointsStringForInteger(1), "1 point");
    VNHGamePlayer seat;
    seat.receiveHandCard(card("g9"));
    seat.playHandCard(card("g9"));
    // A lone g9 scores 9 - 20 = -11. Comparing with the static helper ties the seat's text to the
    // same wording without fixing how a negative number is shown.
    EXPECT_EQ(seat.localizedCurrentPointsString(), VNHGamePlayer::localizedPointsStringForInteger(-11));
    platform::Bundle::main().setPreferredLocalizations({});
}

TEST(VNHGamePlayer, DebugTexts) {
    VNHGamePlayer seat;
    seat.setPlayer(std::make_shared<TestPlayerRecord>("AI:1", "Korvel", false, std::make_shared<NoMoves>()));
    seat.setPreferredLocalization("en");
    EXPECT_EQ(seat.neatLogDescription(), "0:Korvel (AI:1) wantsRematch:YES locale:en");
    for (const char* id : {"yI", "yJ", "y4", "b6", "wI", "wJ", "wK", "w9"}) seat.receiveHandCard(card(id));
    // The start hand is taken before the cards are played. It keeps its own list, so the last
    // check still shows all eight cards after the hand has been emptied.
    seat.setStartHand(seat.handCards());
    for (const char* id : {"yI", "yJ", "y4", "b6", "wI", "wJ", "wK", "w9"}) seat.playHandCard(card(id));
    // Each column is one expedition. Yellow has two bets and a 4: (4 - 20) * 3 = -48, marked with
    // two dots. Blue is 6 - 20 = -14 with no mark. White has three bets and a 9: (9 - 20) * 4 =
    // -44, marked with three dots. Expeditions not started show a dash instead of 0.
    EXPECT_EQ(seat.currentStackValuesString(), "-48: | -14  | -44\u205D |   -  |   - ");
    // The three bets of a colour are told apart by the accent on the i, so I, J and K remain
    // distinct in the log.
    EXPECT_EQ(seat.startHandString(), "(yBi  yB\u00ee  y 4  b 6  wBi  wB\u00ee  wB\u00ef  w 9)");
}

}  // namespace
