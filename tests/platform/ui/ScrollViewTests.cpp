// Scroll views: dragging, gliding, the rubber band, animated offsets,
// scrolling rectangles into view, and the mouse wheel and touchpad (through
// the window, as the desktop window hands them over), all on the virtual
// clock.
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "WidgetTestSupport.h"

using namespace platform::ui;

namespace {

// Records what the scroll view tells its delegate. The steps of the offset go into scrolls and
// offsets rather than into calls, so that a test can compare calls with a short, exact list of
// events however many steps a glide takes.
struct ScrollLog : ScrollViewDelegate {
    std::vector<std::string> calls;
    int scrolls = 0;
    std::vector<double> offsets;  // every y the offset took
    void scrollViewDidScroll(ScrollView& view) override {
        ++scrolls;
        offsets.push_back(view.contentOffset().y);
    }
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "didEndDragging decelerate" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("didEndScrollingAnimation"); }
};

class ScrollViewTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The view shows 400 of 2000 points, so without insets the offset runs from 0 to 2000 -
        // 400 = 1600; numbers in the tests below build on that. The content is just as wide as the
        // view, which leaves nothing to scroll sideways.
        scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
        scroll->setContentSize({320, 2000});
        scroll->setDelegate(log);
        window->addSubview(scroll);
    }
    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<ScrollLog> log = std::make_shared<ScrollLog>();
};

TEST_F(ScrollViewTest, ASlowDragMovesTheContentWithTheFinger) {
    down({160, 300});
    move({160, 280}, 0.1);
    move({160, 200}, 0.1);
    move({160, 200}, 0.3);  // rest, so nothing glides
    // The whole way from 300 to 200 counts, the first move of 20 points included; a view that
    // swallowed that move would stand at 80.
    EXPECT_EQ(scroll->contentOffset().y, 100);
    EXPECT_TRUE(scroll->isDragging());
    up({160, 200});
    EXPECT_EQ(log->calls, (std::vector<std::string>{"willBeginDragging", "didEndDragging"}));
    EXPECT_FALSE(scroll->isDecelerating());
}

TEST_F(ScrollViewTest, AFlickGlidesOnAndSlowsToAStop) {
    // The finger lifts here without the rest of the slow drag above, so the view still has a speed
    // to carry on with.
    drag({{160, 300}, {160, 260}, {160, 200}, {160, 140}});
    const double released = scroll->contentOffset().y;
    EXPECT_TRUE(scroll->isDecelerating());
    advance(0.1);
    const double shortlyAfter = scroll->contentOffset().y;
    EXPECT_GT(shortlyAfter, released);
    advance(10);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_GT(scroll->contentOffset().y, shortlyAfter);
    EXPECT_LE(scroll->contentOffset().y, scroll->maximumContentOffset().y);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"willBeginDragging", "didEndDragging decelerate",
                                                   "willBeginDecelerating", "didEndDecelerating"}));
}

TEST_F(ScrollViewTest, ATouchOnGlidingContentStopsIt) {
    drag({{160, 300}, {160, 260}, {160, 200}, {160, 140}});
    advance(0.05);
    ASSERT_TRUE(scroll->isDecelerating());
    // Touching alone has to stop the glide: the offset is read after the finger lands and before
    // any move, and another second on the clock must not change it.
    down({160, 200});
    const double stopped = scroll->contentOffset().y;
    EXPECT_FALSE(scroll->isDecelerating());
    advance(1);
    EXPECT_EQ(scroll->contentOffset().y, stopped);
    up({160, 200});
}

TEST_F(ScrollViewTest, ContentPulledPastTheTopFollowsHalfwayAndSpringsBack) {
    down({160, 100});
    move({160, 120}, 0.1);
    move({160, 200}, 0.1);
    move({160, 200}, 0.3);
    // The finger went 100 points down from offset 0, which would give -100 if the content kept up.
    // The offset is read before the lift, which starts the way back.
    EXPECT_EQ(scroll->contentOffset().y, -50) << "the rubber band halves the pull";
    up({160, 200});
    // The spring back counts as decelerating too, although the finger rested and left no speed to
    // glide with.
    EXPECT_TRUE(scroll->isDecelerating());
    advance(ScrollView::kScrollAnimationDuration + 0.05);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_FALSE(scroll->isDecelerating());
}

TEST_F(ScrollViewTest, WithoutBouncingADragStopsAtTheEdge) {
    scroll->setBounces(false);
    drag({{160, 100}, {160, 150}, {160, 250}});
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(ScrollViewTest, AnAnimatedOffsetMovesStepByStepAndReportsItsEnd) {
    scroll->setContentOffset({0, 300}, true);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    advance(ScrollView::kScrollAnimationDuration / 2);
    EXPECT_GT(scroll->contentOffset().y, 0);
    EXPECT_LT(scroll->contentOffset().y, 300);
    // Half the duration is already over, so this runs half a duration past the end: the offset
    // must land exactly on 300 and stay there.
    advance(ScrollView::kScrollAnimationDuration);
    EXPECT_EQ(scroll->contentOffset().y, 300);
    EXPECT_GT(log->scrolls, 3) << "every step is reported";
    // A move asked for by code ends with an event of its own; the dragging and decelerating events
    // must stay out, as no finger took part.
    EXPECT_EQ(log->calls, std::vector<std::string>{"didEndScrollingAnimation"});
}

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesTheLeast) {
    // For the rect from 500 to 600 the offset is 600 - 400 = 200. For the one at 2500 the same sum
    // gives 2101, which is cut to 1600. A rect above the view gives its own top as the offset,
    // such as 100 when coming from 800.
    struct Case {
        double startY;
        Rect rect;
        double expectedY;
    } cases[] = {
        {0, Rect(0, 100, 1, 1), 0},          // already visible
        {0, Rect(0, 500, 1, 100), 200},      // below: its bottom edge comes to the view's bottom
        {800, Rect(0, 100, 1, 50), 100},     // above: its top edge comes to the top
        {0, Rect(0, 1999, 1, 1), 1600},      // the last point: the end of the content
        {0, Rect(0, 2500, 1, 1), 1600},      // beyond the content: no further than the end
        {300, Rect(0, 0, 1, 1), 0},          // the first point: the top
    };
    for (const auto& c : cases) {
        scroll->setContentOffset({0, c.startY});
        scroll->scrollRectToVisible(c.rect, false);
        EXPECT_EQ(scroll->contentOffset().y, c.expectedY) << toString(c.rect) << " from " << c.startY;
    }
}

TEST_F(ScrollViewTest, InsetsWidenTheRangeOfTheOffset) {
    // The first inset lowers the smallest offset from 0 to -64, the third raises the largest from
    // 1600 to 1620. Scrolling to the top must therefore end at -64, not at 0.
    scroll->setContentInset({64, 0, 20, 0});
    EXPECT_EQ(scroll->minimumContentOffset(), (Point{0, -64}));
    EXPECT_EQ(scroll->maximumContentOffset(), (Point{0, 2000 + 20 - 400}));
    scroll->setContentOffset({0, 500});
    scroll->scrollToTop(false);
    EXPECT_EQ(scroll->contentOffset().y, -64);
    scroll->scrollToBottom(false);
    EXPECT_EQ(scroll->contentOffset().y, 1620);
}

TEST_F(ScrollViewTest, IndicatorsShowWhileScrollingAndFadeAfterwards) {
    scroll->flashScrollIndicators();
    EXPECT_TRUE(scroll->areScrollIndicatorsVisible());
    EXPECT_EQ(scroll->verticalScrollIndicator()->alpha(), 1);
    EXPECT_EQ(scroll->horizontalScrollIndicator()->alpha(), 0) << "the content is not wider than the view";
    // The extra half second covers the fade itself, which follows the delay.
    advance(ScrollView::kIndicatorHideDelay + 0.5);
    EXPECT_FALSE(scroll->areScrollIndicatorsVisible());
    EXPECT_EQ(scroll->verticalScrollIndicator()->alpha(), 0);
}

TEST_F(ScrollViewTest, ShortContentDoesNotScrollUnlessItAlwaysBounces) {
    scroll->setContentSize({320, 100});
    drag({{160, 300}, {160, 280}, {160, 200}});
    EXPECT_EQ(scroll->contentOffset().y, 0);
    // Not even willBeginDragging is logged: with 100 points of content in a view of 400, the touch
    // does not become a drag at all.
    EXPECT_TRUE(log->calls.empty());
    scroll->setAlwaysBounceVertical(true);
    // The moves are spelled out so that the offset can be read with the finger still down, while
    // the content is stretched.
    down({160, 300});
    move({160, 280});
    move({160, 200});
    EXPECT_EQ(scroll->contentOffset().y, 50) << "pulled up by 100 points, the rubber band gives half";
    up({160, 200});
}

// --- The mouse wheel and the touchpad ---

// A wheel at a point of the window, as the desktop window hands it over.
bool wheel(Point at, double notchesY, bool continuous = false) {
    // A positive count raises the offset and so shows content further down. The result tells
    // whether a scroll view took the wheel.
    return Window::sendScrollWheel(at, Point{0, notchesY}, continuous);
}

TEST_F(ScrollViewTest, WheelNotchesGlideTheContentWithTheKitsDecelerationAndBounceAtTheEdges) {
    struct Case {
        const char* name;
        double startY;
        std::vector<double> notches;  // sent one right after the other
        // Here -1 means that no exact place is given: the test then asks that the quick notches
        // carry the content more than three steps in all.
        double endY;                  // where the content comes to rest
        bool passesAnEdge;            // it went past an edge before it came back
    } cases[] = {
        {"one notch down", 500, {1}, 500 + ScrollView::kWheelStepDistance, false},
        {"one notch up", 500, {-1}, 500 - ScrollView::kWheelStepDistance, false},
        {"three quick notches add up", 500, {1, 1, 1}, -1, false},
        {"a turn the other way starts afresh", 500, {1, 1, -1}, 500 - ScrollView::kWheelStepDistance, false},
        {"up at the top: bounces back", 0, {-1}, 0, true},
        {"down at the end: bounces back", 1600, {3}, 1600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentOffset({0, c.startY});
        // Cleared after the jump to startY, so that what is checked below comes from the glide
        // alone.
        log->offsets.clear();
        log->calls.clear();
        // No time passes between the notches, so a later one meets the glide of the earlier ones
        // before it has moved anything. That is why the turn the other way ends one full step
        // above 500.
        for (double n : c.notches) ASSERT_TRUE(wheel({160, 200}, n));
        EXPECT_EQ(scroll->contentOffset().y, c.startY) << "the content glides from where it was, it does not jump";
        EXPECT_TRUE(scroll->isDecelerating());
        advance(1.0 / 30);
        EXPECT_NE(scroll->contentOffset().y, c.startY);
        advance(5);
        EXPECT_FALSE(scroll->isDecelerating());
        ASSERT_GT(log->offsets.size(), 5u) << "a glide of many small steps";
        if (c.endY >= 0) {
            EXPECT_NEAR(scroll->contentOffset().y, c.endY, 1.0);
        } else {
            EXPECT_GT(scroll->contentOffset().y, c.startY + 3 * ScrollView::kWheelStepDistance);
        }
        // The resting place cannot show a bounce, as the content is back at 0 or 1600 by then. The
        // extremes of the recorded steps do: one of them lies outside that range.
        const auto [lowest, highest] = std::minmax_element(log->offsets.begin(), log->offsets.end());
        EXPECT_EQ(*lowest < scroll->minimumContentOffset().y || *highest > scroll->maximumContentOffset().y,
                  c.passesAnEdge);
        // It slows down: the last steps are shorter than the first.
        if (!c.passesAnEdge && c.notches.size() == 1) {
            // The check for more than five steps above keeps these indexes in range.
            const double first = std::fabs(log->offsets[1] - log->offsets[0]);
            const double last = std::fabs(log->offsets.back() - log->offsets[log->offsets.size() - 2]);
            EXPECT_LT(last, first / 4);
        }
        // Three notches, or a glide with its bounce, still make one pair of events, and a wheel
        // reports no dragging.
        EXPECT_EQ(log->calls, (std::vector<std::string>{"willBeginDecelerating", "didEndDecelerating"}));
    }
}

TEST_F(ScrollViewTest, ATouchpadMovesTheContentWithTheFingersThenLetsItGlide) {
    scroll->setContentOffset({0, 500});
    // A quarter notch every frame: 10 points at 600 points a second.
    for (int i = 1; i <= 12; ++i) {
        // The offset is compared before the clock moves, so a touchpad stroke has to act at once,
        // where a single notch only starts a glide.
        ASSERT_TRUE(wheel({160, 200}, 0.25, true));
        EXPECT_EQ(scroll->contentOffset().y, 500 + 10 * i) << "the content keeps up with the fingers";
        advance(1.0 / 60);
    }
    EXPECT_FALSE(scroll->isDecelerating());
    // The wheel call carries no sign that the fingers have lifted; a pause of kWheelStrokeGap
    // without a new event is what ends the stroke.
    advance(ScrollView::kWheelStrokeGap + 0.02);
    EXPECT_TRUE(scroll->isDecelerating()) << "once the fingers lift, it glides on";
    advance(5);
    EXPECT_FALSE(scroll->isDecelerating());
    // The twelve events left the content at 500 + 12 * 10 = 620; the glide has to add more than 50
    // points to that.
    EXPECT_GT(scroll->contentOffset().y, 620 + 50);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"willBeginDecelerating", "didEndDecelerating"}));

    // Pulled past the top, it follows halfway, no further than the limit,
    // and springs back once the stroke ends.
    scroll->setContentOffset({0, 20});
    log->calls.clear();
    // Forty events of 10 points pull by 400. The first 20 reach the top, the other 380 would
    // stretch to -190 when halved, but the offset stops at the limit.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(wheel({160, 200}, -0.25, true));
        advance(1.0 / 60);
    }
    EXPECT_EQ(scroll->contentOffset().y, -ScrollView::kWheelStretchLimit);
    // The pull beyond the limit is not saved up: 10 points back move the content by 5 right away,
    // still halved because it is past the edge.
    ASSERT_TRUE(wheel({160, 200}, 0.25, true));
    EXPECT_EQ(scroll->contentOffset().y, -ScrollView::kWheelStretchLimit + 5) << "the way back starts at once";
    advance(ScrollView::kWheelStrokeGap + ScrollView::kScrollAnimationDuration + 0.1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_FALSE(scroll->isDecelerating());
}

TEST_F(ScrollViewTest, TheWheelGoesToTheInnermostScrollViewUnderThePointerThatCanMoveThatWay) {
    // A sideways strip inside the list, a label inside the strip, and a panel
    // beside the list over the window.
    auto strip = std::make_shared<ScrollView>(Rect(0, 100, 320, 80));
    // The strip's content is exactly as high as the strip, so it can move sideways only, just as
    // the list can move only up and down. That makes the direction decide between them.
    strip->setContentSize({1000, 80});
    scroll->addSubview(strip);
    auto label = std::make_shared<View>(Rect(10, 10, 100, 40));
    strip->addSubview(label);
    auto panel = std::make_shared<View>(Rect(0, 400, 320, 80));
    window->addSubview(panel);

    struct Case {
        const char* name;
        Point at, notches;
        bool taken;
        double listY, stripX;
    } cases[] = {
        {"over the list", {160, 300}, {0, 0.5}, true, 20, 0},
        {"over the strip's label, vertically: the list", {50, 130}, {0, 0.5}, true, 20, 0},
        {"over the strip's label, sideways: the strip", {50, 130}, {0.5, 0}, true, 0, 20},
        {"sideways over the list alone: nothing", {160, 300}, {0.5, 0}, false, 0, 0},
        {"over the panel: nothing", {160, 440}, {0, 0.5}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both offsets go back to 0 before each case; a list left at 20 would also shift the strip
        // under the pointer.
        scroll->setContentOffset({0, 0});
        strip->setContentOffset({0, 0});
        // Half a continuous notch is 20 points, applied at once, so the offsets can be checked
        // before any time passes.
        EXPECT_EQ(Window::sendScrollWheel(c.at, c.notches, true), c.taken);
        EXPECT_EQ(scroll->contentOffset().y, c.listY);
        EXPECT_EQ(strip->contentOffset().x, c.stripX);
        // Gives the stroke time to end and its glide to run out before the next case begins.
        advance(1);
    }

    // Nothing takes it that is off, dragged by a finger, or has nothing to scroll.
    scroll->setScrollEnabled(false);
    EXPECT_FALSE(wheel({160, 300}, 1));
    scroll->setScrollEnabled(true);
    down({160, 300});
    move({160, 250}, 0.1);
    ASSERT_TRUE(scroll->isDragging());
    const double dragged = scroll->contentOffset().y;
    // While a finger holds the content the wheel is refused outright, so the two do not pull at
    // the same offset.
    EXPECT_FALSE(wheel({160, 300}, 1));
    EXPECT_EQ(scroll->contentOffset().y, dragged);
    up({160, 250});
    // Lets the glide after the lift die out, or it could still move the offset in the last check.
    advance(2);
    scroll->setContentSize({320, 100});
    scroll->setContentOffset({0, 0});
    EXPECT_FALSE(wheel({160, 300}, 1));
    advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

}  // namespace
