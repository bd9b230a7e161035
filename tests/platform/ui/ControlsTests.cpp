// Slider, stepper, switch, spinner, text field and text view: touches, events,
// keyboard input and what they tell the screen reader.
#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "WidgetTestSupport.h"

using namespace platform::ui;

namespace {

class ControlsTest : public widgettest::WidgetTest {
protected:
    // Counts the control's events of the given kinds.
    std::shared_ptr<int> count(Control& control, ControlEvents events) {
        // The lambda holds its own share of the counter, so a late event still writes to live
        // memory. The counter's address doubles as the target, which keeps two counters on one
        // control apart.
        auto n = std::make_shared<int>(0);
        control.addTarget(n.get(), [n](Control&, const Event*) { ++*n; }, events);
        return n;
    }
    // A null target view yields window coordinates, the ones the touch helpers take. The view must
    // already be laid out, or the centre comes from a stale frame.
    Point centerOf(const View& view) { return view.convertRect(view.bounds(), nullptr).center(); }
};

// --- Slider ---

TEST_F(ControlsTest, TheSliderFollowsADragOfItsThumbContinuously) {
    auto slider = std::make_shared<Slider>(Rect(20, 100, 228, 31));
    window->addSubview(slider);
    // The thumb's place is read from its frame below, so the pending layout has to run first.
    window->layoutPendingViews();
    auto changes = count(*slider, ControlEvent::ValueChanged);
    // The thumb of value 0 sits at the left; the track is 228 - 28 points long.
    const Point thumb = centerOf(*slider->thumbView());
    EXPECT_EQ(thumb.x, 20 + 14);
    // Two moves of 50 points on a travel of 200: the value goes to 0.25 and then 0.5, with one
    // event for each move.
    drag({thumb, {thumb.x + 50, thumb.y}, {thumb.x + 100, thumb.y}});
    EXPECT_DOUBLE_EQ(slider->value(), 0.5);
    EXPECT_EQ(*changes, 2);
    // The thumb now stands 100 points short of the right end, so x = 500 overshoots by far and the
    // value has to be clamped.
    drag({centerOf(*slider->thumbView()), {500, thumb.y}});
    EXPECT_DOUBLE_EQ(slider->value(), 1.0) << "the value stops at the maximum";
}

TEST_F(ControlsTest, TheSliderIgnoresTouchesAwayFromItsThumbAndCanReportOnlyAtTheEnd) {
    auto slider = std::make_shared<Slider>(Rect(20, 100, 228, 31));
    window->addSubview(slider);
    window->layoutPendingViews();
    slider->setContinuous(false);
    auto changes = count(*slider, ControlEvent::ValueChanged);
    // The touch lands at x = 200 while the thumb is centred at 34. Tracking is refused at
    // touch-down, so the later moves count for nothing either.
    drag({{200, 115}, {150, 115}, {100, 115}});
    EXPECT_EQ(slider->value(), 0);
    const Point thumb = centerOf(*slider->thumbView());
    down(thumb);
    // The value may follow the finger here, but its event is held back until the lift.
    move({thumb.x + 50, thumb.y});
    move({thumb.x + 100, thumb.y});
    EXPECT_EQ(*changes, 0);
    up({thumb.x + 100, thumb.y});
    EXPECT_EQ(*changes, 1);
}

TEST_F(ControlsTest, SettingTheSliderByCodeClampsAndSendsNothing) {
    auto slider = std::make_shared<Slider>(Rect(0, 0, 200, 31));
    // Between these two calls the minimum of 10 lies above the default maximum of 1. Whatever the
    // slider does meanwhile, it has to come out with the range 10 to 20.
    slider->setMinimumValue(10);
    slider->setMaximumValue(20);
    auto changes = count(*slider, ControlEvent::ValueChanged);
    // 25 is cut to 20 and 5 is raised to 10. Both calls change the value, yet ValueChanged is kept
    // for changes made by the user.
    slider->setValue(25);
    EXPECT_EQ(slider->value(), 20);
    slider->setValue(5);
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(*changes, 0);
}

TEST_F(ControlsTest, TheReaderAdjustsASliderByTenths) {
    auto slider = std::make_shared<Slider>(Rect(0, 0, 200, 31));
    auto changes = count(*slider, ControlEvent::ValueChanged);
    // Set after the counter is attached, so the three events expected below also show that this
    // call sent none.
    slider->setValue(0.75);
    EXPECT_EQ(accessibilityValue(*slider), "75%");
    EXPECT_TRUE(accessibilityTraits(*slider) & AccessibilityTrait::Adjustable);
    // From 0.75 the steps give 0.85, 0.95 and then 1.05 cut to 1.0. The fourth finds nothing left
    // to change.
    for (int i = 0; i < 4; ++i) slider->accessibilityIncrement();
    EXPECT_DOUBLE_EQ(slider->value(), 1.0);
    EXPECT_EQ(*changes, 3) << "0.85, 0.95, 1.0, then no event once the value stands at the end";
    // The step down starts from the clamped 1.0, not from the 1.05 the third increment aimed at,
    // hence 0.9.
    slider->accessibilityDecrement();
    EXPECT_DOUBLE_EQ(slider->value(), 0.9);
}

// --- Stepper ---

TEST_F(ControlsTest, StepperHalvesStepAndStopAtTheLimits) {
    // The size passed in is zero, yet the taps below hit both halves: the stepper gives itself its
    // own size and takes only the origin from the rectangle.
    auto stepper = std::make_shared<Stepper>(Rect(100, 100, 0, 0));
    stepper->setMaximumValue(3);
    // Without repeats a touch can count for one step at most, so the number of taps bounds the
    // number of events.
    stepper->setAutorepeat(false);
    window->addSubview(stepper);
    auto changes = count(*stepper, ControlEvent::ValueChanged);
    const Point minus{110, 114}, plus{180, 114};
    tap(minus);
    EXPECT_EQ(stepper->value(), 0);
    EXPECT_EQ(*changes, 0) << "the minus half is disabled at the minimum";
    // Three of the five taps step through 1, 2 and 3. The last two fall on a plus half that is
    // disabled at the maximum and send nothing.
    for (int i = 0; i < 5; ++i) tap(plus);
    EXPECT_EQ(stepper->value(), 3);
    EXPECT_EQ(*changes, 3);
    EXPECT_FALSE(stepper->canIncrement());
    // Turning wrapping on has to bring the plus half back to life while the value stands at 3, or
    // the next tap would be swallowed.
    stepper->setWraps(true);
    tap(plus);
    EXPECT_EQ(stepper->value(), 0) << "wrapping goes round to the minimum";
}

TEST_F(ControlsTest, HoldingAStepperHalfRepeats) {
    auto stepper = std::make_shared<Stepper>(Rect(100, 100, 0, 0));
    window->addSubview(stepper);
    auto changes = count(*stepper, ControlEvent::ValueChanged);
    // The first step comes with the touch-down itself, before any timer has run.
    down({180, 114});
    EXPECT_EQ(stepper->value(), 1);
    advance(Stepper::kAutorepeatDelay - 0.01);
    EXPECT_EQ(stepper->value(), 1);
    // The time since the touch is now the delay plus three intervals, and the value is 1 + 3 = 4:
    // the end of the delay adds no step of its own. The extra 0.001 keeps rounding from pushing
    // the third repeat past the end.
    advance(0.01 + 3 * Stepper::kAutorepeatInterval + 0.001);
    EXPECT_EQ(stepper->value(), 4);
    // The second argument is the time that passes before the lift. With 0 no further repeat can
    // slip in between the check above and the release.
    up({180, 114}, 0);
    // A timer left running after the lift would have time to show itself in the value here.
    advance(1);
    EXPECT_EQ(stepper->value(), 4) << "lifting the finger stops the repeats";
    EXPECT_EQ(*changes, 4);
}

TEST_F(ControlsTest, AStepperThatIsNotContinuousReportsARepeatedHoldOnceWhenTheFingerLifts) {
    auto stepper = std::make_shared<Stepper>(Rect(100, 100, 0, 0));
    stepper->setContinuous(false);
    window->addSubview(stepper);
    auto changes = count(*stepper, ControlEvent::ValueChanged);
    down({180, 114});
    advance(Stepper::kAutorepeatDelay + 2 * Stepper::kAutorepeatInterval + 0.001);
    // One step at touch-down and two repeats: the value moves during the hold although no event
    // has gone out yet.
    EXPECT_EQ(stepper->value(), 3);
    EXPECT_EQ(*changes, 0);
    up({180, 114}, 0);
    // Three steps are reported as one event, sent by the lift.
    EXPECT_EQ(*changes, 1);
}

TEST_F(ControlsTest, AChangeHeldBackByATouchThatNeverEndedIsNotSentByTheNextTouch) {
    auto stepper = std::make_shared<Stepper>(Rect(100, 100, 0, 0));
    // With a maximum of 1 the second touch cannot change the value itself, so any event it sent
    // would be the leftover of the first.
    stepper->setMaximumValue(1);
    stepper->setAutorepeat(false);
    stepper->setContinuous(false);
    window->addSubview(stepper);
    auto changes = count(*stepper, ControlEvent::ValueChanged);
    down({180, 114});
    EXPECT_EQ(stepper->value(), 1);
    // Disabled under the finger: the lift never reaches the stepper.
    stepper->setEnabled(false);
    // The value has gone from 0 to 1 and its event is still owed. Since the stepper does not see
    // this lift, the debt has to be dropped by some way other than the normal end of a touch.
    up({180, 114}, 0);
    stepper->setEnabled(true);
    tap({180, 114});
    EXPECT_EQ(stepper->value(), 1) << "the plus half is disabled at the maximum";
    EXPECT_EQ(*changes, 0);
}

TEST_F(ControlsTest, ASliderThatIsNotContinuousDraggedBackToWhereItBeganSendsNothing) {
    auto slider = std::make_shared<Slider>(Rect(20, 100, 228, 31));
    window->addSubview(slider);
    window->layoutPendingViews();
    slider->setContinuous(false);
    auto changes = count(*slider, ControlEvent::ValueChanged);
    const Point thumb = centerOf(*slider->thumbView());
    // The value rises to 60 / 200 = 0.3 and returns to 0. What decides at the lift is the
    // difference from the value at touch-down, not whether the thumb moved in between.
    drag({thumb, {thumb.x + 60, thumb.y}, thumb});
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(*changes, 0);
}

// --- Switch ---

TEST_F(ControlsTest, ATapFlipsTheSwitchAndCodeSendsNothing) {
    auto toggle = std::make_shared<Switch>(Rect(100, 100, 0, 0));
    window->addSubview(toggle);
    auto changes = count(*toggle, ControlEvent::ValueChanged);
    // The switch was created with a zero size, so its centre is taken from the bounds it gave
    // itself.
    tap(centerOf(*toggle));
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(accessibilityValue(*toggle), "1");
    toggle->setOn(false);
    // The single event is the tap's; setOn(false) has changed the state without adding one.
    EXPECT_EQ(*changes, 1);
    // A drag ends on the side where the knob is let go: no change, no event.
    drag({{105, 115}, {120, 115}, {110, 115}});
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(*changes, 1);
    // Released at x = 145, on the far side, so the switch goes on. The drag crosses the middle on
    // its way but sends one event in all.
    drag({{105, 115}, {130, 115}, {145, 115}});
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(*changes, 2);
}

// --- Spinner ---

TEST_F(ControlsTest, TheSpinnerTurnsOnlyWhileAnimatingAndHidesWhenStopped) {
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
    window->addSubview(spinner);
    // No frame was given: the style alone determines the size.
    EXPECT_EQ(spinner->frame().size, (Size{37, 37}));
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_TRUE(spinner->layer()->animationForKey(ActivityIndicatorView::kAnimationKey));
    // Out of the window and back: it goes on turning.
    spinner->removeFromSuperview();
    // The animation is expected on the layer again without a new call to startAnimating, so the
    // spinner itself has to remember that it is turning.
    window->addSubview(spinner);
    EXPECT_TRUE(spinner->layer()->animationForKey(ActivityIndicatorView::kAnimationKey));
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(spinner->layer()->animationForKey(ActivityIndicatorView::kAnimationKey));
}

// --- Text field ---

struct FieldDelegate : TextFieldDelegate {
    // Holds the begin, end and return callbacks in the order they came. Questions about changed
    // characters are answered but not recorded, so typing leaves the list as it is.
    std::vector<std::string> calls;
    bool allowReturn = true;
    std::string forbidden;
    bool textFieldShouldBeginEditing(TextField&) override {
        calls.push_back("shouldBegin");
        return true;
    }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
    void textFieldDidEndEditing(TextField&) override { calls.push_back("didEnd"); }
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange, const std::string& s) override {
        // The test for empty comes first because find("") returns 0, not npos: without it every
        // change would be refused while nothing is forbidden.
        return forbidden.empty() || s.find(forbidden) == std::string::npos;
    }
    bool textFieldShouldReturn(TextField&) override {
        calls.push_back("shouldReturn");
        return allowReturn;
    }
};

TEST_F(ControlsTest, ATappedFieldTakesTypedTextThroughTheKeyboard) {
    auto field = std::make_shared<TextField>(Rect(20, 100, 200, 31));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    window->addSubview(field);
    auto changes = count(*field, ControlEvent::EditingChanged);
    EXPECT_FALSE(keyboard::sendText("x")) << "no field has the keyboard yet";

    tap(centerOf(*field));
    ASSERT_TRUE(field->isEditing());
    // The letter ü takes two bytes in UTF-8 and ß does too, so the finished word has 5 characters
    // in 7 bytes. Caret steps and deletions have to count characters.
    EXPECT_TRUE(keyboard::sendText("Grü"));
    EXPECT_TRUE(keyboard::sendText("ße"));
    EXPECT_EQ(field->text(), "Grüße");
    // Two steps left from the end put the caret between ü and ß, so Backspace removes both bytes
    // of the ü.
    keyboard::sendKey(Key::Left);
    keyboard::sendKey(Key::Left);
    keyboard::sendKey(Key::Backspace);
    EXPECT_EQ(field->text(), "Grße") << "deleting takes a whole character";
    delegate->forbidden = "!";
    keyboard::sendText("!");
    EXPECT_EQ(field->text(), "Grße");
    // Two insertions and one deletion. The arrow keys and the refused "!" send no event.
    EXPECT_EQ(*changes, 3);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldBegin", "didBegin"}));
}

TEST_F(ControlsTest, ReturnAsksTheDelegateAndEndsEditingOnlyWithAnExitTarget) {
    auto field = std::make_shared<TextField>(Rect(20, 100, 200, 31));
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    keyboard::sendKey(Key::Return);
    EXPECT_TRUE(field->isEditing());
    // Adding this target changes what Return does: before it the field stayed in editing although
    // the delegate agreed. From here on the delegate's answer decides.
    auto exits = count(*field, ControlEvent::EditingDidEndOnExit);
    delegate->allowReturn = false;
    keyboard::sendKey(Key::Return);
    EXPECT_EQ(*exits, 0);
    delegate->allowReturn = true;
    keyboard::sendKey(Key::Return);
    EXPECT_EQ(*exits, 1);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(delegate->calls.back(), "didEnd");
    EXPECT_EQ(field->text(), "") << "Return types nothing into a field";
}

TEST_F(ControlsTest, TheKeyboardNotificationsFrameTheEditingOfAllFields) {
    auto first = std::make_shared<TextField>(Rect(20, 100, 200, 31));
    auto second = std::make_shared<TextField>(Rect(20, 150, 200, 31));
    window->addSubview(first);
    window->addSubview(second);
    std::vector<std::string> posts;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The null object takes the notifications of any sender, and all four names feed one list, so
    // their order relative to each other is checked too.
    for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                             kKeyboardWillHideNotification, kKeyboardDidHideNotification})
        center.addObserver(this, name, nullptr, [&posts](const platform::Notification& n) {
            posts.push_back(n.name);
            // The end frame has no height: nothing on the screen has to make room for the
            // keyboard.
            EXPECT_EQ(rectForValue(n.userInfo[kKeyboardFrameEndUserInfoKey]).height(), 0);
        });
    first->becomeFirstResponder();
    second->becomeFirstResponder();
    // Gives a hide or show put off by the change of fields time to arrive; the list below allows
    // none between the first show and the final hide.
    advance(1);
    second->resignFirstResponder();
    advance(1);
    // The observers hold a reference to the local list, so they have to go before it does.
    center.removeObserver(this);
    EXPECT_EQ(posts, (std::vector<std::string>{kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                                               kKeyboardWillHideNotification, kKeyboardDidHideNotification}));
}

TEST_F(ControlsTest, SecureFieldsShowAndSpeakDots) {
    auto field = std::make_shared<TextField>(Rect(20, 100, 200, 31));
    field->setPlaceholder("Password");
    field->setSecureTextEntry(true);
    field->setText("abc");
    EXPECT_EQ(accessibilityLabel(*field), "Password");
    // One bullet for each of the three characters: the length is spoken, the text is not.
    EXPECT_EQ(accessibilityValue(*field), "\u2022\u2022\u2022");
}

// --- Text view ---

TEST_F(ControlsTest, ATextViewGrowsWithItsTextAndKeepsTheCaretInView) {
    auto textView = std::make_shared<TextView>(Rect(0, 100, 200, 80));
    textView->setFont(Font::systemFont(14));
    window->addSubview(textView);
    window->layoutPendingViews();
    const double empty = textView->contentSize().height;
    ASSERT_TRUE(textView->becomeFirstResponder());
    for (int i = 0; i < 10; ++i) keyboard::sendText("line\n");
    // Ten line breaks were typed but only nine lines of growth are demanded, less one point for
    // rounding.
    EXPECT_GT(textView->contentSize().height, empty + 9 * Font::systemFont(14)->lineHeight() - 1);
    const Rect caret = textView->caretRect();
    // The caret's lower edge must lie in the visible band, from the scroll offset to the offset
    // plus the view's height of 80. Typing alone has to scroll it there.
    EXPECT_GE(caret.maxY(), textView->contentOffset().y);
    EXPECT_LE(caret.maxY(), textView->contentOffset().y + textView->bounds().height());

    keyboard::sendKey(Key::Home);
    // The caret was on the empty last line, so reaching 0 shows that Home goes to the start of the
    // whole text, not of the line.
    EXPECT_EQ(textView->caretIndex(), 0u);
    keyboard::sendKey(Key::Down);
    // "line" and its line break make 5 characters, so the second line starts at index 5.
    EXPECT_EQ(textView->caretIndex(), 5u) << "down one line: the start of the second";
    keyboard::sendKey(Key::Backspace);
    // At the start of a line Backspace takes the preceding line break, which joins the first two
    // lines.
    EXPECT_EQ(textView->text().substr(0, 9), "lineline\n");
}

TEST_F(ControlsTest, AReadOnlyTextViewTakesNoKeyboard) {
    auto textView = std::make_shared<TextView>(Rect(0, 100, 200, 80));
    textView->setEditable(false);
    textView->setText("log");
    window->addSubview(textView);
    // The point lies inside the view, so the refusal comes from the view being read-only and not
    // from a missed touch.
    tap({100, 140});
    EXPECT_FALSE(textView->isEditing());
    EXPECT_FALSE(keyboard::sendText("x"));
    EXPECT_EQ(accessibilityValue(*textView), "log");
    EXPECT_TRUE(accessibilityTraits(*textView) & AccessibilityTrait::StaticText);
}

}  // namespace
