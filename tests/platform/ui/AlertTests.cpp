// Alerts and action sheets: button numbering, the order of delegate calls,
// layout of the buttons, modality, stacking, and answering by index.
#include "platform/ui/AlertView.h"

#include <gtest/gtest.h>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "WidgetTestSupport.h"

using namespace platform::ui;

namespace {

// Serves as delegate for alerts and sheets alike and writes each call to one list, so tests can
// compare the order of the steps as well as their number. Entries from sheets carry the prefix
// "sheet".
struct AlertLog : AlertViewDelegate, ActionSheetDelegate {
    std::vector<std::string> calls;
    void alertViewClickedButtonAtIndex(AlertView&, long i) override { calls.push_back("clicked " + std::to_string(i)); }
    void willPresentAlertView(AlertView&) override { calls.push_back("willPresent"); }
    void didPresentAlertView(AlertView&) override { calls.push_back("didPresent"); }
    void alertViewWillDismissWithButtonIndex(AlertView&, long i) override {
        calls.push_back("willDismiss " + std::to_string(i));
    }
    void alertViewDidDismissWithButtonIndex(AlertView&, long i) override {
        calls.push_back("didDismiss " + std::to_string(i));
    }
    void actionSheetClickedButtonAtIndex(ActionSheet&, long i) override {
        calls.push_back("sheet clicked " + std::to_string(i));
    }
    void actionSheetWillDismissWithButtonIndex(ActionSheet&, long i) override {
        calls.push_back("sheet willDismiss " + std::to_string(i));
    }
    void actionSheetDidDismissWithButtonIndex(ActionSheet&, long i) override {
        calls.push_back("sheet didDismiss " + std::to_string(i));
    }
};

class AlertTest : public widgettest::WidgetTest {
protected:
    // An empty optional for the cancel title makes an alert without that button. The alerts built
    // here all report to the fixture's log.
    std::shared_ptr<AlertView> alert(std::optional<std::string> cancel, std::vector<std::string> others) {
        return std::make_shared<AlertView>("Title", "Message", log, std::move(cancel), std::move(others));
    }
    // Converting to a null view gives window coordinates, which tap() needs. A button's own frame
    // is relative to its parent and would miss.
    Point centerOf(const View& view) { return view.convertRect(view.bounds(), nullptr).center(); }
    std::shared_ptr<AlertLog> log = std::make_shared<AlertLog>();
};

// The cancel button takes index 0 and the others follow from 1, so "Report", the second of them,
// has index 2.
TEST_F(AlertTest, ButtonsAreNumberedInTheOrderGivenAndTheDelegateHearsEachStep) {
    auto a = alert("Cancel", {"Retry", "Report"});
    EXPECT_EQ(a->numberOfButtons(), 3);
    EXPECT_EQ(a->cancelButtonIndex(), 0);
    EXPECT_EQ(a->firstOtherButtonIndex(), 1);
    EXPECT_EQ(a->buttonTitleAtIndex(2), std::optional<std::string>("Report"));

    a->show();
    // willPresent arrives inside show(), but didPresent waits for the animation. The clock is
    // therefore moved just past its duration.
    EXPECT_EQ(log->calls, std::vector<std::string>{"willPresent"});
    advance(ModalPanel::kAnimationDuration + 0.01);
    EXPECT_EQ(log->calls.back(), "didPresent");
    EXPECT_EQ(AlertView::topAlertView(), a);

    EXPECT_TRUE(AlertView::answerTopAlertWithButtonIndex(2));
    // The click and willDismiss are reported within the answering call, and the alert already
    // counts as not visible. didDismiss follows only when the closing animation is over.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"willPresent", "didPresent", "clicked 2", "willDismiss 2"}));
    EXPECT_FALSE(a->isVisible());
    advance(ModalPanel::kAnimationDuration + 0.01);
    EXPECT_EQ(log->calls.back(), "didDismiss 2");
    EXPECT_EQ(AlertView::topAlertView(), nullptr);
    // With no alert showing there is nothing to answer, so the call returns false.
    EXPECT_FALSE(AlertView::answerTopAlertWithButtonIndex(0));
}

TEST_F(AlertTest, DismissingByCodeSkipsTheClick) {
    auto a = alert("OK", {});
    a->show();
    // The dismissal comes before the opening animation has ended, so the log has no didPresent. It
    // has no "clicked" either, because no button was pressed.
    a->dismissWithClickedButtonIndex(0, false);
    settle();
    EXPECT_EQ(log->calls, (std::vector<std::string>{"willPresent", "willDismiss 0", "didDismiss 0"}));
}

// Position and index are separate things. With three buttons, cancel still has index 0 but stands
// at the bottom, below "One" at index 1 and "Two" at index 2.
TEST_F(AlertTest, TwoButtonsStandSideBySideWithCancelOnTheLeftMoreAreStackedWithCancelLast) {
    auto two = alert("No", {"Yes"});
    two->show();
    auto no = two->buttonViewAtIndex(0), yes = two->buttonViewAtIndex(1);
    EXPECT_EQ(no->frame().minY(), yes->frame().minY());
    EXPECT_LT(no->frame().minX(), yes->frame().minX());
    // The first alert is closed before the next one is shown, so the two are not stacked.
    two->dismissWithClickedButtonIndex(0, false);

    auto three = alert("Cancel", {"One", "Two"});
    three->show();
    EXPECT_GT(three->buttonViewAtIndex(0)->frame().minY(), three->buttonViewAtIndex(2)->frame().minY());
    EXPECT_GT(three->buttonViewAtIndex(2)->frame().minY(), three->buttonViewAtIndex(1)->frame().minY());
}

TEST_F(AlertTest, TheAlertTakesEveryTouchWhileItShows) {
    auto behind = std::make_shared<Button>(Rect(0, 0, 320, 568));
    int behindTaps = 0;
    behind->addTarget(nullptr, [&](Control&, const Event*) { ++behindTaps; }, ControlEvent::TouchUpInside);
    window->addSubview(behind);
    auto a = alert("Cancel", {"Go"});
    a->show();
    finishAnimations();
    // The point lies over the button that fills the window but outside the alert's panel. The tap
    // must neither reach that button nor close the alert.
    tap({10, 10});
    EXPECT_EQ(behindTaps, 0);
    EXPECT_TRUE(a->isVisible());
    tap(centerOf(*a->buttonViewAtIndex(1)));
    // The first two entries are willPresent and didPresent, so the click is the third, at index 2.
    EXPECT_EQ(log->calls[2], "clicked 1");
    // The closing animation has to finish before the next tap, which must reach the button behind
    // again.
    finishAnimations();
    tap({10, 10});
    EXPECT_EQ(behindTaps, 1) << "gone, it lets touches through again";
}

TEST_F(AlertTest, ANewerAlertWaitsOnTopOfTheOlderOne) {
    auto first = alert("OK", {});
    auto second = alert("Cancel", {"Again"});
    first->show();
    second->show();
    EXPECT_EQ(AlertView::visibleAlertViews().size(), 2u);
    EXPECT_EQ(AlertView::topAlertView(), second);
    // The older alert stays in the list of visible alerts, but its window is hidden while the
    // newer one is on top. Answering the newer one brings it back.
    EXPECT_TRUE(first->panelView()->window()->isHidden());
    AlertView::answerTopAlertWithButtonIndex(1);
    finishAnimations();
    EXPECT_EQ(AlertView::topAlertView(), first);
    EXPECT_FALSE(first->panelView()->window()->isHidden());
}

TEST_F(AlertTest, ATextInputAlertTakesTheKeyboard) {
    auto a = alert("Cancel", {"Save"});
    a->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    ASSERT_TRUE(a->textFieldAtIndex(0));
    // The plain style has a single field, and asking for a further one gives null.
    EXPECT_EQ(a->textFieldAtIndex(1), nullptr);
    a->show();
    finishAnimations();
    EXPECT_TRUE(a->textFieldAtIndex(0)->isEditing());
    keyboard::sendText("Ada");
    EXPECT_EQ(a->textFieldAtIndex(0)->text(), "Ada");
    // Answering the alert ends the editing at once, without waiting for the closing animation.
    AlertView::answerTopAlertWithButtonIndex(1);
    EXPECT_FALSE(a->textFieldAtIndex(0)->isEditing());
}

// The label behind is still in the window but must not be read. Inside the alert the order is
// title, message, button, and the last post tells the reader that the screen has changed.
TEST_F(AlertTest, TheReaderStaysInsideAnAlert) {
    auto label = std::make_shared<Label>(Rect(10, 10, 200, 20));
    label->setText("Behind");
    window->addSubview(label);
    auto a = alert("OK", {});
    a->show();
    finishAnimations();
    std::vector<std::string> labels;
    for (auto& item : ScreenReader::elements()) labels.push_back(item.label());
    EXPECT_EQ(labels, (std::vector<std::string>{"Title", "Message", "OK"}));
    ASSERT_FALSE(ScreenReader::posts().empty());
    EXPECT_EQ(ScreenReader::posts().back().notification, AccessibilityNotification::ScreenChanged);
}

// Unlike in an alert, cancel comes last here: "Delete" is 0, "One" is 1, "Two" is 2 and "Cancel"
// is 3.
TEST_F(AlertTest, AnActionSheetNumbersDestructiveOthersThenCancelAndSlidesUp) {
    auto sheet = std::make_shared<ActionSheet>("Share", log, "Cancel", "Delete", std::vector<std::string>{"One", "Two"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(3), std::optional<std::string>("Cancel"));
    sheet->showInView(window);
    const double bottom = window->bounds().maxY() - ActionSheet::kMargin;
    advance(ModalPanel::kAnimationDuration / 2);
    // Half-way through the animation the sheet is still below its resting place. This is read from
    // the presentation state, which follows the animation on screen.
    EXPECT_GT(sheet->panelView()->layer()->presentationState().frame().maxY(), bottom);
    finishAnimations();
    EXPECT_EQ(sheet->panelView()->frame().maxY(), bottom);
    // The cancel button is set apart below the others.
    auto cancel = sheet->buttonViewAtIndex(3), two = sheet->buttonViewAtIndex(2);
    // Both frames are converted to window coordinates, so the comparison holds even if the two
    // buttons have different parents.
    EXPECT_GT(cancel->convertRect(cancel->bounds(), nullptr).minY(), two->convertRect(two->bounds(), nullptr).maxY());

    tap(centerOf(*sheet->buttonViewAtIndex(1)));
    finishAnimations();
    EXPECT_EQ(log->calls, (std::vector<std::string>{"sheet clicked 1", "sheet willDismiss 1", "sheet didDismiss 1"}));
    EXPECT_EQ(ActionSheet::topActionSheet(), nullptr);
}

TEST_F(AlertTest, TheTopSheetIsAnsweredByIndex) {
    auto sheet = std::make_shared<ActionSheet>("", log, std::nullopt, std::nullopt, std::vector<std::string>{"A"});
    // Without a cancel button the index is -1. Nothing destructive is given either, so "A" takes
    // index 0.
    EXPECT_EQ(sheet->cancelButtonIndex(), -1);
    sheet->showFromRect(Rect(), window, false);
    // An index without a button is refused and the sheet stays open, which the next call relies
    // on.
    EXPECT_FALSE(ActionSheet::answerTopActionSheetWithButtonIndex(1)) << "there is no button 1";
    EXPECT_TRUE(ActionSheet::answerTopActionSheetWithButtonIndex(0));
    EXPECT_EQ(log->calls.front(), "sheet clicked 0");
}

}  // namespace
