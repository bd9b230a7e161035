// The spoken lane text, in English and German, from its parts.
#include "model/VNHCard.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "table/TableTestSupport.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHExpeditionProgressView.h"

using tabletest::TableTest;

namespace {

// Turns identifiers into cards, keeping their order. The first letter gives the colour and the
// second character the card: in the cases below I, J and K are bets, digits are values and A is
// the 10.
std::vector<const VNHCard*> cards(std::initializer_list<const char*> ids) {
    std::vector<const VNHCard*> out;
    for (const char* id : ids) out.push_back(VNHCard::cardForIdentifier(id));
    return out;
}

// One call of VNHLaneDescription and the sentence it must return. The opponent's name is left
// empty for own lanes, and the bonus is stated by the case, not worked out from the number of
// cards.
struct LaneCase {
    const char* name;
    const char* language;
    uint8_t type;
    bool local;
    const char* opponent;
    std::vector<const VNHCard*> cards;
    bool bonus;
    const char* expected;
};

class LaneDescriptionTest : public TableTest {
protected:
    // The main bundle is shared by the whole process, so a language left set here would carry over
    // into later tests.
    void TearDown() override {
        platform::Bundle::main().setPreferredLocalizations({});
        TableTest::TearDown();
    }
};

// One sentence per lane: colour and owner, then the cards, their count and
// the points, apart by semicolons; no brackets, no "von von".
TEST_F(LaneDescriptionTest, SpeaksColourOwnerCardsCountPointsAndBonus) {
    // The values add up to 44. Less 20 for the expedition and plus 20 for the bonus, the lane is
    // again worth 44.
    const std::vector<const VNHCard*> eight = cards({"w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9"});
    // No score is passed in, so the points must follow from the cards: one bet with 3, 5 and 8
    // gives (16 - 20) * 2 = -8, while an empty lane gives 0 and not -20. A lane of bets alone
    // leaves out the card count, and a single card takes the singular. English marks the owner
    // with a possessive; German uses the bare name.
    const LaneCase cases[] = {
        {"empty own lane", "en", 0, true, "", {}, false, "Yellow expedition, yours: no cards laid; 0 points."},
        {"two bets only", "en", 1, true, "", cards({"bI", "bJ"}), false, "Blue expedition, yours: two bets; minus 60 points."},
        {"bet then numbers", "en", 3, true, "", cards({"gI", "g3", "g5", "g8"}), false,
         "Green expedition, yours: one bet, 3, 5 and 8; 4 cards; minus 8 points."},
        {"opponent", "en", 4, false, "Korvel", cards({"r2"}), false, "Red expedition, Korvel\u2019s: 2; 1 card; minus 18 points."},
        {"a persona", "en", 4, false, "Dr. Halvik", cards({"r2", "r3"}), false,
         "Red expedition, Doctor Halvik\u2019s: 2 and 3; 2 cards; minus 15 points."},
        {"eight cards with bonus", "en", 2, true, "", eight, true,
         "White expedition, yours: 2, 3, 4, 5, 6, 7, 8 and 9; 8 cards; 44 points, with the eight-card bonus."},
        {"leere eigene Reihe", "de", 0, true, "", {}, false, "Gelbe Expedition, deine: keine Karten angelegt; 0 Punkte."},
        {"drei Wetten und Zahlen", "de", 1, true, "", cards({"bI", "bJ", "bK", "b9", "bA"}), false,
         "Blaue Expedition, deine: drei Wetten, 9 und 10; 5 Karten; minus 4 Punkte."},
        {"Gegner", "de", 4, false, "Korvel", cards({"r2"}), false, "Rote Expedition, Korvel: 2; eine Karte; minus 18 Punkte."},
        {"ein Name mit von", "de", 4, false, "von Hallendrup", cards({"rI"}), false,
         "Rote Expedition, von Hallendrup: eine Wette; minus 40 Punkte."},
        {"acht Karten mit Bonus", "de", 2, true, "", eight, true,
         "Wei\u00dfe Expedition, deine: 2, 3, 4, 5, 6, 7, 8 und 9; 8 Karten; 44 Punkte, mit dem Bonus f\u00fcr acht Karten."},
    };
    for (const LaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the call, as the language is not among its arguments.
        platform::Bundle::main().setPreferredLocalizations({c.language});
        EXPECT_EQ(VNHLaneDescription(c.type, c.local, c.opponent, c.cards, c.bonus, nullptr, "x"), c.expected);
    }
}

// The track and its lane element speak the same text, and the draw pile's
// text follows once the track has the pile.
TEST_F(LaneDescriptionTest, TrackAndLaneViewAgreeAndAddTheDrawPile) {
    platform::Bundle::main().setPreferredLocalizations({"en"});
    auto track = VNHExpeditionProgressView::create(3, true, {});
    // This is an own lane, so the name must not turn up in the text expected below.
    track->setOpponentName("Korvel");
    track->addPlayedCards(cards({"g4", "g6"}));
    std::shared_ptr<VNHAccessibilityHelperLaneView> lane;
    // The track builds its lane element itself, so the test has to look for it among the direct
    // subviews by type.
    for (const auto& v : track->subviews())
        if (auto l = std::dynamic_pointer_cast<VNHAccessibilityHelperLaneView>(v)) lane = l;
    ASSERT_TRUE(lane);
    EXPECT_EQ(lane->progressView(), track);
    EXPECT_EQ(lane->frame(), platform::ui::Rect(0, 100, track->bounds().width(), 100));  // the lower half
    const std::string text = track->accessibilityLabel();
    EXPECT_EQ(text, "Green expedition, yours: 4 and 6; 2 cards; minus 10 points.");
    EXPECT_EQ(lane->accessibilityLabel(), text);
    // Without a pile the track is plain text to VoiceOver; with the enabled pile below it becomes
    // a button.
    EXPECT_EQ(platform::ui::accessibilityTraits(*track), platform::ui::AccessibilityTrait::StaticText);

    auto pile = std::make_shared<VNHDrawPileView>();
    pile->setRemainingCardsText("12");
    // The pile is handed over before it is enabled, so the track has to reflect a change made to
    // the pile afterwards.
    track->setDrawPileView(pile);
    pile->setEnabled(true);
    const std::string withPile = track->accessibilityLabel();
    EXPECT_EQ(withPile, text + " Draw pile, 12 cards left.");
    EXPECT_EQ(platform::ui::accessibilityTraits(*track), platform::ui::AccessibilityTrait::Button);
    // Activating the track, as the pile itself, draws from the draw pile.
    EXPECT_EQ(platform::ui::accessibilityHint(*track), "Draws a card from the draw pile.");
    EXPECT_EQ(platform::ui::accessibilityHint(*pile->remainingLabel()), "Draws a card from the draw pile.");
}

}  // namespace
