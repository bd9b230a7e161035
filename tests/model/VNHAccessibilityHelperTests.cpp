/*
 * Checks the spoken wording for colours, emoticons and whole sentences in English and German. The
 * language is a process-wide setting of the main bundle, so each test sets it before asking for a
 * text and clears it again at the end, which keeps later tests from inheriting it.
 */
#include <gtest/gtest.h>

#include "model/VNHAccessibilityHelper.h"
#include "platform/base/Bundle.h"

namespace {

TEST(VNHAccessibilityHelper, ColoursAndEmoticonsAreSpokenFromTheTables) {
    platform::Bundle::main().setPreferredLocalizations({"de"});
    EXPECT_EQ(VNHAccessibilityHelper::accessibilityColorForExpeditionType(0), "gelb");
    EXPECT_EQ(VNHAccessibilityHelper::accessibilityColorForExpeditionType(4), "rot");
    // Colour types run from 0 to 4. The first one beyond them has no colour, and the result tests
    // false.
    EXPECT_FALSE(VNHAccessibilityHelper::accessibilityColorForExpeditionType(5));
    EXPECT_EQ(VNHAccessibilityHelper::accessibilityForEmoticonType(9), "schickt ein Herz");
    EXPECT_EQ(VNHAccessibilityHelper::accessibilityForEmoticonType(10), "");
    platform::Bundle::main().setPreferredLocalizations({});
}

TEST(VNHAccessibilityHelper, EmoticonsAreSaidOfTheOpponentToYouAndByName) {
    struct Case {
        const char* language;
        uint8_t type;
        // The same emoticon needs three wordings: a verb in the third person for the opponent, the
        // second person for the player, and a noun as its name.
        const char *ofOpponent, *toYou, *name;
    };
    const Case cases[] = {
        {"en", 3, "sticks out their tongue", "stick out your tongue", "Face with tongue"},
        {"en", 4, "is angry", "are angry", "Angry face"},
        {"de", 1, "l\u00e4chelt", "l\u00e4chelst", "L\u00e4chelndes Gesicht"},
        {"de", 9, "schickt ein Herz", "schickst ein Herz", "Herz"},
        {"de", 0, "kein Emoticon", "", "Kein Emoticon"},
        {"en", 10, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.type));
        // Set anew for each case, as neighbouring cases may differ in language.
        platform::Bundle::main().setPreferredLocalizations({c.language});
        EXPECT_EQ(VNHAccessibilityHelper::accessibilityForEmoticonType(c.type), c.ofOpponent);
        EXPECT_EQ(VNHAccessibilityHelper::accessibilityForEmoticonTypeSpokenToYou(c.type), c.toYou);
        EXPECT_EQ(VNHAccessibilityHelper::accessibilityNameForEmoticonType(c.type), c.name);
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

// Each language mends what its speech engine reads badly; "Ms." is read right.
TEST(VNHAccessibilityHelper, PhoneticProblemsAreRewrittenEverywhere) {
    // The German rule for a single success needs a 1 that stands alone: in "11 Erfolg" and "21
    // Erfolg" the same letters follow another digit and stay as they are. The English "1 Erfolg"
    // shows that a rule does not reach into another language.
    struct Case {
        const char* language;
        const char* in;
        const char* out;
    } cases[] = {
        {"en", "Dr. Halvik leads by 1 point.", "Doctor Halvik leads by 1 point."},
        {"en", "Ms. Quennel and Dr. Halvik", "Ms. Quennel and Doctor Halvik"},
        {"de", "Dr. Halvik hat 1 Erfolg", "Doktor Halvik hat einen Erfolg"},
        {"de", "1 Erfolg, 11 Erfolg, 21 Erfolg", "einen Erfolg, 11 Erfolg, 21 Erfolg"},
        {"de", "Du f\u00fchrst mit 5 Punkte Vorsprung.", "Du f\u00fchrst mit 5 Punkten Vorsprung."},
        {"de", "Frau Quennel", "Frau Quennel"},
        {"en", "1 Erfolg", "1 Erfolg"},
        {"en", "nothing to do", "nothing to do"},
        {"de", "", ""},
    };
    for (const auto& c : cases) {
        platform::Bundle::main().setPreferredLocalizations({c.language});
        EXPECT_EQ(VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(c.in), c.out)
            << c.language << " " << c.in;
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

}  // namespace
