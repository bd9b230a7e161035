// Media timing, basic and key-frame values, and the way a layer presents its
// animations on the virtual clock.
#include "platform/ui/Animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Layer.h"
#include "UiTestSupport.h"

namespace platform::ui {
namespace {

// std::get throws if the value holds another type, so an animation that returns the wrong kind of
// value fails the test.
double num(const AnimationValue& v) { return std::get<double>(v); }

TEST(TimingFunction, CurvesKeepTheirEndsAndShape) {
    for (auto f : {TimingFunction::linear(), TimingFunction::easeIn(), TimingFunction::easeOut(),
                   TimingFunction::easeInEaseOut(), TimingFunction::defaultTiming()}) {
        EXPECT_DOUBLE_EQ(f.evaluate(0), 0);
        EXPECT_DOUBLE_EQ(f.evaluate(1), 1);
        double previous = 0;
        for (int i = 1; i <= 20; ++i) {
            double v = f.evaluate(i / 20.0);
            // The small tolerance lets rounding errors pass where the curve is almost flat.
            EXPECT_GE(v, previous - 1e-12);  // never runs backwards
            previous = v;
        }
    }
    EXPECT_NEAR(TimingFunction::easeInEaseOut().evaluate(0.5), 0.5, 1e-9);
    // The curve is symmetric about its middle, so its values at 0.25 and 0.75 must add up to 1.
    EXPECT_NEAR(TimingFunction::easeInEaseOut().evaluate(0.25) + TimingFunction::easeInEaseOut().evaluate(0.75), 1,
                1e-9);
    // Half-way in time, easing in lags behind the linear 0.5 and easing out is ahead of it.
    EXPECT_LT(TimingFunction::easeIn().evaluate(0.5), 0.4);
    EXPECT_GT(TimingFunction::easeOut().evaluate(0.5), 0.6);
    EXPECT_DOUBLE_EQ(TimingFunction::linear().evaluate(0.3), 0.3);
}

// progressAt(t): t is the time since the begin time.
TEST(AnimationTiming, RepeatAutoreverseAndFill) {
    struct Case {
        const char* name;
        double repeatCount;
        bool autoreverses;
        FillMode fill;
        double t;
        // An empty optional means that the animation has no effect at that time, which is not the
        // same as progress 0.
        std::optional<double> progress;
    };
    // With a duration of 1, a reversing cycle lasts 2. At t = 3.75 the second cycle is 1.75 old,
    // so it is 0.75 into the way back and the progress is 0.25. The end itself no longer belongs
    // to the animation: at t = 1.0 a removed one gives nothing. A repeat count of 0 plays once.
    const Case cases[] = {
        {"start", 0, false, FillMode::Removed, 0, 0.0},
        {"middle", 0, false, FillMode::Removed, 0.5, 0.5},
        {"ended, removed", 0, false, FillMode::Removed, 1.0, std::nullopt},
        {"ended, forwards", 0, false, FillMode::Forwards, 3.0, 1.0},
        {"before, removed", 0, false, FillMode::Removed, -0.5, std::nullopt},
        {"before, backwards", 0, false, FillMode::Backwards, -0.5, 0.0},
        {"second repeat", 2, false, FillMode::Removed, 1.25, 0.25},
        {"after two repeats", 2, false, FillMode::Removed, 2.0, std::nullopt},
        {"reverse half", 0, true, FillMode::Removed, 1.25, 0.75},
        {"reverse end is start", 0, true, FillMode::Forwards, 2.0, 0.0},
        {"second reversing cycle", 2, true, FillMode::Removed, 2.5, 0.5},
        {"second reversing cycle back", 2, true, FillMode::Removed, 3.75, 0.25},
        {"half repeat stops mid-way", 1.5, false, FillMode::Forwards, 10, 0.5},
        {"forever", kRepeatForever, false, FillMode::Removed, 1000.25, 0.25},
        {"forever reversing", kRepeatForever, true, FillMode::Removed, 1001.25, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasicAnimation a("opacity");
        a.setDuration(1);
        a.setRepeatCount(c.repeatCount);
        a.setAutoreverses(c.autoreverses);
        a.setFillMode(c.fill);
        auto p = a.progressAt(c.t);
        // Both sides must agree on having a value before either is read, so the dereferences below
        // cannot hit an empty optional.
        ASSERT_EQ(p.has_value(), c.progress.has_value());
        if (p) {
            EXPECT_NEAR(*p, *c.progress, 1e-9);
        }
    }
}

TEST(AnimationTiming, ActiveDurationAndEnd) {
    BasicAnimation a("opacity");
    EXPECT_DOUBLE_EQ(a.effectiveDuration(), 0.25);  // the default
    a.setDuration(0.4);
    a.setAutoreverses(true);
    a.setRepeatCount(3);
    // Each cycle runs there and back, 2 * 0.4 = 0.8 s, and three of them make 2.4 s.
    EXPECT_NEAR(a.activeDuration(), 2.4, 1e-12);
    EXPECT_FALSE(a.hasEndedAt(2.3));
    // The end time already counts as ended, which matches the progress table above.
    EXPECT_TRUE(a.hasEndedAt(2.4));
    a.setRepeatCount(kRepeatForever);
    EXPECT_TRUE(std::isinf(a.activeDuration()));
    EXPECT_FALSE(a.hasEndedAt(1e9));
    // The count and the reversing are switched off first, so that the repeat duration alone sets
    // the length.
    a.setRepeatCount(0);
    a.setAutoreverses(false);
    a.setRepeatDuration(1.0);
    EXPECT_NEAR(a.activeDuration(), 1.0, 1e-12);
    EXPECT_NEAR(*a.progressAt(0.9), 0.25, 1e-9);  // third cycle of 0.4 s, 0.1 s in
}

TEST(BasicAnimation, MissingEndsComeFromTheModel) {
    struct Case {
        const char* name;
        // An entry of {} leaves that end unset, and the animation has to derive it from the other
        // values or from the model value.
        AnimationValue from, to, by;
        double start, end;  // at progress 0 and 1, model value 10
    };
    // "By to" starts at 3 - 5 = -2. With a single value given, the model value 10 supplies the
    // rest: "from only" ends at 10, "to only" starts there, and "by only" runs from 10 to 10 + 5 =
    // 15.
    const Case cases[] = {
        {"from to", 1.0, 3.0, {}, 1, 3}, {"from by", 1.0, {}, 5.0, 1, 6}, {"by to", {}, 3.0, 5.0, -2, 3},
        {"from only", 1.0, {}, {}, 1, 10}, {"to only", {}, 3.0, {}, 10, 3}, {"by only", {}, {}, 5.0, 10, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasicAnimation a("opacity");
        a.setFromValue(c.from);
        a.setToValue(c.to);
        a.setByValue(c.by);
        EXPECT_DOUBLE_EQ(num(a.valueAt(0, 10.0)), c.start);
        EXPECT_DOUBLE_EQ(num(a.valueAt(1, 10.0)), c.end);
        EXPECT_DOUBLE_EQ(num(a.valueAt(0.5, 10.0)), (c.start + c.end) / 2);
    }
}

TEST(KeyframeAnimation, KeyTimesSegmentsAndTimingFunctions) {
    KeyframeAnimation a("opacity");
    a.setValues({0.0, 10.0, 30.0});
    a.setKeyTimes({0, 0.25, 1});
    // 0.125 is the middle of the first segment, which runs from 0 to 0.25, so the value is
    // half-way from 0 to 10.
    EXPECT_DOUBLE_EQ(num(a.valueAt(0.125, 0.0)), 5);
    EXPECT_DOUBLE_EQ(num(a.valueAt(0.25, 0.0)), 10);
    // The second segment is 0.75 long. 0.625 is 0.375 into it, again the middle, so the value is
    // half-way between 10 and 30.
    EXPECT_DOUBLE_EQ(num(a.valueAt(0.625, 0.0)), 20);
    EXPECT_DOUBLE_EQ(num(a.valueAt(1, 0.0)), 30);

    // One timing function per segment: the first eases in, the second stays linear.
    a.setTimingFunctions({TimingFunction::easeIn()});
    EXPECT_LT(num(a.valueAt(0.125, 0.0)), 5);
    EXPECT_DOUBLE_EQ(num(a.valueAt(0.625, 0.0)), 20);

    // Key times that do not match the values are ignored: the values spread evenly.
    KeyframeAnimation shake("opacity");
    shake.setValues({0.1, -0.1, 0.0});
    shake.setKeyTimes({0, 1});
    EXPECT_DOUBLE_EQ(num(shake.valueAt(0.5, 0.0)), -0.1);
    // Spread evenly, the three values sit at 0, 0.5 and 1. A quarter of the way is the middle
    // between 0.1 and -0.1, which is 0.
    EXPECT_DOUBLE_EQ(num(shake.valueAt(0.25, 0.0)), 0.0);

    KeyframeAnimation steps("opacity");
    steps.setValues({1.0, 2.0, 3.0});
    // Discrete mode jumps at the key times instead of blending. The second value holds from 0.5
    // on, and the third appears only at 1.
    steps.setCalculationMode(CalculationMode::Discrete);
    EXPECT_DOUBLE_EQ(num(steps.valueAt(0.49, 0.0)), 1);
    EXPECT_DOUBLE_EQ(num(steps.valueAt(0.5, 0.0)), 2);
    EXPECT_DOUBLE_EQ(num(steps.valueAt(1, 0.0)), 3);
}

// Layers here are animated on the virtual clock, which moves when a test calls advance(), so
// values can be checked at exact times.
class LayerAnimationTest : public uitest::UiTest {};

TEST_F(LayerAnimationTest, PresentationFollowsTheClockWhileTheModelStays) {
    auto layer = Layer::layer();
    layer->setPosition({0, 0});
    auto a = BasicAnimation::animationWithKeyPath("position");
    a->setFromValue(Point{0, 0});
    a->setToValue(Point{100, 50});
    a->setDuration(1);
    layer->addAnimation(a, "move");
    struct Step {
        double advanceBy;
        Point expected;
    };
    // The first number is a step, not a time, so the checks fall at 0, 0.25, 0.75 and 1 s. At 1 s
    // the animation is gone, and the layer shows its model position (0, 0) rather than the end
    // value (100, 50).
    const Step steps[] = {{0, {0, 0}}, {0.25, {25, 12.5}}, {0.5, {75, 37.5}}, {0.25, {0, 0}}};
    for (const Step& s : steps) {
        advance(s.advanceBy);
        EXPECT_TRUE(nearlyEqual(layer->presentationState().position, s.expected, 1e-9))
            << "at " << now() << ": " << toString(layer->presentationState().position);
        EXPECT_EQ(layer->position(), (Point{0, 0}));
    }
    EXPECT_FALSE(layer->hasAnimations());
    EXPECT_FALSE(AnimationEngine::shared().hasActiveAnimations());
}

TEST_F(LayerAnimationTest, StopReportsSayWhetherTheAnimationFinished) {
    // (how it ends, expected finished flag)
    struct Case {
        const char* name;
        // Ends the animation in the way the row names. It is called half-way through, at 0.5 s of
        // 1 s.
        std::function<void(Layer&)> end;
        bool finished;
        // Marks the row in which time runs out. Its report may arrive while the clock advances, so
        // the check for an early call is skipped there.
        bool byTheClock;
    };
    const Case cases[] = {
        {"ran to its end", [this](Layer&) { advance(1.0); }, true, true},
        {"removed by key", [](Layer& l) { l.removeAnimationForKey("fade"); }, false, false},
        {"all removed", [](Layer& l) { l.removeAllAnimations(); }, false, false},
        {"replaced under the same key",
         [](Layer& l) { l.addAnimation(BasicAnimation::animationWithKeyPath("opacity"), "fade"); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = Layer::layer();
        std::vector<bool> stops;
        auto a = BasicAnimation::animationWithKeyPath("opacity");
        a->setDuration(1);
        a->didStop = [&](Animation&, bool finished) { stops.push_back(finished); };
        layer->addAnimation(a, "fade");
        advance(0.5);
        c.end(*layer);
        if (!c.byTheClock) {
            // Stop reports must not run inside the call that removes the animation. They are
            // delivered later, here by settle().
            EXPECT_TRUE(stops.empty()) << "reported inside the call";
        }
        settle();
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0], c.finished);
        // In the last row the replacement is still running, so it is cleared before the next row
        // or test begins.
        layer->removeAllAnimations();
        settle();
    }
}

TEST_F(LayerAnimationTest, ForeverPulsationUntilRemovedByKey) {
    // The pulsation of a drawable card: 107 % and 98 % of a base transform, 0.4 s
    // each way, for ever.
    auto layer = Layer::layer();
    Transform3D base = Transform3D::makeRotation(0.02, 0, 0, 1);
    layer->setTransform(base);
    auto pulse = KeyframeAnimation::animationWithKeyPath("transform");
    // The scales are applied to the base transform, so the rotation of the card survives the
    // pulsation.
    pulse->setValues({base.scaled(1.07, 1.07, 1.07), base.scaled(0.98, 0.98, 0.98)});
    pulse->setKeyTimes({0, 1});
    pulse->setTimingFunctions({TimingFunction::easeInEaseOut(), TimingFunction::easeInEaseOut()});
    pulse->setDuration(0.4);
    pulse->setAutoreverses(true);
    pulse->setRepeatCount(kRepeatForever);
    // The flag starts as true, so the false expected at the end can only come from the callback.
    bool stopped = false, finished = true;
    pulse->didStop = [&](Animation&, bool f) {
        stopped = true;
        finished = f;
    };
    layer->addAnimation(pulse, "pulsatingAnimation");

    auto scale = [&] { return layer->presentationState().transform.scaleX(); };
    EXPECT_NEAR(scale(), 1.07, 1e-9);
    advance(0.2);
    // 0.2 s is half of one way, and the easing passes through 0.5 there, so the scale is the mean
    // of 1.07 and 0.98, which is 1.025.
    EXPECT_NEAR(scale(), (1.07 + 0.98) / 2, 1e-9);
    advance(0.2);
    EXPECT_NEAR(scale(), 0.98, 1e-9);
    advance(0.4);
    // After 0.8 s in all, one way there and one back are complete and the cycle starts again at
    // 1.07.
    EXPECT_NEAR(scale(), 1.07, 1e-9);
    EXPECT_NEAR(layer->presentationState().transform.rotationZ(), 0.02, 1e-9);
    advance(1000);
    EXPECT_TRUE(layer->animationForKey("pulsatingAnimation"));
    EXPECT_TRUE(AnimationEngine::shared().hasActiveAnimations());
    EXPECT_FALSE(stopped);

    layer->removeAnimationForKey("pulsatingAnimation");
    // The layer shows its base transform as soon as the animation is removed, while the stop
    // report comes only with settle().
    EXPECT_EQ(layer->presentationState().transform, base);
    settle();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(finished);
}

TEST_F(LayerAnimationTest, GroupsPlaceTheirChildrenOnTheirOwnTimeline) {
    auto layer = Layer::layer();
    auto fade = BasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(0.0);
    fade->setToValue(1.0);
    fade->setDuration(1);
    auto move = BasicAnimation::animationWithKeyPath("position.x");
    move->setFromValue(0.0);
    move->setToValue(100.0);
    // Inside a group the begin time counts from the start of the group. On a layer it is a time on
    // the clock, as the test with the delayed start shows.
    move->setBeginTime(1);  // an offset inside the group
    move->setDuration(1);
    // The backwards half of this fill makes the move hold its from value of 0 during the first
    // second, before it begins.
    move->setFillMode(FillMode::Both);
    auto group = AnimationGroup::animation();
    group->setAnimations({fade, move});
    group->setDuration(1.5);  // cuts the move half-way
    int stops = 0;
    group->didStop = [&](Animation&, bool) { ++stops; };
    layer->addAnimation(group, "group");

    advance(0.5);
    EXPECT_NEAR(layer->presentationState().opacity, 0.5, 1e-9);
    EXPECT_NEAR(layer->presentationState().position.x, 0, 1e-9);  // backwards fill of the move
    advance(0.75);
    EXPECT_NEAR(layer->presentationState().opacity, 1, 1e-9);  // the model: the fade has ended
    // 1.25 s after the start of the group the move is 0.25 s old, so it has covered a quarter of
    // 100.
    EXPECT_NEAR(layer->presentationState().position.x, 25, 1e-9);
    // The clock reaches 1.5 s, where the group ends although the move is only half done. The group
    // reports one stop and leaves nothing on the layer.
    advance(0.25);
    settle();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(layer->hasAnimations());
}

TEST_F(LayerAnimationTest, DelayedStartHoldsTheFirstFrameWithBackwardsFill) {
    auto layer = Layer::layer();
    layer->setOpacity(1);
    auto a = BasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(0.0);
    a->setDuration(1);
    // The begin time is absolute here, so the delay is added to the current time.
    a->setBeginTime(now() + 0.5);
    a->setFillMode(FillMode::Backwards);
    int starts = 0;
    a->didStart = [&](Animation&) { ++starts; };
    layer->addAnimation(a, "");
    advance(0.25);
    // The delay is not over, but the fill already shows the from value 0 instead of the model's 1.
    // The start is not reported yet.
    EXPECT_DOUBLE_EQ(layer->presentationState().opacity, 0);
    EXPECT_EQ(starts, 0);
    advance(0.5);
    EXPECT_EQ(starts, 1);
    // 0.75 s have passed, of which 0.5 s were the delay. With no to value set, the fade runs from
    // 0 towards the model's 1 and has reached 0.25.
    EXPECT_NEAR(layer->presentationState().opacity, 0.25, 1e-9);
    advance(0.75);
    EXPECT_DOUBLE_EQ(layer->presentationState().opacity, 1);
    EXPECT_FALSE(layer->hasAnimations());
}

TEST_F(LayerAnimationTest, AdditiveAndCumulativeAnimationsBuildOnValues) {
    auto layer = Layer::layer();
    layer->setPosition({100, 100});
    auto nudge = BasicAnimation::animationWithKeyPath("position.x");
    nudge->setFromValue(0.0);
    nudge->setToValue(10.0);
    nudge->setAdditive(true);
    nudge->setDuration(1);
    layer->addAnimation(nudge, "nudge");
    advance(0.5);
    // An additive value is put on top of the model: 100 plus half of 10. Without the flag the
    // layer would show 5.
    EXPECT_NEAR(layer->presentationState().position.x, 105, 1e-9);
    layer->removeAllAnimations();

    auto spin = BasicAnimation::animationWithKeyPath("opacity");
    spin->setFromValue(0.0);
    spin->setToValue(1.0);
    spin->setCumulative(true);
    spin->setRepeatCount(3);
    spin->setDuration(1);
    layer->addAnimation(spin, "count");
    advance(2.5);
    // Each finished cycle adds its end value to the next one: two full cycles give 2, and the half
    // of the third adds 0.5. The sum is not limited to 1, although the key path is the opacity.
    EXPECT_NEAR(layer->presentationState().opacity, 2.5, 1e-9);
    settle();
}

TEST_F(LayerAnimationTest, RetainedAnimationKeepsItsEndStateButStopsCounting) {
    auto layer = Layer::layer();
    auto a = BasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(1.0);
    a->setToValue(0.0);
    a->setDuration(0.3);
    // Both settings are needed for the end state to last: one keeps the animation on the layer and
    // the other keeps its last value in effect.
    a->setRemovedOnCompletion(false);
    a->setFillMode(FillMode::Forwards);
    bool finished = false;
    a->didStop = [&](Animation&, bool f) { finished = f; };
    layer->addAnimation(a, "fadeOut");
    advance(1);
    // The animation reports its stop at its end, even though it stays on the layer. The model
    // opacity is still 1 while the layer shows 0.
    EXPECT_TRUE(finished);
    EXPECT_TRUE(layer->animationForKey("fadeOut"));
    EXPECT_DOUBLE_EQ(layer->presentationState().opacity, 0);
    EXPECT_DOUBLE_EQ(layer->opacity(), 1);
    // A finished animation that is merely kept must not count as active, or a wait for the engine
    // to become idle would never end.
    EXPECT_FALSE(AnimationEngine::shared().hasActiveAnimations());
}

}  // namespace
}  // namespace platform::ui

namespace {

using namespace platform::ui;

class AnimationEngineResetTest : public uitest::UiTest {};

TEST_F(AnimationEngineResetTest, ResetSurvivesAnimationsThatOwnOtherAnimatedLayers) {
    // Each outer layer's animation is the only owner of an inner layer that is
    // animated too, and comes before it in the engine's list: dropping the outer
    // records destroys an animated layer while the engine clears its list.
    std::vector<LayerRef> outers;
    for (int i = 0; i < 8; ++i) {
        auto outer = Layer::layer();
        auto inner = Layer::layer();
        auto outerFade = BasicAnimation::animationWithKeyPath("opacity");
        // The clock is not moved in this test, so the animations are still running when the engine
        // is reset.
        outerFade->setDuration(5);
        // The empty callback exists for its capture: it holds the inner layer after the loop's own
        // reference has gone.
        outerFade->didStop = [inner](Animation&, bool) {};
        outer->addAnimation(outerFade, "fade");
        auto innerFade = BasicAnimation::animationWithKeyPath("opacity");
        innerFade->setDuration(5);
        inner->addAnimation(innerFade, "fade");
        // The outer layers are kept alive here, so they can be examined after the reset.
        outers.push_back(outer);
    }
    EXPECT_TRUE(AnimationEngine::shared().hasActiveAnimations());
    AnimationEngine::shared().reset();
    EXPECT_FALSE(AnimationEngine::shared().hasActiveAnimations());
    // The reset must take the animations off the layers too, not just empty the engine's list.
    for (auto& outer : outers) EXPECT_FALSE(outer->hasAnimations());
}

}  // namespace
