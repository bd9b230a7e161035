#include <gtest/gtest.h>

#include "model/VNHAccessibilityHelper.h"
#include "platform/base/Bundle.h"

namespace {

TEST(VNHAccessibilityHelper, ColoursAndEmoticonsAreSpokenFromTheTables) {
    platform::Bundle::main().setPreferredLocalizations({"de"});
    EXPECT_EQ(VNHAccessibilityHelper::accessibilityColorForExpeditionType(0), "gelb");
    EXPECT_EQ(VNHAccessibilityHelper::accessibilityColorForExpeditionType(4), "rot");
    EXPECT_FALSE(VNHAccessibilityHelper::accessibilityColorForExpeditionType(5));
    EXPECT_EQ(VNHAccessibilityHelper::accessibilityForEmoticonType(9), "schickt ein Herz");
    EXPECT_EQ(VNHAccessibilityHelper::accessibilityForEmoticonType(10), "");
    platform::Bundle::main().setPreferredLocalizations({});
}

TEST(VNHAccessibilityHelper, PhoneticProblemsAreRewrittenEverywhere) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Dr. Halvik hat 1 Erfolg", "Doctor Halvik hat einen Erfolg"},
        {"1 Erfolg, 11 Erfolg, 21 Erfolg", "einen Erfolg, 11 Erfolg, 21 Erfolg"},
        {"Ms. Quennel and Ms. Quennel", "Miss Quennel and Miss Quennel"},
        {"Du führst mit 5 Punkte Vorsprung.", "Du führst mit 5 Punkten Vorsprung."},
        {"nothing to do", "nothing to do"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(c.in), c.out) << c.in;
}

}  // namespace
