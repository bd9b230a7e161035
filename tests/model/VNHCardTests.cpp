/*
 * Checks the 60 shared card objects and the ways to find them: by identifier, by byte code, and by
 * colour type with a value. Since a card exists once, the tests compare pointers rather than
 * contents. Two tests look at the life of the tables, at their first use by several threads and at
 * process exit, while the rest check codes, order, colours and the texts in two languages.
 */
#include "model/VNHCard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/Bundle.h"

namespace {

// The first use may come from several threads at once; each must see the same,
// complete tables. (Run alone, as ctest does, this test is the first use.)
TEST(VNHCard, TablesBuiltOnceUnderConcurrentFirstUse) {
    // Sized in advance, so each thread writes an element of its own and the vector never grows
    // while they run.
    std::vector<const VNHCard*> seen(8, nullptr);
    std::latch start(std::ptrdiff_t(seen.size()));  // all ask at once
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; the vector and the
        // latch are captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&seen, &start, i] {
            start.arrive_and_wait();
            seen[i] = VNHCard::cardForByteRepresentation(0x5A);
        });
    }
    // Joining first makes the threads' writes visible here, so the slots can be read without a
    // lock.
    for (auto& t : threads) t.join();
    for (const VNHCard* card : seen) {
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card, seen[0]);
        EXPECT_EQ(card->identifier(), "rA");
    }
}

// A computer player may still be thinking on a background thread while the
// process exits; the cards it reads must outlive everything torn down at exit.
// The handler is registered before the tables are built, so it runs after
// whatever is destroyed on their behalf (a fresh process: the tables are new).
TEST(VNHCard, CardsStayReadableWhileTheProcessExits) {
    // In this style the child process runs the test binary afresh instead of going on from a fork,
    // so cards used by earlier tests have not built its tables.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                const VNHCard* card = VNHCard::cardForIdentifier("rA");
                const bool intact = card && card->identifier() == "rA" && card->cardValue() == 10 &&
                                    VNHCard::cardForByteRepresentation(0x5A) == card;
                // Ends the child at once with a code that tells the outcome. Code 7 differs from
                // the 0 passed to exit below, so a child whose handler never ran fails the test
                // too.
                std::_Exit(intact ? 7 : 1);
            });
            (void)VNHCard::cardForIdentifier("yI");
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(VNHCard, EveryCardIsFoundAsTheSameObjectByEachName) {
    const auto deck = VNHCard::basicOrderedCardPile();
    ASSERT_EQ(deck.size(), 60u);
    // A set of pointers drops repeats, so its size shows that no card object appears twice in the
    // deck.
    std::set<const VNHCard*> distinct(deck.begin(), deck.end());
    EXPECT_EQ(distinct.size(), 60u);
    std::set<uint8_t> codes;
    for (size_t position = 0; position < deck.size(); ++position) {
        const VNHCard* card = deck[position];
        SCOPED_TRACE(card->identifier());
        EXPECT_EQ(VNHCard::cardForIdentifier(card->identifier()), card);
        EXPECT_EQ(VNHCard::cardForByteRepresentation(card->byteRepresentation()), card);
        EXPECT_EQ(card->deckIndex(), int(position));
        // A colour takes 12 places: three bets, then the values 2 to 10. For b9 that is 12 * 1 + 9
        // + 1 = 22, and for wK, the third bet of type 2, 12 * 2 + 2 = 26.
        const int expectedPosition = 12 * card->expeditionType() + (card->isBet() ? card->instanceID() : card->cardValue() + 1);
        EXPECT_EQ(int(position), expectedPosition);
        // The upper half of the code holds the colour type plus one, so b9 (type 1) has the code
        // 0x29 and no card has a zero there.
        EXPECT_EQ(card->byteRepresentation() >> 4, card->expeditionType() + 1);
        if (card->isBet()) {
            // The position in the list of bets must equal the instance number, as callers index
            // the list with it.
            EXPECT_EQ(VNHCard::betCardsForExpeditionType(card->expeditionType())[card->instanceID()], card);
        } else {
            EXPECT_EQ(card->instanceID(), 0);
            EXPECT_EQ(VNHCard::cardForExpeditionType(card->expeditionType(), card->cardValue()), card);
        }
        codes.insert(card->byteRepresentation());
    }
    EXPECT_EQ(codes.size(), 60u);
}

TEST(VNHCard, NamesCodesAndTextsOfSampleCards) {
    struct Case {
        int position;
        const char* identifier;
        uint8_t code;
        const char* humanReadable;
    };
    // In the lower half of the code the values 2 to 10 stand for themselves, while the bets I, J
    // and K count down from 0xF to 0xD. In identifiers A means ten, so each name stays two
    // characters long.
    const Case cases[] = {
        {0, "yI", 0x1F, "yBi"},
        {1, "yJ", 0x1E, "yB\u00ee"},
        {2, "yK", 0x1D, "yB\u00ef"},
        {3, "y2", 0x12, "y 2"},
        {6, "y5", 0x15, "y 5"},
        {11, "yA", 0x1A, "y10"},
        {13, "bJ", 0x2E, "bB\u00ee"},
        {22, "b9", 0x29, "b 9"},
        {23, "bA", 0x2A, "b10"},
        {26, "wK", 0x3D, "wB\u00ef"},
        {45, "g8", 0x48, "g 8"},
        {50, "rK", 0x5D, "rB\u00ef"},
        {58, "r9", 0x59, "r 9"},
        {59, "rA", 0x5A, "r10"},
    };
    const auto deck = VNHCard::basicOrderedCardPile();
    for (const auto& c : cases) {
        const VNHCard* card = deck[size_t(c.position)];
        EXPECT_EQ(card->identifier(), c.identifier);
        EXPECT_EQ(card->description(), c.identifier);
        EXPECT_EQ(card->byteRepresentation(), c.code) << c.identifier;
        EXPECT_EQ(card->humanReadableDescription(), c.humanReadable);
    }
}

TEST(VNHCard, UnknownNamesAndCodesFindNoCard) {
    // The codes sit just outside the valid ranges: no colour (0x01), value one (0x11), the gap
    // between ten and the bets (0x1B, 0x1C) and a colour past the last (0x62).
    for (uint8_t code : {0x00, 0x01, 0x11, 0x1B, 0x1C, 0x20, 0x60, 0x62, 0x6F, 0xFF}) {
        EXPECT_EQ(VNHCard::cardForByteRepresentation(code), nullptr) << int(code);
    }
    // Identifiers must match exactly, so a capital colour letter, a lower-case value or a trailing
    // blank finds nothing.
    for (const char* identifier : {"", "y", "y1", "y10", "ya", "yL", "x2", "Y2", "y2 ", "rAA"}) {
        EXPECT_EQ(VNHCard::cardForIdentifier(identifier), nullptr) << identifier;
    }
    EXPECT_EQ(VNHCard::cardForExpeditionType(0, 1), nullptr);
    EXPECT_EQ(VNHCard::cardForExpeditionType(0, 11), nullptr);
    EXPECT_EQ(VNHCard::cardForExpeditionType(5, 2), nullptr);
    // A colour type out of range still returns something that can be indexed, and its first entry
    // is null.
    EXPECT_EQ(VNHCard::betCardsForExpeditionType(5)[0], nullptr);
}

TEST(VNHCard, ValueZeroMeansTheFirstBet) {
    // Three bets share the value zero, so a lookup by value must settle on one of them: the one
    // with instance number 0.
    EXPECT_EQ(VNHCard::cardForExpeditionType(0, 0), VNHCard::cardForIdentifier("yI"));
    EXPECT_EQ(VNHCard::cardForExpeditionType(4, 0), VNHCard::cardForIdentifier("rI"));
}

TEST(VNHCard, EachOrderedPileIsAFreshListOfTheSameCards) {
    auto first = VNHCard::basicOrderedCardPile();
    const auto second = VNHCard::basicOrderedCardPile();
    EXPECT_EQ(first, second);
    // Shortening one list must leave the next one complete, so a caller may shuffle or draw from
    // its own pile.
    first.pop_back();
    EXPECT_EQ(VNHCard::basicOrderedCardPile().size(), 60u);
}

TEST(VNHCard, DefaultSortPutsColourThenValue) {
    std::vector<const VNHCard*> cards;
    // The input mixes colours and puts a bet among the numbers. Bets sort ahead of the values of
    // their colour, which is why yK comes before y2 and bI before b3.
    for (const char* id : {"rA", "y5", "bI", "y2", "yK", "b3"}) cards.push_back(VNHCard::cardForIdentifier(id));
    VNHCard::sortByDefaultOrder(cards);
    std::vector<std::string> ids;
    for (const VNHCard* card : cards) ids.push_back(card->identifier());
    EXPECT_EQ(ids, (std::vector<std::string>{"yK", "y2", "y5", "bI", "b3", "rA"}));
}

TEST(VNHCard, BackgroundColours) {
    EXPECT_EQ(VNHCard::backgroundColorForExpeditionType(1), (VNHCardColor{0.0, 0.461, 0.637, 1.0}));
    EXPECT_EQ(VNHCard::backgroundColorForExpeditionType(4), (VNHCardColor{0.44, 0.124, 0.021, 1.0}));
    // A type beyond the last colour gets the same background as type 4 instead of failing.
    EXPECT_EQ(VNHCard::backgroundColorForExpeditionType(9), VNHCard::backgroundColorForExpeditionType(4));
    EXPECT_EQ(VNHCard::cardForIdentifier("w5")->backgroundColor(), (VNHCardColor{0.793, 0.793, 0.793, 1.0}));
}

TEST(VNHCard, SpokenTextsNameColourThenValueInEachLanguage) {
    struct Case {
        const char* identifier;
        // Both arrays are indexed by the position in the language list below, so the order en, de
        // must be the same in all three.
        const char* value[2];        // en, de
        const char* description[2];  // en, de
    };
    const Case cases[] = {
        {"y2", {"2", "2"}, {"yellow 2", "gelbe 2"}},
        {"b7", {"7", "7"}, {"blue 7", "blaue 7"}},
        {"wA", {"10", "10"}, {"white 10", "wei\u00dfe 10"}},
        {"g9", {"9", "9"}, {"green 9", "gr\u00fcne 9"}},
        {"rI", {"bet", "Wette"}, {"red bet", "rote Wette"}},
        {"yK", {"bet", "Wette"}, {"yellow bet", "gelbe Wette"}},
    };
    const char* const languages[] = {"en", "de"};
    for (int language = 0; language < 2; ++language) {
        // The texts are checked after the language changes, on the same shared cards, so a card
        // must not hold on to wording from the first pass.
        platform::Bundle::main().setPreferredLocalizations({languages[language]});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(languages[language]) + " " + c.identifier);
            const VNHCard* card = VNHCard::cardForIdentifier(c.identifier);
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->localizedValueDescription(), c.value[language]);
            EXPECT_EQ(card->localizedDescription(), c.description[language]);
            EXPECT_EQ(card->accessibilityDescription(), c.description[language]);
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

}  // namespace
