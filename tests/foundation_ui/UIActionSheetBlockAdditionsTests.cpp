// Action sheets with blocks: the cancel button's place, which block a tap
// runs, and blocks kept process-wide.
#include "foundation_ui/UIActionSheetBlockAdditions.h"

#include <gtest/gtest.h>

#include "platform/base/Bundle.h"
#include "platform/ui/WidgetTestSupport.h"

using platform::ui::ActionSheet;
using platform::ui::ActionSheetStyle;

namespace {

// Supplies blocks that record their runs in calls. The tag tells which sheet a block was made for,
// and the dismiss block adds the button index, so a test can see which block ran, in what order
// and for which button.
class ActionSheetBlocksTest : public widgettest::WidgetTest {
protected:
    std::vector<std::string> calls;
    std::function<void(long)> dismissed(const std::string& tag) {
        // The block keeps a pointer to the fixture, so it may run only while the test is alive.
        // The tag is copied because the argument may be gone by the time of the tap.
        return [this, tag](long i) { calls.push_back(tag + " dismiss " + std::to_string(i)); };
    }
    std::function<void()> cancelled(const std::string& tag) {
        return [this, tag] { calls.push_back(tag + " cancel"); };
    }
};

TEST_F(ActionSheetBlocksTest, TheCancelButtonComesAfterTheTitlesAndRunsTheCancelBlock) {
    auto sheet = actionSheetWithTitle("Share", {"Twitter", "Mail"}, window, true, dismissed("a"), cancelled("a"),
                                      ActionSheetStyle::BlackTranslucent);
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    // The two titles take 0 and 1, which leaves 2 for the cancel button.
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), platform::Bundle::main().localizedString("Cancel"));
    EXPECT_EQ(sheet->actionSheetStyle(), ActionSheetStyle::BlackTranslucent);
    ASSERT_TRUE(ActionSheet::answerTopActionSheetWithButtonIndex(2));
    finishAnimations();
    // A single entry: the cancel block runs in place of the dismiss block, not in addition to it.
    EXPECT_EQ(calls, std::vector<std::string>{"a cancel"});

    actionSheetWithTitle("Share", {"Twitter", "Mail"}, window, true, dismissed("b"), cancelled("b"),
                         ActionSheetStyle::Default);
    ActionSheet::answerTopActionSheetWithButtonIndex(0);
    finishAnimations();
    EXPECT_EQ(calls.back(), "b dismiss 0");
}

TEST_F(ActionSheetBlocksTest, ADestructiveTitleComesFirstAndMovesTheCancelButton) {
    auto sheet = actionSheetWithTitle("Game", std::string("Delete"), {"Keep", "Share"}, window, true, dismissed("a"),
                                      cancelled("a"), ActionSheetStyle::Default);
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), std::optional<std::string>("Keep"));
    // "Delete" takes 0 and shifts the titles to 1 and 2, so the cancel button moves to 3. Code
    // that handles the index must count the destructive button in.
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    ActionSheet::answerTopActionSheetWithButtonIndex(0);
    finishAnimations();
    EXPECT_EQ(calls, std::vector<std::string>{"a dismiss 0"});
}

TEST_F(ActionSheetBlocksTest, WithoutCancelEveryButtonDismisses) {
    auto item = std::make_shared<platform::ui::BarButtonItem>("Share", platform::ui::BarButtonItemStyle::Plain, nullptr);
    // A cancel block is passed although the sheet has no cancel button; it must stay unused. The
    // sheet is shown from the item here, not from the window.
    auto sheet = actionSheetWithTitle("", {"One"}, item, false, dismissed("a"), cancelled("a"), ActionSheetStyle::Default);
    EXPECT_EQ(sheet->cancelButtonIndex(), -1);
    EXPECT_TRUE(sheet->isVisible()) << "shown from the bar button item";
    ActionSheet::answerTopActionSheetWithButtonIndex(0);
    finishAnimations();
    EXPECT_EQ(calls, std::vector<std::string>{"a dismiss 0"});
}

TEST_F(ActionSheetBlocksTest, ANewerSheetReplacesTheBlocksOfTheOlder) {
    auto first = actionSheetWithTitle("First", {"x"}, window, true, dismissed("first"), cancelled("first"),
                                      ActionSheetStyle::Default);
    actionSheetWithTitle("Second", {"y"}, window, true, dismissed("second"), cancelled("second"),
                         ActionSheetStyle::Default);
    // The tap goes to the older sheet, but the blocks are kept once for the whole process and the
    // second sheet has replaced them. So the second tag is recorded, and the first sheet's own
    // blocks do not run.
    first->clickButtonAtIndex(0);
    finishAnimations();
    EXPECT_EQ(calls, std::vector<std::string>{"second dismiss 0"});
}

}  // namespace
