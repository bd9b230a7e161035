// What VoiceOver hears of the cards on the table.
#include <cctype>

#include "model/VNHCard.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/Bundle.h"
#include "table/TableTestSupport.h"

using namespace platform::ui;
using namespace tabletest;

namespace {

// Builds a game from a fixed seed, shows it on a table screen and reads the spoken labels, traits
// and hints off the resulting card views. The expected texts are literal sentences, so the fixture
// sets English before each test and drops that preference afterwards; the bundle is shared, and a
// language left set would carry over into later tests. The last test switches languages itself and
// relies on the same clean-up.
class CardAccessibilityTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        platform::Bundle::main().setPreferredLocalizations({"en"});
    }
    void TearDown() override {
        platform::Bundle::main().setPreferredLocalizations({});
        TableTest::TearDown();
    }
};

TEST_F(CardAccessibilityTest, EmptyPilesSpeakThroughTheirMarkers) {
    auto screen = showGame(playedGame(11, 0));
    for (uint8_t t = 0; t < 5; ++t) {
        const auto& marker = screen->centerRowPiles()[t].front();
        // A pile without discards still holds one view, its marker, so a size of 1 means empty.
        ASSERT_EQ(screen->centerRowPiles()[t].size(), 1u);
        EXPECT_TRUE(marker->isAccessibilityElement()) << int(t);
    }
    EXPECT_EQ(screen->centerRowPiles()[0].front()->accessibilityLabel(), "Yellow discard pile. Empty.");
    EXPECT_EQ(screen->centerRowPiles()[4].front()->accessibilityLabel(), "Red discard pile. Empty.");
}

TEST_F(CardAccessibilityTest, OnlyThePilesTopSpeaksAndHandCardsSpeakTheirPlayability) {
    // Tries seeds until a game has a deep enough pile; the first such pile gets all the checks and
    // ends the test.
    for (uint32_t seed = 1; seed < 30; ++seed) {
        auto game = playedGame(seed, 30);
        game->myGamePlayer()->setHasSeenResults(true);
        auto screen = showGame(game);
        for (uint8_t t = 0; t < 5; ++t) {
            const auto& pile = screen->centerRowPiles()[t];
            // The marker plus two cards make 3, so pile[1] is a real card that is covered. With 2
            // views it would be the top itself.
            if (pile.size() < 3) continue;
            SCOPED_TRACE(seed);
            EXPECT_FALSE(pile.front()->isAccessibilityElement());
            EXPECT_FALSE(pile[1]->isAccessibilityElement());
            EXPECT_TRUE(pile.back()->isAccessibilityElement());
            // Each part a sentence that starts with a capital: "Red discard pile. Bet."
            const VNHCard* top = pile.back()->card();
            // A 7 on top of pile 4, for example, should read "Red discard pile. 7."
            EXPECT_EQ(pile.back()->accessibilityLabel(),
                      platform::Bundle::main().localizedString("ACCESS_OPEN_DRAW_PILE_" + std::to_string(t)) + ". " +
                          (top->isBet() ? std::string("Bet") : std::to_string(top->cardValue())) + ".");
            EXPECT_EQ(pile.back()->accessibilityTraits(), AccessibilityTrait::NotEnabled);

            const auto& hand = screen->handcardViews().front();
            EXPECT_TRUE(hand->isAccessibilityElement());
            std::string name = hand->card()->localizedDescription();  // "red 5"
            // The cast matters because toupper is undefined for negative char values. "red 5"
            // becomes "Red 5".
            name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
            EXPECT_EQ(hand->accessibilityLabel(), name + ".");
            hand->setUserInteractionEnabled(true);
            const std::string hint = hand->accessibilityHint();
            // Searching backwards from position 0 can match only at the start, so this is a
            // starts-with check.
            EXPECT_EQ(hint.rfind("Selects the card. ", 0), 0u) << hint;
            EXPECT_NE(hint.find("Your "), std::string::npos) << hint;
            // Comes last because it changes the state of the view the checks above read.
            hand->setCardState(kVNHCardViewStatePlayed);
            EXPECT_FALSE(hand->isAccessibilityElement());
            return;
        }
    }
    // Keeps the test from passing without having checked anything when no seed fits.
    FAIL() << "no game with a pile of two cards";
}

// The hint of a hand card names the opponent as a sentence needs it: with a
// capital at the start, and in German without the genitive "s", which would
// turn "Jonas" into "Jonass", nor a "von" before it ("von von Hallendrup").
TEST_F(CardAccessibilityTest, APlayabilityHintNamesTheOpponentAsTheSentenceNeedsIt) {
    auto game = playedGame(5, 10);
    const VNHCard* card = nullptr;
    // The last match wins. A number below 10 is needed so that the opponent's ten can be higher
    // than it.
    for (const VNHCard* c : game->myGamePlayer()->handCards())
        if (!c->isBet() && c->cardValue() < 10) card = c;
    ASSERT_TRUE(card);
    const uint8_t type = card->expeditionType();
    const auto clear = [](VNHExpeditionStack& stack) {
        // Loops over a copy, because removeCard changes the stack's own list.
        for (const VNHCard* c : std::vector<const VNHCard*>(stack.cards())) stack.removeCard(c);
        stack.recalculateExpeditionValue();
    };
    clear(game->myGamePlayer()->expeditionStackForExpeditionType(type));
    auto& theirs = game->opponentGamePlayer()->expeditionStackForExpeditionType(type);
    clear(theirs);

    struct Case {
        const char* language;
        const char* name;
        bool theyHaveTheTen;
        // A fragment looked for anywhere in the hint; for the rows with the ten it is only the
        // beginning, and the fuller wording is checked at the end of the loop.
        std::string expected;
    };
    const Case cases[] = {
        {"en", "von Hallendrup", false, "Von Hallendrup has no cards there."},
        {"de", "von Hallendrup", false, "Von Hallendrup hat dort keine Karten."},
        {"en", "Jonas", true, "It is lower than Jonas\u2019s "},
        {"de", "Jonas", true, "Sie ist niedriger als die "},
        {"de", "von Hallendrup", true, "Sie ist niedriger als die "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.name);
        platform::Bundle::main().setPreferredLocalizations({c.language});
        // All cases share one game, so the ten laid down for an earlier row must go first.
        clear(theirs);
        if (c.theyHaveTheTen) {
            // The type picks the colour letter: type 4 gives "rA", the red ten.
            theirs.addCard(VNHCard::cardForIdentifier(std::string(1, "ybwgr"[type]) + "A"));
            theirs.recalculateExpeditionValue();
        }
        // Set before the screen is made, so each case's screen is built with this name.
        game->opponentGamePlayer()->setPlayer(std::make_shared<Record>("G:x", c.name, false));
        auto screen = showGame(game);
        std::shared_ptr<VNHCardView> view;
        // Cards are matched by address, not by value.
        for (const auto& v : screen->handcardViews())
            if (v->card() == card) view = v;
        ASSERT_TRUE(view);
        view->setUserInteractionEnabled(true);
        const std::string hint = view->accessibilityHint();
        EXPECT_NE(hint.find(c.expected), std::string::npos) << hint;
        // Read after the language switch, so the card's name is in the hint's language.
        const std::string ten = VNHCard::cardForIdentifier(std::string(1, "ybwgr"[type]) + "A")->localizedDescription();
        if (c.theyHaveTheTen && std::string(c.language) == "de") {
            // Here the name stands mid-sentence and keeps its small "von", unlike the second row,
            // where it opens the sentence as "Von".
            EXPECT_NE(hint.find("niedriger als die " + ten + ", die " + c.name + " dort angelegt hat."), std::string::npos)
                << hint;
        }
        if (c.theyHaveTheTen && std::string(c.language) == "en") {
            EXPECT_NE(hint.find("lower than Jonas\u2019s " + ten + "."), std::string::npos) << hint;
        }
    }
}

}  // namespace
