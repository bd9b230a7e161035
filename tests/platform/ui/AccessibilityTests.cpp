// The accessibility model: attributes and their defaults, reading order and
// modal views, recorded posts, the reader's focus, and spoken announcements
// with their finished notifications.
#include "platform/ui/Accessibility.h"

#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "WidgetTestSupport.h"

using namespace platform::ui;

namespace {

// Adds two helpers to the shared widget fixture, which supplies the window and the clock that the
// tests move by hand.
class AccessibilityTest : public widgettest::WidgetTest {
protected:
    std::shared_ptr<Label> label(const std::string& text, Rect frame) {
        auto l = std::make_shared<Label>(frame);
        l->setText(text);
        return l;
    }
    // Asks the reader for its elements afresh on each call, so a test can change the view tree and
    // compare the spoken order before and after.
    std::vector<std::string> spoken() {
        std::vector<std::string> labels;
        for (auto& item : ScreenReader::elements()) labels.push_back(item.label());
        return labels;
    }
};

TEST_F(AccessibilityTest, KindsOfViewsHaveTheirOwnDefaults) {
    auto button = std::make_shared<Button>();
    button->setTitle(std::string("Play"), ControlStates::Normal);
    auto disabled = std::make_shared<Button>();
    // Two states at once show that their traits are added to the Button trait rather than
    // replacing it. No title is set, so the expected label is empty.
    disabled->setEnabled(false);
    disabled->setSelected(true);
    struct Case {
        const char* name;
        ViewRef view;
        bool element;
        std::string label;
        AccessibilityTraits traits;
    } cases[] = {
        {"label", label("Hello", Rect()), true, "Hello", AccessibilityTrait::StaticText},
        {"button", button, true, "Play", AccessibilityTrait::Button},
        {"disabled selected button", disabled, true, "",
         AccessibilityTrait::Button | AccessibilityTrait::NotEnabled | AccessibilityTrait::Selected},
        {"image view", std::make_shared<ImageView>(), false, "", AccessibilityTrait::Image},
        {"plain view", std::make_shared<View>(), false, "", AccessibilityTrait::None},
        {"scroll view", std::make_shared<ScrollView>(), false, "", AccessibilityTrait::None},
    };
    for (const auto& c : cases) {
        // These free functions must give an answer even for views on which no attribute was set,
        // which is the case for each row here.
        EXPECT_EQ(isAccessibilityElement(*c.view), c.element) << c.name;
        EXPECT_EQ(accessibilityLabel(*c.view), c.label) << c.name;
        EXPECT_EQ(accessibilityTraits(*c.view), c.traits) << c.name;
    }
}

TEST_F(AccessibilityTest, SetAttributesWinOverDefaults) {
    auto view = std::make_shared<View>(Rect(10, 20, 100, 40));
    window->addSubview(view);
    EXPECT_EQ(accessibilityFrame(*view), Rect(10, 20, 100, 40));
    // The default activation point is the centre of the frame: 10 + 100 / 2 = 60 and 20 + 40 / 2 =
    // 40.
    EXPECT_EQ(accessibilityActivationPoint(*view), (Point{60, 40}));
    setIsAccessibilityElement(*view, true);
    setAccessibilityLabel(*view, "Draw pile");
    setAccessibilityHint(*view, "Double tap to draw");
    setAccessibilityTraits(*view, AccessibilityTrait::Button | AccessibilityTrait::UpdatesFrequently);
    // The new point differs from the centre, so the check below can tell the set value from the
    // default one.
    setAccessibilityActivationPoint(*view, Point{15, 25});
    EXPECT_TRUE(isAccessibilityElement(*view));
    EXPECT_EQ(accessibilityLabel(*view), "Draw pile");
    EXPECT_EQ(accessibilityHint(*view), "Double tap to draw");
    EXPECT_EQ(accessibilityTraits(*view), AccessibilityTrait::Button | AccessibilityTrait::UpdatesFrequently);
    EXPECT_EQ(accessibilityActivationPoint(*view), (Point{15, 25}));
    auto l = label("Text", Rect());
    // An empty optional removes the set label. That is different from setting an empty string,
    // which would itself be a label.
    setAccessibilityLabel(*l, std::nullopt);
    EXPECT_EQ(accessibilityLabel(*l), "Text") << "clearing brings the default back";
    // A scroll view is a container by default, but one told to be an element is one.
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 50, 50));
    setIsAccessibilityElement(*scroll, true);
    EXPECT_TRUE(isAccessibilityElement(*scroll));
}

// A view that builds its spoken label itself.
class ScoreView : public View, public Accessible {
public:
    int score = 0;
    bool isAccessibilityElement() const override { return true; }
    std::string accessibilityLabel() const override { return std::to_string(score) + " points"; }
};

// The score changes between two reads of the same view, so a label that was stored after the first
// read would fail the second check.
TEST_F(AccessibilityTest, ViewsMayComputeTheirAnswers) {
    auto score = std::make_shared<ScoreView>();
    score->score = 42;
    EXPECT_EQ(accessibilityLabel(*score), "42 points");
    score->score = 7;
    EXPECT_EQ(accessibilityLabel(*score), "7 points");
    EXPECT_TRUE(isAccessibilityElement(*score));
}

// The views are added out of order, so the order of the subviews cannot produce the expected list.
// Position in the window decides: "left" and "right" share y = 100 and are ordered by x, then come
// the button at 200 and "bottom" at 300.
TEST_F(AccessibilityTest, TheReaderReadsTopToBottomLeftToRightSkippingWhatIsNotShown) {
    window->addSubview(label("bottom", Rect(10, 300, 100, 20)));
    window->addSubview(label("right", Rect(200, 100, 100, 20)));
    window->addSubview(label("left", Rect(10, 100, 100, 20)));
    auto hidden = label("hidden", Rect(10, 50, 100, 20));
    hidden->setHidden(true);
    window->addSubview(hidden);
    auto faded = label("faded", Rect(10, 60, 100, 20));
    // The alpha is above zero but so small that the reader must treat the view as not shown, just
    // like the hidden one.
    faded->setAlpha(0.005);
    window->addSubview(faded);
    auto group = std::make_shared<View>(Rect(0, 400, 320, 100));
    // The label's own y is 10, but its group starts at 400, so it sits at 410 in the window and is
    // read last. Sorting by local frames would put it first.
    group->addSubview(label("in group", Rect(10, 10, 100, 20)));
    window->addSubview(group);
    auto button = std::make_shared<Button>(Rect(10, 200, 100, 40));
    button->setTitle(std::string("button"), ControlStates::Normal);
    window->addSubview(button);
    EXPECT_EQ(spoken(), (std::vector<std::string>{"left", "right", "button", "bottom", "in group"}))
        << "a button is one element: its title label is not read again";
    // The flag is set on the group, yet it is the label inside that drops out, so it applies to
    // the whole subtree.
    setAccessibilityElementsHidden(*group, true);
    EXPECT_EQ(spoken().back(), "bottom");
}

// A board drawn in one view, with an element per lane.
class BoardView : public View, public Accessible {
public:
    explicit BoardView(const Rect& frame) : View(frame) {}
    // The lanes are plain elements without views of their own. The board holds them and hands them
    // to the reader through accessibilityElements().
    std::vector<std::shared_ptr<AccessibilityElement>> lanes;
    // The board answers that it is no element itself, so the reader takes its lanes instead of
    // stopping at the board.
    bool isAccessibilityElement() const override { return false; }
    std::vector<std::shared_ptr<AccessibilityElement>> accessibilityElements() const override { return lanes; }
};

TEST_F(AccessibilityTest, ContainersHandOutElementsThatFollowThem) {
    auto board = std::make_shared<BoardView>(Rect(0, 100, 320, 200));
    window->addSubview(board);
    for (int i = 0; i < 2; ++i) {
        auto lane = std::make_shared<AccessibilityElement>(board);
        lane->setAccessibilityLabel("lane " + std::to_string(i));
        // The frame is given relative to the board. Lane 1 starts at x = 160 and y = 0 there,
        // which is (160, 100) in the window while the board stands at y = 100.
        lane->setAccessibilityFrameInContainerSpace(Rect(i * 160.0, 0, 160, 200));
        board->lanes.push_back(lane);
    }
    EXPECT_EQ(spoken(), (std::vector<std::string>{"lane 0", "lane 1"}));
    board->setFrame(Rect(0, 150, 320, 200));
    // Only the board was moved, and the lane was not touched. Its window frame must be worked out
    // from the container when asked, giving y = 150 instead of 100.
    EXPECT_EQ(board->lanes[1]->accessibilityFrame(), Rect(160, 150, 160, 200));
}

TEST_F(AccessibilityTest, AModalViewKeepsTheReaderInside) {
    window->addSubview(label("menu", Rect(10, 10, 100, 20)));
    auto dialog = std::make_shared<View>(Rect(20, 100, 280, 200));
    dialog->addSubview(label("Welcome", Rect(10, 10, 200, 20)));
    window->addSubview(dialog);
    EXPECT_EQ(spoken().size(), 2u);
    // Marking the dialog as modal takes its sibling "menu" out of the reading order without hiding
    // it or changing the view tree.
    setAccessibilityViewIsModal(*dialog, true);
    EXPECT_EQ(spoken(), std::vector<std::string>{"Welcome"});
}

TEST_F(AccessibilityTest, PostsAreRecordedButOnlyARunningReaderMovesItsFocus) {
    auto first = label("first", Rect(10, 10, 100, 20));
    auto second = label("second", Rect(10, 50, 100, 20));
    window->addSubview(first);
    window->addSubview(second);
    // The reader is not running yet. The post is still recorded, but there must be no focus
    // afterwards.
    postAccessibilityNotification(AccessibilityNotification::ScreenChanged, second);
    ASSERT_EQ(ScreenReader::posts().size(), 1u);
    // A post refers to its view weakly, so the view has to be locked before it can be compared.
    EXPECT_EQ(ScreenReader::posts()[0].view.lock(), second);
    EXPECT_EQ(ScreenReader::focusedItem(), std::nullopt);

    ScreenReader::setRunning(true);
    postAccessibilityNotification(AccessibilityNotification::ScreenChanged, second);
    EXPECT_TRUE(accessibilityElementIsFocused(*second));
    postAccessibilityNotification(AccessibilityNotification::LayoutChanged);
    EXPECT_TRUE(accessibilityElementIsFocused(*second)) << "a layout change keeps a focus that is still there";
    // The focused view leaves the window, but the focus is checked only after the next post, which
    // tells the reader to look again. With "second" gone, it falls back to the first element.
    second->removeFromSuperview();
    postAccessibilityNotification(AccessibilityNotification::LayoutChanged);
    EXPECT_TRUE(accessibilityElementIsFocused(*first));
    postAccessibilityNotification(AccessibilityNotification::ScreenChanged);
    EXPECT_TRUE(accessibilityElementIsFocused(*first)) << "a screen change without element goes to the first";
    // One post came before the reader ran and four after it. Starting the reader adds none of its
    // own.
    EXPECT_EQ(ScreenReader::posts().size(), 5u);
}

// Three calls make two changes: off to on and on to off. The second call with true changes nothing
// and must not be announced.
TEST_F(AccessibilityTest, StartingTheReaderIsAnnounced) {
    int changes = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kAccessibilityVoiceOverStatusChangedNotification, nullptr,
        [&](const platform::Notification&) { ++changes; });
    ScreenReader::setRunning(true);
    ScreenReader::setRunning(true);
    ScreenReader::setRunning(false);
    // The observer writes to a local variable by reference, so it has to be removed before the
    // test returns.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(changes, 2);
}

TEST_F(AccessibilityTest, AnnouncementsFinishAfterSpeakingOrWhenCutOff) {
    // Each entry pairs the announced text with the success flag, in the order in which the
    // notifications arrive.
    std::vector<std::pair<std::string, bool>> finished;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kAccessibilityAnnouncementDidFinishNotification, nullptr, [&](const platform::Notification& n) {
            finished.emplace_back(n.userInfo[kAccessibilityAnnouncementKeyStringValue].stringValue(),
                                  n.userInfo[kAccessibilityAnnouncementKeyWasSuccessful].boolValue());
        });
    postAccessibilityNotification(AccessibilityNotification::Announcement, std::string("silent"));
    advance(10);
    EXPECT_TRUE(finished.empty()) << "without a running reader nothing is spoken";

    ScreenReader::setRunning(true);
    postAccessibilityNotification(AccessibilityNotification::Announcement, std::string("Your turn"));
    EXPECT_EQ(ScreenReader::currentAnnouncement(), std::optional<std::string>("Your turn"));
    // The second announcement cuts off the first, which is then reported with false. The report is
    // read after settle(), which lets pending notifications arrive.
    postAccessibilityNotification(AccessibilityNotification::Announcement, std::string("Card played"));
    settle();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], std::make_pair(std::string("Your turn"), false));
    // "Card played" has 11 characters including the space, and speaking takes the lead time plus a
    // fixed time for each of them. A changed text needs a changed count here.
    const double speech = ScreenReader::kSpeechLeadTime + ScreenReader::kSecondsPerCharacter * 11;
    // The checks sit 0.01 s before and 0.01 s after the computed end, so speech that finishes too
    // early or too late fails one of them.
    advance(speech - 0.01);
    EXPECT_EQ(finished.size(), 1u);
    advance(0.02);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1], std::make_pair(std::string("Card played"), true));

    postAccessibilityNotification(AccessibilityNotification::Announcement, std::string("again"));
    // Ends the speech by hand with the result given, without moving the clock. The notification
    // carries that same flag.
    ScreenReader::finishCurrentAnnouncement(false);
    settle();
    EXPECT_EQ(finished.back(), std::make_pair(std::string("again"), false));
    // The observer refers to the local list, so it must not stay registered after the test.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(AccessibilityTest, TheReaderMovesThroughElementsAndActivatesThem) {
    auto button = std::make_shared<Button>(Rect(10, 10, 100, 40));
    button->setTitle(std::string("Go"), ControlStates::Normal);
    int taps = 0;
    button->addTarget(nullptr, [&](Control&, const Event*) { ++taps; }, ControlEvent::TouchUpInside);
    auto toggle = std::make_shared<Switch>(Rect(10, 100, 0, 0));
    setAccessibilityLabel(*toggle, "Sound");
    auto slider = std::make_shared<Slider>(Rect(10, 200, 200, 31));
    // The list converts three different widget types to one view type. Their y positions of 10,
    // 100 and 200 give the order in which the focus visits them.
    for (ViewRef v : {ViewRef(button), ViewRef(toggle), ViewRef(slider)}) window->addSubview(v);
    EXPECT_FALSE(ScreenReader::activateFocusedItem()) << "not running: no focus";

    ScreenReader::setRunning(true);
    // The first move after the reader starts lands on the first element, not on the second.
    ASSERT_TRUE(ScreenReader::moveFocusToNext());
    EXPECT_TRUE(ScreenReader::isFocused(*button));
    ScreenReader::activateFocusedItem();
    EXPECT_EQ(taps, 1) << "a button is tapped where it wants to be";
    ScreenReader::moveFocusToNext();
    // Activating the focused switch has to flip it, as a tap would, so it is on afterwards.
    ScreenReader::activateFocusedItem();
    EXPECT_TRUE(toggle->isOn());
    ScreenReader::moveFocusToNext();
    ScreenReader::incrementFocusedItem();
    // One increment moves the untouched slider from its starting value to 0.1.
    EXPECT_DOUBLE_EQ(slider->value(), 0.1);
    EXPECT_FALSE(ScreenReader::moveFocusToNext()) << "the last element";
    // The failed move at the end left the focus on the slider, so one step back reaches the
    // switch.
    EXPECT_TRUE(ScreenReader::moveFocusToPrevious());
    EXPECT_TRUE(ScreenReader::isFocused(*toggle));
}

}  // namespace
