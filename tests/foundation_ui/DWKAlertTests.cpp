// The block-based alert: button numbering, one answer per alert, and an alert
// that nobody keeps still answering and going away afterwards.
#include "foundation_ui/DWKAlert.h"

#include <gtest/gtest.h>

#include "platform/ui/WidgetTestSupport.h"

using platform::ui::AlertView;

namespace {

class DWKAlertTest : public widgettest::WidgetTest {};

TEST_F(DWKAlertTest, AnAlertNobodyKeepsStillAnswersAndIsThenReleased) {
    std::vector<long> answers;
    std::weak_ptr<DWKAlert> weak;
    {
        auto alert = std::make_shared<DWKAlert>("Quit?", "The game counts as lost.", std::string("Cancel"),
                                                std::vector<std::string>{"Quit"});
        // Watches the alert without owning it. Once the inner scope ends the test holds no strong
        // reference, so a live weak pointer shows that something else keeps the alert.
        weak = alert;
        alert->showAlertWithCompletionBlock([&answers](long index) { answers.push_back(index); });
    }
    finishAnimations();
    ASSERT_FALSE(weak.expired()) << "the shown alert keeps itself alive";
    // Index 1 is "Quit", the first further title, because the cancel button takes 0.
    ASSERT_TRUE(AlertView::answerTopAlertWithButtonIndex(1));
    EXPECT_EQ(answers, std::vector<long>{1});
    // The release is checked after the dismissal has run to its end, not straight after the
    // answer.
    finishAnimations();
    EXPECT_TRUE(weak.expired());
}

TEST_F(DWKAlertTest, TheCancelButtonIsZeroAndFurtherTitlesFollowInOrder) {
    auto alert = std::make_shared<DWKAlert>("Title", "Message", std::string("Cancel"),
                                            std::vector<std::string>{"First", "Second"});
    const auto& view = alert->alertView();
    // One cancel button and two further titles.
    ASSERT_EQ(view->numberOfButtons(), 3);
    EXPECT_EQ(view->buttonTitleAtIndex(0), std::optional<std::string>("Cancel"));
    EXPECT_EQ(view->cancelButtonIndex(), 0);
    EXPECT_EQ(view->buttonTitleAtIndex(1), std::optional<std::string>("First"));
    EXPECT_EQ(view->buttonTitleAtIndex(2), std::optional<std::string>("Second"));

    auto plain = std::make_shared<DWKAlert>("Title", "Message", std::nullopt, std::vector<std::string>{"OK"});
    EXPECT_EQ(plain->alertView()->numberOfButtons(), 1);
    // Without a cancel title no button takes its place: the index is -1, and "OK" is the only
    // button.
    EXPECT_EQ(plain->alertView()->cancelButtonIndex(), -1);
}

TEST_F(DWKAlertTest, TheBlockRunsOnceAndTheAlertForgetsItsDelegate) {
    int calls = 0;
    auto alert = std::make_shared<DWKAlert>("Title", "", std::string("OK"), std::vector<std::string>{});
    alert->showAlertWithCompletionBlock([&calls](long) { ++calls; });
    auto view = alert->alertView();
    EXPECT_TRUE(view->delegate());
    view->clickButtonAtIndex(0);
    // This second tap comes before the animations finish, while the alert is still going away, and
    // must not run the block again.
    view->clickButtonAtIndex(0);
    finishAnimations();
    EXPECT_EQ(calls, 1);
    // With the delegate cleared, a view that is still held after the answer has no alert left to
    // report to.
    EXPECT_EQ(view->delegate(), nullptr);
}

}  // namespace
