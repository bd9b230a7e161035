// The helper's screen-reader posts: the screen change always waits for a later
// turn of the main queue, the layout change goes at once.
#include "foundation_ui/VNHAccessibilityHelper+Posting.h"

#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/WidgetTestSupport.h"

using namespace platform::ui;

namespace {

class AccessibilityPostingTest : public widgettest::WidgetTest {};

TEST_F(AccessibilityPostingTest, TheScreenChangeIsPostedOnALaterTurnWithItsElement) {
    auto label = std::make_shared<Label>(Rect(10, 10, 100, 20));
    label->setText("Your turn");
    window->addSubview(label);
    ScreenReader::setRunning(true);
    postScreenDidChangeWithNextAccessiblityElement(label);
    EXPECT_TRUE(ScreenReader::posts().empty()) << "never inside the call";
    // Lets the later turn of the main queue run, in which the post is made.
    settle();
    ASSERT_EQ(ScreenReader::posts().size(), 1u);
    EXPECT_EQ(ScreenReader::posts()[0].notification, AccessibilityNotification::ScreenChanged);
    // The post refers to its view weakly, so lock() returns the label only while something else,
    // here the test and the window, keeps it.
    EXPECT_EQ(ScreenReader::posts()[0].view.lock(), label);
    EXPECT_TRUE(accessibilityElementIsFocused(*label));
}

TEST_F(AccessibilityPostingTest, TheLayoutChangeIsPostedAtOnceAndMayNameNoElement) {
    postLayoutDidChangeWithNextAccessiblityElement(std::nullopt);
    // No settle() comes before this check: the post must be there as soon as the call returns.
    ASSERT_EQ(ScreenReader::posts().size(), 1u);
    EXPECT_EQ(ScreenReader::posts()[0].notification, AccessibilityNotification::LayoutChanged);
    // The post is still made without an element. The flag tells this apart from a weak view that
    // has since gone.
    EXPECT_FALSE(ScreenReader::posts()[0].hasElement);
    postScreenDidChangeWithNextAccessiblityElement(std::nullopt);
    settle();
    ASSERT_EQ(ScreenReader::posts().size(), 2u);
    // Index 1, because the layout post is still in the list at 0.
    EXPECT_FALSE(ScreenReader::posts()[1].hasElement);
}

}  // namespace
