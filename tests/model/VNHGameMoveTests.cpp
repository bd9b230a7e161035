/*
 * Checks how a move becomes four bytes and is read back from a play log, and how it is worded for
 * logs, speech and the game history. A small decoder helper runs the enumerator over raw bytes and
 * flattens the moves it reports into plain structs, so that whole logs can be compared at once.
 * The encoding tests pin the byte layout in both directions, then feed in cut, oversized and
 * unknown data. The text tests depend on the preferred language of the shared main bundle, so they
 * set it first and clear it when done.
 */
#include "model/VNHGameMove.h"

#include <gtest/gtest.h>

#include "model/ModelTestSupport.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"

namespace {

using modeltest::card;

// Plain copy of one decoded move, with "-" standing for a missing card. The defaulted comparison
// goes member by member, so one EXPECT_EQ on a vector checks the number, order and content of the
// moves together.
struct Decoded {
    int64_t number;
    int64_t seat;  // -1: no seat
    std::string hand;
    bool play;
    std::string drawn;
    bool fromDiscard;
    uint8_t emoticon;
    bool operator==(const Decoded&) const = default;
};

// Collects the moves the enumerator reports, in the order they come. A positive stopAfter raises
// the stop flag once that many moves are stored. The default of -1 can't match, because the size
// is at least 1 when it is compared, so the enumeration then runs to its own end.
std::vector<Decoded> decode(VNHGameState& game, const Bytes& data, uint8_t moveLength, int stopAfter = -1) {
    std::vector<Decoded> moves;
    VNHGameMove::enumeratePlayMovesFromData(data, game, moveLength, [&](VNHGameMove& move, bool& stop) {
        // By the time the callback runs the move must already be linked to the game it was decoded
        // for.
        EXPECT_EQ(move.gameState().get(), &game);
        moves.push_back({move.moveNumber(), move.gamePlayer() ? move.gamePlayer()->playerIndex() : -1,
                         move.handcard() ? move.handcard()->identifier() : "-", move.isPlayMove(),
                         move.cardDrawn() ? move.cardDrawn()->identifier() : "-", move.isDrawCardFromDiscardPile(),
                         move.emoticonType()});
        if (int(moves.size()) == stopAfter) stop = true;
    });
    return moves;
}

// Byte 0 holds the seat in its high nibble, with 1 added for a played card and 2 for a draw from
// the discard pile. Bytes 1 and 2 are the hand card and the drawn card, byte 3 the emoticon. For
// the first case, seat 1, played and taken from the discard pile give 0x10 + 1 + 2 = 0x13, b7 is
// 0x27, rI is 0x5F and the heart is 9.
TEST(VNHGameMove, FourByteEncoding) {
    auto game = modeltest::dealtGame(1);
    struct Case {
        int seat;
        const char* hand;
        bool play;
        // A card not yet known is written as 0x00 and comes back as no card, as the second case
        // shows.
        const char* drawn;  // nullptr: not known yet
        bool fromDiscard;
        uint8_t emoticon;
        Bytes expected;
    };
    const Case cases[] = {
        {1, "b7", true, "rI", true, VNHGameStateMoveEmoticonHeart, {0x13, 0x27, 0x5F, 0x09}},
        {0, "y2", false, nullptr, false, VNHGameStateMoveEmoticonWink, {0x00, 0x12, 0x00, 0x06}},
        {0, "gK", true, "wA", false, 0, {0x01, 0x4D, 0x3A, 0x00}},
        {1, "rA", false, "y9", true, 3, {0x12, 0x5A, 0x19, 0x03}},
    };
    for (const auto& c : cases) {
        VNHGameMove move;
        move.setGamePlayer(game->gamePlayers()[size_t(c.seat)]);
        // Whether the card was played or discarded is set by the choice of setter, so a member
        // pointer lets one table cover both.
        auto setHand = c.play ? &VNHGameMove::setCardPlayed : &VNHGameMove::setCardDiscarded;
        (move.*setHand)(card(c.hand));
        // Without this guard the nullptr of the second case would be passed on as a card
        // identifier.
        if (c.drawn) move.setCardDrawn(card(c.drawn));
        move.setIsDrawCardFromDiscardPile(c.fromDiscard);
        move.setEmoticonType(c.emoticon);
        EXPECT_EQ(move.binaryRepresentation(), c.expected) << c.hand;

        // And back.
        const auto decoded = decode(*game, c.expected, 4);
        // ASSERT ends the test here if the count is wrong, because the next check reads element 0.
        ASSERT_EQ(decoded.size(), 1u);
        // The expected number is 1 in each case although none was set: the bytes carry no move
        // number, so the decoder counts from the position in the data.
        EXPECT_EQ(decoded[0], (Decoded{1, c.seat, c.hand, c.play, c.drawn ? c.drawn : "-", c.fromDiscard, c.emoticon}));
    }
}

// Equality follows the encoded bytes, so two moves that differ just in number or running score
// count as equal. Code that must tell such moves apart has to compare those fields itself.
TEST(VNHGameMove, MovesAreEqualWhenTheirBytesAre) {
    auto game = modeltest::dealtGame(1);
    VNHGameMove a;
    a.setGamePlayer(game->gamePlayers()[0]);
    a.setCardPlayed(card("y4"));
    a.setMoveNumber(3);
    VNHGameMove b = a;
    b.setMoveNumber(9);               // not encoded
    b.setUpdatedPlayerTotalScore(5);  // not encoded
    EXPECT_EQ(a, b);
    // The emoticon has a byte of its own, so changing it is enough to make the moves differ.
    b.setEmoticonType(1);
    EXPECT_FALSE(a == b);
}

// The move length decides how the same bytes are cut. Nine bytes at length 4 give two moves and
// drop the trailing 0x77, while at length 3 they give three moves with nothing left over.
TEST(VNHGameMove, DecodesEveryCompleteMoveOfAPlayLog) {
    auto game = modeltest::dealtGame(1);
    const Bytes nine{0x01, 0x12, 0x13, 0x05, 0x10, 0x22, 0x23, 0x00, 0x77};
    EXPECT_EQ(decode(*game, nine, 4),
              (std::vector<Decoded>{{1, 0, "y2", true, "y3", false, 5}, {2, 1, "b2", false, "b3", false, 0}}));
    // Three-byte moves have no emoticon byte, so the emoticon must read as 0 instead of being
    // taken from the first byte of the next move. The cards are not checked, because these bytes
    // were laid out for length 4.
    const auto legacy = decode(*game, nine, 3);
    ASSERT_EQ(legacy.size(), 3u);
    for (size_t i = 0; i < legacy.size(); ++i) {
        EXPECT_EQ(legacy[i].number, int64_t(i + 1));
        EXPECT_EQ(legacy[i].emoticon, 0);
    }
    // Longer moves: the extra bytes are ignored.
    const Bytes six{0x11, 0x5A, 0x00, 0x02, 0xEE, 0xEE};
    // The emoticon is still taken from byte 3, here 2, and the two 0xEE bytes after it change
    // nothing. The 0x00 in byte 2 again means no drawn card.
    EXPECT_EQ(decode(*game, six, 6), (std::vector<Decoded>{{1, 1, "rA", true, "-", false, 2}}));
}

TEST(VNHGameMove, DecoderStopsAndRefusesWhatItCannotRead) {
    auto game = modeltest::dealtGame(1);
    const Bytes eight{0x01, 0x12, 0x13, 0x05, 0x10, 0x22, 0x23, 0x00};
    // The data holds two moves, so a result of one shows that the stop flag set in the callback is
    // obeyed before the next move.
    EXPECT_EQ(decode(*game, eight, 4, 1).size(), 1u);
    EXPECT_TRUE(decode(*game, Bytes{0x01, 0x12, 0x13}, 4).empty());
    EXPECT_TRUE(decode(*game, Bytes{}, 4).empty());
    // A move needs at least its first three bytes: seat and flags, hand card, drawn card. Shorter
    // lengths yield no moves, and length 0 must also not loop without advancing.
    for (uint8_t length : {0, 1, 2}) EXPECT_TRUE(decode(*game, eight, length).empty()) << int(length);

    // Seat index 2 and 15, unknown card codes: decoded without seat or card.
    const Bytes odd{0x21, 0x12, 0x13, 0x00, 0xF0, 0x1B, 0xFF, 0x00};
    EXPECT_EQ(decode(*game, odd, 4), (std::vector<Decoded>{{1, -1, "y2", true, "y3", false, 0},
                                                           {2, -1, "-", false, "-", false, 0}}));
    // A game without seats yet decodes moves without seats.
    auto empty = std::make_shared<VNHGameState>();
    EXPECT_EQ(decode(*empty, Bytes{0x01, 0x12, 0x13, 0x00}, 4)[0].seat, -1);
}

// In the log line a discarded card stands in brackets in the first column, and a card drawn from
// the discard pile in brackets in the second. The last pair is the player's total and the signed
// difference, so an unset difference shows as +0.
TEST(VNHGameMove, DebugTexts) {
    auto game = modeltest::dealtGame(1);
    VNHGameMove move;
    move.setGamePlayer(game->gamePlayers()[1]);
    move.setMoveNumber(7);
    move.setCardPlayed(card("b7"));
    move.setUpdatedExpeditionValue(-13);
    move.setCardDrawn(card("rI"));
    move.setIsDrawCardFromDiscardPile(true);
    move.setEmoticonType(VNHGameStateMoveEmoticonHeart);
    move.setUpdatedPlayerTotalScore(-13);
    move.setPlayerTotalScoreDifference(-13);
    EXPECT_EQ(move.neatLogDescription(), "  7:  b 7  (rBi) <3  ( -13|-13)  ");
    // The comparison is exact, so the emoticon, the discard pile flag and the total scores must
    // stay out of the dictionary. The played card is under "py"; a discarded one goes under "di"
    // instead, as the second move shows.
    EXPECT_EQ(move.dictionaryRepresentation(),
              platform::Value(platform::Dictionary{{"mn", 7}, {"dw", "rI"}, {"p", 1}, {"py", "b7"}, {"ev", -13}}));
    // The keys are expected in alphabetical order, which keeps the text stable however the
    // dictionary was filled.
    EXPECT_NE(move.description().find("{\"dw\":\"rI\",\"ev\":-13,\"mn\":7,\"p\":1,\"py\":\"b7\"}"), std::string::npos);

    VNHGameMove discard;
    discard.setGamePlayer(game->gamePlayers()[0]);
    discard.setMoveNumber(12);
    discard.setCardDiscarded(card("yA"));
    discard.setCardDrawn(card("g2"));
    discard.setUpdatedPlayerTotalScore(4);
    EXPECT_EQ(discard.neatLogDescription(), " 12: (y10)  g 2   x  (   4| +0)  ");
    EXPECT_EQ(discard.dictionaryRepresentation()["di"], platform::Value("yA"));
    EXPECT_FALSE(discard.dictionaryRepresentation().contains("py"));
}

// The ten known emoticons have debug texts of three characters each, which keeps log columns
// aligned. A value beyond them falls back to its decimal number followed by "d", so 12 gives
// "12d". Emoticon 0 has an image but no emoji.
TEST(VNHGameMove, EmoticonTexts) {
    const char* expected[] = {" x ", ":-D", ":'(", ":-P", "=:@", "8-|", ";-)", ":( ", "|P|", "<3 "};
    for (uint8_t e = 0; e < 10; ++e) EXPECT_EQ(VNHGameState::debugStringForGameStateMoveEmoticon(e), expected[e]);
    EXPECT_EQ(VNHGameState::debugStringForGameStateMoveEmoticon(12), "12d");
    EXPECT_FALSE(VNHGameState::emojiStringForGameStateMoveEmoticon(VNHGameStateMoveEmoticonNone).has_value());
    EXPECT_EQ(VNHGameState::imageForGameStateMoveEmoticon(VNHGameStateMoveEmoticonNone), "Emoticon_00");
    EXPECT_EQ(VNHGameState::imageForGameStateMoveEmoticon(VNHGameStateMoveEmoticonHeart), "Emoticon_09");
    for (const char* language : {"en", "de"}) {
        platform::Bundle::main().setPreferredLocalizations({language});
        for (uint8_t e = 1; e < 10; ++e) {
            const auto emoji = VNHGameState::emojiStringForGameStateMoveEmoticon(e);
            ASSERT_TRUE(emoji.has_value());
            // A key missing from the table would come back as the key itself.
            EXPECT_EQ(emoji->find("Emoticon"), std::string::npos) << language << " " << int(e);
            EXPECT_FALSE(emoji->empty());
        }
    }
    // The language choice lives in the shared main bundle, so it is cleared to keep it from
    // reaching later tests.
    platform::Bundle::main().setPreferredLocalizations({});
}

// One sentence per move: the device's own user is spoken to ("You smile,
// play ..."), the opponent is named, in a form the speech engine reads well,
// and capitalised at the start; the history tells the same sentence after the
// turn's number, without the draw from the draw pile.
TEST(VNHGameMove, SpokenTextsInEachLanguage) {
    auto game = modeltest::dealtGame(1);
    game->gamePlayers()[0]->setPlayer(std::make_shared<modeltest::TestPlayerRecord>("AI:T1", "von Hallendrup"));
    game->gamePlayers()[1]->setPlayer(std::make_shared<modeltest::TestPlayerRecord>("AI:M2", "Dr. Halvik"));
    struct Case {
        // Decides who is addressed as "you": the same seat 0 is the user when this is 0 and the
        // named opponent when it is 1.
        int64_t myIndex;
        int seat;
        int64_t number;
        const char* hand;
        bool play;
        const char* drawn;
        bool fromDiscard;
        uint8_t emoticon;
        // The index into both arrays is the position in the languages list below, so the orders
        // must match.
        const char* accessibility[2];  // en, de
        const char* progress[2];       // en, de
    };
    const Case cases[] = {
        {0, 1, 7, "b7", true, "rI", true, VNHGameStateMoveEmoticonHeart,
         {"Doctor Halvik sends a heart, plays the blue 7 and takes the red bet from the discard pile.",
          "Doktor Halvik schickt ein Herz, legt die blaue 7 an und nimmt die rote Wette vom Ablagestapel."},
         {"Move 7. Doctor Halvik sends a heart, plays the blue 7 and takes the red bet from the discard pile.",
          "Zug 7. Doktor Halvik schickt ein Herz, legt die blaue 7 an und nimmt die rote Wette vom Ablagestapel."}},
        // The card from the draw pile is known here, and still not named.
        {0, 0, 2, "yA", false, "g2", false, VNHGameStateMoveEmoticonNone,
         {"You discard the yellow 10 and draw a card from the draw pile.",
          "Du wirfst die gelbe 10 ab und ziehst eine Karte vom Nachziehstapel."},
         {"Move 2. You discard the yellow 10.", "Zug 2. Du wirfst die gelbe 10 ab."}},
        {0, 0, 12, "gJ", true, "w5", true, VNHGameStateMoveEmoticonWink,
         {"You wink, play the green bet and take the white 5 from the discard pile.",
          "Du zwinkerst, legst die gr\u00fcne Wette an und nimmst die wei\u00dfe 5 vom Ablagestapel."},
         {"Move 12. You wink, play the green bet and take the white 5 from the discard pile.",
          "Zug 12. Du zwinkerst, legst die gr\u00fcne Wette an und nimmst die wei\u00dfe 5 vom Ablagestapel."}},
        // The device's user in seat 1: seat 0 is now the opponent.
        {1, 0, 3, "r5", false, nullptr, false, VNHGameStateMoveEmoticonTongue,
         {"Von Hallendrup sticks out their tongue, discards the red 5 and draws a card from the draw pile.",
          "Von Hallendrup streckt die Zunge heraus, wirft die rote 5 ab und zieht eine Karte vom Nachziehstapel."},
         {"Move 3. Von Hallendrup sticks out their tongue and discards the red 5.",
          "Zug 3. Von Hallendrup streckt die Zunge heraus und wirft die rote 5 ab."}},
        {1, 1, 4, "bA", true, nullptr, false, VNHGameStateMoveEmoticonSmile,
         {"You smile, play the blue 10 and draw a card from the draw pile.",
          "Du l\u00e4chelst, legst die blaue 10 an und ziehst eine Karte vom Nachziehstapel."},
         {"Move 4. You smile and play the blue 10.", "Zug 4. Du l\u00e4chelst und legst die blaue 10 an."}},
    };
    const char* const languages[] = {"en", "de"};
    for (int language = 0; language < 2; ++language) {
        platform::Bundle::main().setPreferredLocalizations({languages[language]});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(languages[language]) + " move " + std::to_string(c.number));
            // All cases share one game, so its own seat must be set again for each of them before
            // the texts are built.
            game->setMyPlayerIndex(c.myIndex);
            VNHGameMove move;
            // The move needs its game here, because the seat of the device's user is kept there
            // and not in the move.
            move.setGameState(game);
            move.setGamePlayer(game->gamePlayers()[size_t(c.seat)]);
            move.setMoveNumber(c.number);
            auto setHand = c.play ? &VNHGameMove::setCardPlayed : &VNHGameMove::setCardDiscarded;
            (move.*setHand)(card(c.hand));
            // Where this is skipped the spoken text still mentions a draw from the draw pile,
            // since the sentence depends on the discard pile flag and not on a known card.
            if (c.drawn) move.setCardDrawn(card(c.drawn));
            move.setIsDrawCardFromDiscardPile(c.fromDiscard);
            move.setEmoticonType(c.emoticon);
            EXPECT_EQ(move.accessibilityDescription(), c.accessibility[language]);
            EXPECT_EQ(move.localizedGameProgressDescription(), c.progress[language]);
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

}  // namespace
