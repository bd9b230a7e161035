// Scroll views: dragging, gliding, the rubber band, animated offsets and
// scrolling rectangles into view, all on the virtual clock.
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include "WidgetTestSupport.h"

using namespace platform::ui;

namespace {

struct ScrollLog : ScrollViewDelegate {
    std::vector<std::string> calls;
    int scrolls = 0;
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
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
    EXPECT_EQ(scroll->contentOffset().y, 100);
    EXPECT_TRUE(scroll->isDragging());
    up({160, 200});
    EXPECT_EQ(log->calls, (std::vector<std::string>{"willBeginDragging", "didEndDragging"}));
    EXPECT_FALSE(scroll->isDecelerating());
}

TEST_F(ScrollViewTest, AFlickGlidesOnAndSlowsToAStop) {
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
    EXPECT_EQ(scroll->contentOffset().y, -50) << "the rubber band halves the pull";
    up({160, 200});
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
    advance(ScrollView::kScrollAnimationDuration);
    EXPECT_EQ(scroll->contentOffset().y, 300);
    EXPECT_GT(log->scrolls, 3) << "every step is reported";
    EXPECT_EQ(log->calls, std::vector<std::string>{"didEndScrollingAnimation"});
}

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesTheLeast) {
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
    advance(ScrollView::kIndicatorHideDelay + 0.5);
    EXPECT_FALSE(scroll->areScrollIndicatorsVisible());
    EXPECT_EQ(scroll->verticalScrollIndicator()->alpha(), 0);
}

TEST_F(ScrollViewTest, ShortContentDoesNotScrollUnlessItAlwaysBounces) {
    scroll->setContentSize({320, 100});
    drag({{160, 300}, {160, 280}, {160, 200}});
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_TRUE(log->calls.empty());
    scroll->setAlwaysBounceVertical(true);
    down({160, 300});
    move({160, 280});
    move({160, 200});
    EXPECT_EQ(scroll->contentOffset().y, 50) << "pulled up by 100 points, the rubber band gives half";
    up({160, 200});
}

}  // namespace
