// The score graph: the time per point, drawing point by point with its own
// steps even while another graph draws, and finishing at once after a tap.
#include <gtest/gtest.h>

#include "model/VNHGamePlayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "screens/VNHGameProgressStatisticsView.h"
#include "table/TableTestSupport.h"

using namespace tabletest;
using platform::ui::Rect;

namespace {

// Fixture that plays a seeded game, puts its graph into a window and moves the clock by hand.
// Tests call start, then runFor, then read the view and the counts in Run. Graphs started in one
// test share the window, which is how two can draw at the same time.
class ScoreGraph : public TableTest {
protected:
    // The completion callback writes into this object, so it has to outlive any drawing that is
    // still under way when the clock advances.
    struct Run {
        std::shared_ptr<VNHGameProgressStatisticsView> view;
        std::shared_ptr<VNHGameState> game;
        // A count rather than a flag, so that a second call of the completion would show up.
        int completions = 0;
        bool finished = false;
    };
    std::unique_ptr<Run> start(uint32_t seed, int moves) {
        auto run = std::make_unique<Run>();
        run->game = playedGame(seed, moves);
        run->view = VNHGameProgressStatisticsView::gameProgressStatisticsView(Rect(0, 0, 234, 120));
        run->view->setGameState(*run->game);
        if (!window) {
            window = platform::ui::Window::create();
            window->makeKeyAndVisible();
        }
        window->addSubview(run->view);  // animations run in a window
        // The callback keeps a plain pointer. Returning the unique_ptr moves ownership but not the
        // Run itself, so the address stays good.
        Run* raw = run.get();
        run->view->animateWithOpponentScoreLabel(nullptr, nullptr, [raw](bool finished) {
            ++raw->completions;
            raw->finished = finished;
        });
        return run;
    }
    // One point per move plus the starting one: 8 moves give 9 points.
    static size_t pointCount(const Run& run) { return run.view->gameStateGraphicMetaData()["pointsArray"].size(); }
    // The text the label should end on, worked out from the game itself. Zero counts as positive
    // and reads "+0"; a negative number brings its own minus sign.
    static std::string lead(const Run& run) {
        const auto me = run.game->myGamePlayer();
        const auto opponent = run.game->opponentGamePlayer();
        const long d = long(me->currentScore() - opponent->currentScore());
        return (d >= 0 ? "+" : "") + std::to_string(d);
    }
    void TearDown() override {
        // A test that never calls start has no window. Otherwise it is hidden and released before
        // the base fixture is torn down.
        if (window) window->setHidden(true);
        window.reset();
        TableTest::TearDown();
    }
    std::shared_ptr<platform::ui::Window> window;
    // Advances in ticks of 0.01 s. Rounding in the sum can add one more tick, so expectations need
    // some slack in time.
    void runFor(double seconds) {
        for (double t = 0; t < seconds; t += 0.01) advance(0.01);
    }
};

// Two seconds divided by the points, held between 0.05 and 0.2: 8 points would give 0.25 and get
// 0.2, 20 give 0.1, and 100 would give 0.02 and get 0.05.
TEST_F(ScoreGraph, TimePerPointIsTwoSecondsSharedWithinItsBounds) {
    const struct {
        size_t points;
        double seconds;
    } cases[] = {{1, 0.2}, {8, 0.2}, {10, 0.2}, {20, 0.1}, {40, 0.05}, {100, 0.05}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(VNHGameProgressStatisticsView::durationPerPoint(c.points), c.seconds) << c.points;
}

TEST_F(ScoreGraph, AGameWithoutMovesDrawsOnePointAndEndsOnPlusZero) {
    auto run = start(4, 0);
    ASSERT_EQ(pointCount(*run), 1u);
    runFor(0.5);
    EXPECT_EQ(run->completions, 1);
    EXPECT_TRUE(run->finished);
    EXPECT_EQ(run->view->scoreDiffLabel()->text(), "+0");
}

TEST_F(ScoreGraph, TwoGraphsDrawingAtOnceEachTakeTheirOwnSteps) {
    // 9 points at 0.2 s (1.8 s) and 41 points at 0.05 s (2.05 s), started together.
    auto shortGame = start(7, 8);
    auto longGame = start(3, 40);
    ASSERT_EQ(pointCount(*shortGame), 9u);
    ASSERT_EQ(pointCount(*longGame), 41u);
    runFor(1.0);
    // Both go on at their own pace; neither has finished.
    EXPECT_GE(shortGame->view->stepsTaken(), 4u);
    // After 1.0 s the short graph is due about 5 steps and the long one about 20. The lower bounds
    // of 4 and 12 allow for steps that end late, the upper ones show that neither is done.
    EXPECT_LT(shortGame->view->stepsTaken(), 9u);
    EXPECT_GE(longGame->view->stepsTaken(), 12u);
    EXPECT_LT(longGame->view->stepsTaken(), 41u);
    EXPECT_EQ(shortGame->completions + longGame->completions, 0);
    runFor(3.0);
    for (const auto* run : {shortGame.get(), longGame.get()}) {
        EXPECT_EQ(run->completions, 1);
        EXPECT_TRUE(run->finished);
        EXPECT_EQ(run->view->stepsTaken(), pointCount(*run));
        EXPECT_EQ(run->view->scoreDiffLabel()->text(), lead(*run));
        // The whole graph is revealed: its last point's x.
        const auto& points = run->view->gameStateGraphicMetaData()["pointsArray"];
        // The curve is uncovered by widening its image view, so the final width must equal the
        // last point's x.
        EXPECT_DOUBLE_EQ(run->view->statisticsGraphicImageView()->frame().size.width,
                         points.at(points.size() - 1)["dataPoint"]["x"].doubleValue());
    }
}

TEST_F(ScoreGraph, ASkipMakesTheRestAppearAtOnceAndStillReportsFinished) {
    auto run = start(3, 40);
    runFor(0.3);
    const size_t before = run->view->stepsTaken();
    // Makes sure there is something to skip: 0.3 s at 0.05 s a step is about 6 of the 41 points.
    ASSERT_LT(before, 10u);
    run->view->skipAnimation();
    // At the normal pace 0.1 s would cover about two steps, while more than 30 are still open.
    runFor(0.1);  // the running step ends at its pace; the rest take no time
    EXPECT_EQ(run->view->stepsTaken(), pointCount(*run));
    EXPECT_EQ(run->completions, 1);
    EXPECT_TRUE(run->finished);
    // The request to skip is cleared again by the time the drawing has ended.
    EXPECT_FALSE(run->view->shouldSkipAnimation());
}

TEST_F(ScoreGraph, EmoticonMarkersStandOnTheSenderSideOfTheZeroLine) {
    auto run = start(5, 40);
    runFor(3);
    const auto& points = run->view->gameStateGraphicMetaData()["pointsArray"];
    const double zero = run->view->statisticsGraphicImageView()->frame().midY();
    size_t marker = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& p = points.at(i);
        // Only the low byte tells whether a point has an emoticon; higher bits may be set without
        // one.
        if ((p["emoticonType"].integerValue() & 0xFF) == 0) continue;
        // Markers are matched to points by order, so this stops the test before an index past the
        // end. y grows downwards, hence the local player's markers have the smaller y.
        ASSERT_LT(marker, run->view->markers().size());
        const auto& view = run->view->markers()[marker++];
        const double y = view->center().y;
        if (p["isMe"].boolValue())
            EXPECT_LE(y, zero) << "point " << i;
        else
            EXPECT_GE(y, zero) << "point " << i;
    }
    // Without any emoticon the loop would check nothing and still pass.
    EXPECT_GT(marker, 0u);
    EXPECT_EQ(marker, run->view->markers().size());
}

// However long the game, the label riding on the last point shows its whole
// number and every emoticon shows whole, at the ends and at the curve's
// highest and lowest points (the sheet clips the graph at its bounds), and
// apart: no emoticon covers another or the label's number.
TEST_F(ScoreGraph, TheLastPointsLabelAndTheEmoticonsStayWholeAndApart) {
    size_t markers = 0;
    for (uint32_t seed : {1u, 5u, 8u, 13u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto run = start(seed, 200);
        runFor(6);
        // At 0.05 s a point, 6 s reach about 120 points. A graph still drawing would make the
        // checks below meaningless, so the test stops here.
        ASSERT_EQ(run->view->stepsTaken(), pointCount(*run));
        const Rect bounds = run->view->bounds();
        const auto& label = *run->view->scoreDiffLabel();
        EXPECT_EQ(label.text(), lead(*run));
        // Measures the number itself, from the label's left edge, because the label's frame need
        // not be as wide as its text.
        const Rect text(label.frame().minX(), label.frame().minY(), label.sizeThatFits({0, 0}).width, label.frame().height());
        EXPECT_TRUE(bounds.contains(text)) << label.text() << " at " << text.minX() << "," << text.minY();
        for (const auto& marker : run->view->markers()) {
            const Rect m = marker->frame();
            EXPECT_TRUE(m.minX() >= bounds.minX() && m.maxX() <= bounds.maxX())
                << "a marker from x " << m.minX() << " to " << m.maxX();
            // The 0.01 leaves room for rounding where a marker touches the top or bottom edge.
            EXPECT_TRUE(m.minY() >= bounds.minY() - 0.01 && m.maxY() <= bounds.maxY() + 0.01)
                << "a marker from y " << m.minY() << " to " << m.maxY();
            EXPECT_FALSE(m.intersects(text)) << "a marker at " << m.minX() << "," << m.minY() << " over the label";
            for (const auto& other : run->view->markers()) {
                if (other == marker) continue;
                EXPECT_FALSE(m.intersects(other->frame())) << "two markers at x " << m.minX();
            }
        }
        markers += run->view->markers().size();
        // The window outlives the loop, so each graph is taken out before the next seed's is
        // added.
        run->view->removeFromSuperview();
    }
    // Summed over the four seeds, since one game alone may have few emoticons and the checks on
    // pairs need several.
    EXPECT_GE(markers, 8u) << "too few emoticons to tell";
}

}  // namespace
