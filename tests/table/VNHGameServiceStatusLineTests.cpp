#include "table/VNHGameServiceStatusLine.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/base/Bundle.h"
#include "platform/ui/View.h"

namespace {

// The line keeps clear of the screen's edges and still shows its whole text,
// in either language, across the narrowest screen it is put on.
TEST(GameServiceStatusLine, ItsTextFitsInsideItsInsetsInBothLanguages) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        platform::Bundle::main().setPreferredLocalizations({language});
        auto host = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 0, 320, 480));
        auto line = VNHGameServiceStatusLine::showIn(*host, true);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(), platform::localized("GAME_SERVICE_UNREACHABLE_STATUS"));
        EXPECT_EQ(line->frame().width(), 320);
        const auto& insets = line->textInsets();
        EXPECT_EQ(insets.left, 8);
        EXPECT_EQ(insets.right, 8);
        EXPECT_FALSE(line->isTextCutShort()) << "shown at " << line->displayedFontSize() << " points";
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

}  // namespace
