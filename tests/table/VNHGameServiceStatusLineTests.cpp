#include "table/VNHGameServiceStatusLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/Bundle.h"
#include "platform/ui/View.h"

namespace {

// The line keeps clear of the screen's edges and still shows its whole text,
// in either language, across the narrowest screen it is put on.
// Over a game whose turn the service refused, it says so, reachable or not.
TEST(GameServiceStatusLine, ItsTextFitsInsideItsInsetsInBothLanguages) {
    for (const char* language : {"en", "de"}) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(language) + (refused ? ", turn refused" : ""));
            platform::Bundle::main().setPreferredLocalizations({language});
            auto host = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 480));
            auto line = VNHGameServiceStatusLine::showIn(*host, true);
            ASSERT_TRUE(line);
            line->setTurnRefused(refused);
            EXPECT_EQ(line->text(), platform::localized(refused ? "GAME_SERVICE_TURN_REFUSED_STATUS"
                                                                : "GAME_SERVICE_UNREACHABLE_STATUS"));
            // A refusal shows whatever the service's reach.
            if (refused) {
                EXPECT_FALSE(line->isHidden());
            }
            EXPECT_EQ(line->frame().width(), 320);
            const auto& insets = line->textInsets();
            EXPECT_EQ(insets.left, 8);
            EXPECT_EQ(insets.right, 8);
            EXPECT_FALSE(line->isTextCutShort()) << "shown at " << line->displayedFontSize() << " points";
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

}  // namespace
