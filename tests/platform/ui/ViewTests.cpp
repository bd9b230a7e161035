// The view tree, coordinates, hit testing, autoresizing and layout, and view
// block animations with their completions on the virtual clock.
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Animation.h"
#include "UiTestSupport.h"

namespace platform::ui {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The tag identifies a view in the order strings and the hit testing table; 0 is for views that no
// test looks up by tag.
ViewRef makeView(const Rect& frame, long tag = 0) {
    auto v = std::make_shared<View>(frame);
    v->setTag(tag);
    return v;
}

class ViewTest : public uitest::UiTest {};

// --- Tree ---

class HookRecorder : public View {
public:
    using View::View;
    // Superview and window hooks go into one list, so the order between the two kinds can be
    // checked as well.
    std::vector<std::string> calls;
    // A null superview means the view is being taken out of its parent, which is logged under a
    // name of its own.
    void willMoveToSuperview(View* s) override { calls.push_back(s ? "willMoveToSuperview" : "willMoveToNil"); }
    void didMoveToSuperview() override { calls.push_back("didMoveToSuperview"); }
    void willMoveToWindow(Window* w) override { calls.push_back(w ? "willMoveToWindow" : "willLeaveWindow"); }
    void didMoveToWindow() override { calls.push_back("didMoveToWindow"); }
    void didAddSubview(View*) override { calls.push_back("didAddSubview"); }
    void willRemoveSubview(View*) override { calls.push_back("willRemoveSubview"); }
    // Counts layout passes, so a test can tell a skipped layout from a repeated one.
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
};

TEST_F(ViewTest, SubviewOrderKeepsLayersInStep) {
    auto root = makeView(Rect(0, 0, 100, 100));
    auto a = makeView(Rect(), 1), b = makeView(Rect(), 2), c = makeView(Rect(), 3);
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubviewBelow(c, a.get());
    // Gives the tags in subview order, a slash, then the tags in sublayer order, such as
    // "312/312". The halves differ as soon as views and layers fall out of step. A layer that
    // belongs to no subview adds nothing to the string.
    auto order = [&] {
        std::string s;
        for (auto& v : root->subviews()) s += std::to_string(v->tag());
        s += "/";
        for (auto& l : root->layer()->sublayers())
            for (auto& v : root->subviews())
                if (v->layer() == l) s += std::to_string(v->tag());
        return s;
    };
    EXPECT_EQ(order(), "312/312");
    // Inserting a view that is already a subview moves it: c leaves the back and lands above b,
    // which turns 312 into 123.
    root->insertSubviewAbove(c, b.get());
    EXPECT_EQ(order(), "123/123");
    root->bringSubviewToFront(a.get());
    EXPECT_EQ(order(), "231/231");
    root->sendSubviewToBack(c.get());
    EXPECT_EQ(order(), "321/321");
    // Swaps the first and the last entry and leaves the middle one, so 321 becomes 123.
    root->exchangeSubviewAtIndex(0, 2);
    EXPECT_EQ(order(), "123/123");
    root->insertSubview(c, 0);
    EXPECT_EQ(order(), "312/312");
    root->addSubview(c);  // again: to the front
    EXPECT_EQ(order(), "123/123");
    // A sibling that is not a subview: above goes on top, below to the back.
    auto stranger = makeView(Rect());
    // The reference view is not in root, so there is no place to insert next to and a goes to the
    // front: 123 becomes 231.
    root->insertSubviewAbove(a, stranger.get());
    EXPECT_EQ(order(), "231/231");
    root->insertSubviewBelow(a, stranger.get());
    EXPECT_EQ(order(), "123/123");
    // A layer added straight to the view's layer stays below the subview above it.
    auto decoration = Layer::layer();
    // The layers are now a, decoration, b, c. Bringing a to the front leaves the decoration first,
    // and b and c keep their places above it.
    root->layer()->insertSublayer(decoration, 1);
    root->bringSubviewToFront(a.get());
    EXPECT_EQ(root->layer()->sublayers()[0], decoration);
    EXPECT_EQ(order(), "231/231");
    EXPECT_EQ(root->viewWithTag(3), c);
    EXPECT_EQ(root->viewWithTag(9), nullptr);
}

TEST_F(ViewTest, MovingBetweenSuperviewsAndWindowsCallsTheHooks) {
    auto window = makeWindow();
    auto parent = makeView(Rect(0, 0, 10, 10));
    auto view = std::make_shared<HookRecorder>(Rect(0, 0, 5, 5));
    // The parent is in no window yet, so the superview hooks are called and the window hooks are
    // not.
    parent->addSubview(view);
    EXPECT_EQ(view->calls, (std::vector<std::string>{"willMoveToSuperview", "didMoveToSuperview"}));
    view->calls.clear();
    // The view keeps its superview here and gains a window through its parent, so it gets the
    // window hooks alone.
    window->addSubview(parent);
    EXPECT_EQ(view->calls, (std::vector<std::string>{"willMoveToWindow", "didMoveToWindow"}));
    EXPECT_EQ(view->window(), window);
    view->calls.clear();
    // Leaving a superview that is in a window triggers both pairs: the two will calls come first,
    // then the two did calls.
    view->removeFromSuperview();
    EXPECT_EQ(view->calls, (std::vector<std::string>{"willMoveToNil", "willLeaveWindow", "didMoveToSuperview",
                                                     "didMoveToWindow"}));
    EXPECT_EQ(view->window(), nullptr);
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_EQ(view->layer()->superlayer(), nullptr);
    // A view cannot become its own ancestor.
    auto child = makeView(Rect());
    view->addSubview(child);
    // Adding view here would close a loop, since child is already inside it. The call is ignored
    // and view stays without a superview.
    child->addSubview(view);
    EXPECT_EQ(view->superview(), nullptr);
}

TEST_F(ViewTest, FrameBoundsCenterAndTransform) {
    auto v = makeView(Rect(10, 20, 100, 140));
    // The centre is the origin plus half the size: 10 + 50 and 20 + 70.
    EXPECT_EQ(v->center(), (Point{60, 90}));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 140));
    v->setTransform(AffineTransform::makeScale(0.5, 0.5));
    // The transform works around the centre (60, 90): the size halves to 50 x 70, so the origin
    // moves to 60 - 25 and 90 - 35. The bounds keep the untransformed size.
    EXPECT_TRUE(nearlyEqual(v->frame(), Rect(35, 55, 50, 70)));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 140));
    v->setCenter({0, 0});
    EXPECT_TRUE(nearlyEqual(v->frame(), Rect(-25, -35, 50, 70)));
    v->setAlpha(0.3);
    EXPECT_DOUBLE_EQ(v->layer()->opacity(), 0.3);
    // No colour is stored in the layer as the clear colour.
    v->setBackgroundColor(std::nullopt);
    EXPECT_TRUE(v->layer()->backgroundColor().isClear());
    v->setClipsToBounds(true);
    EXPECT_TRUE(v->layer()->masksToBounds());
}

TEST_F(ViewTest, ConvertingPointsAndRectsBetweenViews) {
    auto window = makeWindow();
    auto table = makeView(Rect(0, 100, 320, 300));
    auto card = makeView(Rect(50, 50, 100, 140));
    auto other = makeView(Rect(200, 0, 100, 100));
    window->addSubview(table);
    table->addSubview(card);
    window->addSubview(other);
    // A null view stands for window coordinates. The card's origin there is (50, 100 + 50), the
    // sum of its own offset and the table's.
    EXPECT_TRUE(nearlyEqual(card->convertPoint({0, 0}, nullptr), Point{50, 150}));
    EXPECT_TRUE(nearlyEqual(card->convertPoint({0, 0}, other.get()), Point{-150, 150}));
    // The point is (400, 0) in the window; taking off the card's origin (50, 150) gives (350,
    // -150).
    EXPECT_TRUE(nearlyEqual(card->convertPointFromView({200, 0}, other.get()), Point{350, -150}));
    EXPECT_TRUE(nearlyEqual(card->convertPointFromView({50, 150}, nullptr), Point{0, 0}));
    EXPECT_TRUE(nearlyEqual(card->convertRect(Rect(0, 0, 10, 10), table.get()), Rect(50, 50, 10, 10)));
    // Half a turn about the card's centre, which is (100, 120) in the table. The card's corner (0,
    // 0) lands on (150, 190) and (10, 10) on (140, 180), so the converted rect starts at (140,
    // 180).
    card->setTransform(AffineTransform::makeRotation(kPi));
    EXPECT_TRUE(nearlyEqual(card->convertRect(Rect(0, 0, 10, 10), table.get()), Rect(140, 180, 10, 10), 1e-9));
    EXPECT_TRUE(nearlyEqual(card->convertRectFromView(Rect(140, 180, 10, 10), table.get()), Rect(0, 0, 10, 10), 1e-9));
}

// --- Hit testing ---

TEST_F(ViewTest, HitTestingTable) {
    auto window = makeWindow();
    window->setTag(100);
    auto area = makeView(Rect(0, 0, 200, 200), 1);
    window->addSubview(area);
    // Covers 150 to 250 both ways while the area ends at 200, so one point can lie inside this
    // view and outside its superview.
    auto sticking = makeView(Rect(150, 150, 100, 100), 2);  // sticks out of the area
    area->addSubview(sticking);
    auto hidden = makeView(Rect(0, 0, 50, 50), 3);
    hidden->setHidden(true);
    area->addSubview(hidden);
    auto faint = makeView(Rect(50, 0, 50, 50), 4);
    faint->setAlpha(0.009);
    area->addSubview(faint);
    auto barelyVisible = makeView(Rect(100, 0, 50, 50), 5);
    barelyVisible->setAlpha(0.01);
    area->addSubview(barelyVisible);
    auto deaf = makeView(Rect(0, 50, 50, 50), 6);
    deaf->setUserInteractionEnabled(false);
    area->addSubview(deaf);
    // Accepts touches itself, so a miss at (10, 60) shows that the superview's setting shuts out
    // the whole subtree.
    auto deafChild = makeView(Rect(0, 0, 50, 50), 7);
    deaf->addSubview(deafChild);
    auto turned = makeView(Rect(60, 100, 80, 20), 8);  // a quarter turn: 20 wide, 80 high
    // The centre (100, 110) stays put, so the view now covers x from 90 to 110 and y from 70 to
    // 150. The point (70, 105) was inside before the turn and is outside after it.
    turned->setTransform(AffineTransform::makeRotation(kPi / 2));
    area->addSubview(turned);
    auto clipped = makeView(Rect(0, 300, 50, 50), 9);
    clipped->setClipsToBounds(true);
    window->addSubview(clipped);
    // Covers (40, 340) to (90, 390) in the window, of which the part up to (50, 350) lies within
    // the clipping view.
    auto insideClipped = makeView(Rect(40, 40, 50, 50), 10);
    clipped->addSubview(insideClipped);

    struct Case {
        Point p;
        long tag;  // -1: nothing
    };
    const Case cases[] = {
        {{10, 10}, 1},     // hidden view passed over
        {{60, 10}, 1},     // alpha below 0.01 passed over
        {{110, 10}, 5},    // alpha 0.01 still counts
        {{10, 60}, 1},     // a view without interaction hides its subviews too
        {{160, 160}, 2},   // inside the area and the sticking view
        {{220, 220}, 100}, // outside the area: its subview is not hit there
        {{100, 75}, 8},    // the turned view is 80 high now
        {{70, 105}, 1},    // ... and only 20 wide
        {{45, 345}, 10},
        {{80, 345}, 100},  // outside the clipping view, inside its subview
        {{400, 10}, -1},   // outside the window
    };
    for (const Case& c : cases) {
        auto hit = window->hitTest(c.p, nullptr);
        // A miss is compared with null directly. In the other branch a null hit becomes -1, so an
        // unexpected miss is reported as a wrong tag and is not dereferenced.
        if (c.tag < 0)
            EXPECT_EQ(hit, nullptr) << toString(c.p);
        else
            EXPECT_EQ(hit ? hit->tag() : -1, c.tag) << toString(c.p);
    }
}

TEST_F(ViewTest, HitTestingWithPresentationGeometryAndDuringAnimations) {
    auto window = makeWindow();
    auto card = makeView(Rect(0, 0, 50, 50), 1);
    window->addSubview(card);
    View::animateWithDuration(1, 0, ViewAnimationOption::CurveLinear | ViewAnimationOption::AllowUserInteraction,
                              [&] { card->setCenter({225, 25}); });
    advance(0.5);  // seen at x = 125
    // The model centre is already at x = 225, so the Model tree finds the card at its destination
    // and the Presentation tree finds it where it is drawn.
    EXPECT_EQ(window->hitTest({225, 25}, nullptr, LayerTree::Model), card);
    EXPECT_EQ(window->hitTest({125, 25}, nullptr, LayerTree::Model), window);
    EXPECT_EQ(window->hitTest({125, 25}, nullptr, LayerTree::Presentation), card);
    EXPECT_EQ(window->hitTest({225, 25}, nullptr, LayerTree::Presentation), window);
    // Ends the move, so the next block is tested with no other animation running on the card.
    advance(0.5);

    // Without AllowUserInteraction the animating view takes no touches.
    View::animateWithDuration(1, [&] { card->setAlpha(0.5); });
    // The card lies under this point, but the touch falls through to the window until the
    // animation ends. Its alpha of 0.5 is not the cause, as the last check shows.
    EXPECT_EQ(window->hitTest({225, 25}, nullptr), window);
    advance(1);
    EXPECT_EQ(window->hitTest({225, 25}, nullptr), card);
}

// --- Autoresizing and layout ---

TEST_F(ViewTest, AutoresizingMasksFollowTheSuperview) {
    struct Case {
        const char* name;
        AutoresizingMask mask;
        Rect expected;  // subview (20, 20, 60, 60) of a 100 x 100 view grown to 200 x 150
    };
    const Case cases[] = {
        {"none", Autoresizing::None, Rect(20, 20, 60, 60)},
        {"flexible top margin", Autoresizing::FlexibleTopMargin, Rect(20, 70, 60, 60)},
        {"flexible width", Autoresizing::FlexibleWidth, Rect(20, 20, 160, 60)},
        {"flexible width and height", Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight,
         Rect(20, 20, 160, 110)},
        {"centred", Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin, Rect(70, 20, 60, 60)},
        {"flexible bottom margin only", Autoresizing::FlexibleBottomMargin, Rect(20, 20, 60, 60)},
        {"all horizontal, by proportion", Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth |
                                              Autoresizing::FlexibleRightMargin,
         Rect(40, 20, 120, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = makeView(Rect(0, 0, 100, 100));
        auto child = makeView(Rect(20, 20, 60, 60));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The mask acts when the superview's size changes, so the child has to be added before
        // this line.
        parent->setFrame(Rect(0, 0, 200, 150));
        EXPECT_TRUE(nearlyEqual(child->frame(), c.expected, 1e-9)) << toString(child->frame());
    }
    auto parent = makeView(Rect(0, 0, 100, 100));
    // Switched off on the superview, which overrules the child's own mask: the width stays 60
    // though it is flexible.
    parent->setAutoresizesSubviews(false);
    auto child = makeView(Rect(20, 20, 60, 60));
    child->setAutoresizingMask(Autoresizing::FlexibleWidth);
    parent->addSubview(child);
    parent->setBounds(Rect(0, 0, 200, 100));
    EXPECT_EQ(child->frame(), Rect(20, 20, 60, 60));
}

TEST_F(ViewTest, LayoutRunsOncePerRequestTopDown) {
    auto window = makeWindow();
    auto parent = std::make_shared<HookRecorder>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<HookRecorder>(Rect(0, 0, 10, 10));
    window->addSubview(parent);
    parent->addSubview(child);
    window->layoutPendingViews();
    EXPECT_EQ(parent->layouts, 1);
    EXPECT_EQ(child->layouts, 1);
    // Nothing has asked for layout since the last pass, so the counts must not move.
    window->layoutPendingViews();
    EXPECT_EQ(parent->layouts, 1);
    parent->setFrame(Rect(0, 0, 120, 100));  // a new size asks for layout
    parent->setCenter({10, 10});             // a move does not
    window->layoutPendingViews();
    EXPECT_EQ(parent->layouts, 2);
    // The child kept its size when the parent grew, so the parent's layout does not bring on one
    // for the child.
    EXPECT_EQ(child->layouts, 1);
    child->setNeedsLayout();
    // Lays out this one view at once, without a pass over the window.
    child->layoutIfNeeded();
    EXPECT_EQ(child->layouts, 2);
}

// --- Block animations ---

TEST_F(ViewTest, ModelChangesAtOncePresentationFollowsTheCurve) {
    auto v = makeView(Rect(0, 0, 10, 10));
    v->setAlpha(0);
    bool done = false, finishedFlag = false;
    View::animateWithDuration(1, 0, ViewAnimationOption::CurveLinear, [&] { v->setAlpha(1); },
                              [&](bool finished) {
                                  done = true;
                                  finishedFlag = finished;
                              });
    // The model takes the final value when the block runs, while the presentation state still
    // shows the old one.
    EXPECT_EQ(v->alpha(), 1);
    EXPECT_DOUBLE_EQ(v->layer()->presentationState().opacity, 0);
    advance(0.25);
    EXPECT_NEAR(v->layer()->presentationState().opacity, 0.25, 1e-9);
    // The clock stands at 0.99, just short of the end, so the completion must not have run; the
    // last 0.01 brings it.
    advance(0.74);
    EXPECT_FALSE(done);
    advance(0.01);
    EXPECT_TRUE(done);
    EXPECT_TRUE(finishedFlag);
    EXPECT_DOUBLE_EQ(v->layer()->presentationState().opacity, 1);

    // The default curve eases in and out.
    v->setAlpha(0);
    View::animateWithDuration(1, [&] { v->setAlpha(1); });
    advance(0.25);
    EXPECT_NEAR(v->layer()->presentationState().opacity, TimingFunction::easeInEaseOut().evaluate(0.25), 1e-9);
    advance(1);
}

TEST_F(ViewTest, FrameAnimatesPositionAndBoundsTogether) {
    auto v = makeView(Rect(0, 0, 10, 10));
    View::animateWithDuration(1, 0, ViewAnimationOption::CurveLinear,
                              [&] { v->setFrame(Rect(100, 100, 30, 30)); });
    advance(0.5);
    LayerState seen = v->layer()->presentationState();
    // The centre runs from (5, 5) to (115, 115) and the size from 10 to 30. Halfway that is a
    // centre of (60, 60) and a size of 20, hence an origin of 50.
    EXPECT_TRUE(nearlyEqual(seen.frame(), Rect(50, 50, 20, 20), 1e-9)) << toString(seen.frame());
    advance(0.5);
}

// How an animation ends and the finished flag its block's completion gets.
TEST_F(ViewTest, CompletionFlagInEveryInterruptionCase) {
    struct Case {
        const char* name;
        bool inWindow;
        // Acts on the running animation 0.1 into its 0.4. It gets the window as well, because one
        // case moves the view straight under it.
        std::function<void(const std::shared_ptr<Window>&, const ViewRef&)> interrupt;
        // The flag expected by the first block's completion. Removing or replacing its animation
        // gives false; changes that leave the animation running give true.
        bool finished;
    };
    const Case cases[] = {
        {"runs to its end", true, [](auto&, auto&) {}, true},
        {"layer's animations removed", true, [](auto&, const ViewRef& v) { v->layer()->removeAllAnimations(); },
         false},
        {"its animation removed by key", true,
         [](auto&, const ViewRef& v) { v->layer()->removeAnimationForKey("position"); }, false},
        {"view removed from the window", true, [](auto&, const ViewRef& v) { v->removeFromSuperview(); }, false},
        {"an ancestor removed from the window", true,
         [](auto&, const ViewRef& v) { v->superview()->removeFromSuperview(); }, false},
        {"moved to another place in the same window", true,
         [](const std::shared_ptr<Window>& w, const ViewRef& v) { w->addSubview(v); }, true},
        {"removed from a tree that is in no window", false, [](auto&, const ViewRef& v) { v->removeFromSuperview(); },
         true},
        {"same property animated again", true,
         [](auto&, const ViewRef& v) { View::animateWithDuration(0.2, [&] { v->setCenter({0, 0}); }); }, false},
        {"another property animated", true,
         [](auto&, const ViewRef& v) { View::animateWithDuration(0.2, [&] { v->setAlpha(0.5); }); }, true},
        {"same value set again in a block", true,
         [](auto&, const ViewRef& v) { View::animateWithDuration(0.2, [&] { v->setCenter({200, 200}); }); }, true},
        {"property set outside a block", true, [](auto&, const ViewRef& v) { v->setCenter({5, 5}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = makeWindow();
        auto parent = makeView(Rect(0, 0, 320, 400));
        // Without this the whole tree stays outside a window, and taking the view out of its
        // parent then does not end the animation.
        if (c.inWindow) window->addSubview(parent);
        auto v = makeView(Rect(0, 0, 50, 50));
        parent->addSubview(v);
        std::vector<bool> flags;
        View::animateWithDuration(0.4, [&] { v->setCenter({200, 200}); },
                                  [&](bool finished) { flags.push_back(finished); });
        advance(0.1);
        c.interrupt(window, v);
        // Even an interruption that ends the animation at once delivers the completion later, so
        // the interrupting code is not re-entered.
        EXPECT_TRUE(flags.empty()) << "completion ran inside the call";
        // Long enough for the first block (0.4) and for a second one started by a case (0.2).
        // Exactly one call must have come, whichever way the animation ended.
        advance(1);
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_EQ(flags[0], c.finished);
    }
}

TEST_F(ViewTest, CompletionOfABlockThatAnimatesNothing) {
    auto v = makeView(Rect(0, 0, 10, 10));
    std::vector<double> calls;
    // The value does not change, so there is no animation to wait for. The completion still comes
    // after delay plus duration, 0.1 + 0.3 = 0.4, and reports finished.
    View::animateWithDuration(0.3, 0.1, 0, [&] { v->setAlpha(1); },  // already 1
                              [&](bool finished) {
                                  EXPECT_TRUE(finished);
                                  calls.push_back(now());
                              });
    settle();
    EXPECT_TRUE(calls.empty());
    advance(0.4);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0], 0.4, 1e-9);

    // A duration of zero applies the change without an animation, but the completion still waits
    // for the next pass: the count stays at 1 until the settle.
    View::animateWithDuration(0, [&] { v->setAlpha(0); }, [&](bool finished) {
        EXPECT_TRUE(finished);
        calls.push_back(now());
    });
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_FALSE(v->layer()->hasAnimations());
    EXPECT_EQ(calls.size(), 1u);
    settle();
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ViewTest, NestedBlocksInheritTheOuterDurationAndTheOuterWaits) {
    auto a = makeView(Rect(0, 0, 10, 10)), b = makeView(Rect(0, 0, 10, 10)), c = makeView(Rect(0, 0, 10, 10));
    std::vector<std::string> done;
    View::animateWithDuration(
        1.0, 0, ViewAnimationOption::CurveLinear,
        [&] {
            a->setAlpha(0);
            // Asks for 0.2 but takes the duration of 1.0 and the linear curve from the outer
            // block. The option on the next block is what lets it keep its own 0.2.
            View::animateWithDuration(0.2, [&] { b->setAlpha(0); }, [&](bool) { done.push_back("inner"); });
            View::animateWithDuration(0.2, 0, ViewAnimationOption::OverrideInheritedDuration,
                                      [&] { c->setAlpha(0); }, [&](bool) { done.push_back("override"); });
        },
        [&](bool) { done.push_back("outer"); });
    auto inherited = b->layer()->animationForKey("opacity");
    ASSERT_TRUE(inherited);
    EXPECT_DOUBLE_EQ(inherited->duration(), 1.0);
    EXPECT_EQ(inherited->timingFunction(), TimingFunction::linear());
    EXPECT_DOUBLE_EQ(c->layer()->animationForKey("opacity")->duration(), 0.2);
    advance(0.5);
    // The overriding block ended at 0.2; the other two share the outer duration and end together,
    // inner before outer.
    EXPECT_EQ(done, (std::vector<std::string>{"override"}));
    advance(0.5);
    EXPECT_EQ(done, (std::vector<std::string>{"override", "inner", "outer"}));

    // The outer block waits for a longer inner one.
    done.clear();
    View::animateWithDuration(
        0.2, [&] {
            a->setAlpha(1);
            View::animateWithDuration(1.0, 0, ViewAnimationOption::OverrideInheritedDuration,
                                      [&] { c->setAlpha(1); });
        },
        [&](bool) { done.push_back("outer"); });
    // The outer block's own animation ended at 0.2, but the nested one lasts 1.0 and holds back
    // the outer completion.
    advance(0.5);
    EXPECT_TRUE(done.empty());
    advance(0.5);
    EXPECT_EQ(done, (std::vector<std::string>{"outer"}));
}

TEST_F(ViewTest, BeginFromCurrentStateStartsWhereTheViewIsSeen) {
    for (bool fromCurrent : {false, true}) {
        SCOPED_TRACE(fromCurrent ? "from the current state" : "from the model");
        auto v = makeView(Rect(0, 0, 10, 10));  // centre (5, 5)
        v->setCenter({0, 0});
        View::animateWithDuration(1, 0, ViewAnimationOption::CurveLinear, [&] { v->setCenter({100, 0}); });
        advance(0.5);  // seen at 50
        ViewAnimationOptions options = ViewAnimationOption::CurveLinear;
        if (fromCurrent) options |= ViewAnimationOption::BeginFromCurrentState;
        View::animateWithDuration(1, 0, options, [&] { v->setCenter({200, 0}); });
        // Read right after the second block starts. From the model it begins at 100, the first
        // block's target; with the option it begins at 50, where the view was drawn.
        EXPECT_NEAR(v->layer()->presentationState().position.x, fromCurrent ? 50 : 100, 1e-9);
        advance(0.5);
        // Halfway to 200: from 50 that is 125, from 100 it is 150.
        EXPECT_NEAR(v->layer()->presentationState().position.x, fromCurrent ? 125 : 150, 1e-9);
        advance(0.5);
    }
}

TEST_F(ViewTest, DelayKeepsTheOldValueOnScreen) {
    auto v = makeView(Rect(0, 0, 10, 10));
    double doneAt = -1;
    View::animateWithDuration(0.4, 0.2, ViewAnimationOption::CurveLinear, [&] { v->setAlpha(0); },
                              [&](bool) { doneAt = now(); });
    EXPECT_EQ(v->alpha(), 0);
    advance(0.1);
    // Still inside the delay of 0.2, so the old opacity is shown although the model is already 0.
    EXPECT_DOUBLE_EQ(v->layer()->presentationState().opacity, 1);
    advance(0.2);
    // At 0.3 the animation is 0.1 into its 0.4, a quarter of the way from 1 to 0.
    EXPECT_NEAR(v->layer()->presentationState().opacity, 0.75, 1e-9);
    advance(0.3);
    // Delay plus duration, 0.2 + 0.4, read from the clock inside the completion.
    EXPECT_NEAR(doneAt, 0.6, 1e-9);
}

TEST_F(ViewTest, RepeatAndAutoreverseOptions) {
    auto v = makeView(Rect(0, 0, 10, 10));
    bool done = false;
    View::animateWithDuration(
        0.5, 0,
        ViewAnimationOption::CurveLinear | ViewAnimationOption::Repeat | ViewAnimationOption::Autoreverse,
        [&] { v->setAlpha(0); }, [&](bool) { done = true; });
    advance(0.25);
    EXPECT_NEAR(v->layer()->presentationState().opacity, 0.5, 1e-9);
    advance(0.5);
    // At 0.75 the first leg of 0.5 is over and the way back is half done.
    EXPECT_NEAR(v->layer()->presentationState().opacity, 0.5, 1e-9);  // on its way back
    // A repeating animation does not end by itself, so its completion stays pending however far
    // the clock goes. Removing the animation is what releases it on the next pass.
    advance(100);
    EXPECT_FALSE(done);
    v->layer()->removeAllAnimations();
    settle();
    EXPECT_TRUE(done);
}

TEST_F(ViewTest, NoAnimationWithoutABlockOrWhenSwitchedOff) {
    auto v = makeView(Rect(0, 0, 10, 10));
    settle();
    v->setAlpha(0.5);
    v->setCenter({50, 50});
    EXPECT_FALSE(v->layer()->hasAnimations());
    View::animateWithDuration(1, [&] {
        // Suppresses animation for this change alone. The surrounding block is still open
        // afterwards, as the next line checks.
        View::performWithoutAnimation([&] { v->setAlpha(0.1); });
        EXPECT_TRUE(View::isInAnimationBlock());
    });
    EXPECT_FALSE(v->layer()->hasAnimations());
    // A static switch that outlasts this block, so it is turned on again straight after the one
    // call under test.
    View::setAnimationsEnabled(false);
    View::animateWithDuration(1, [&] { v->setAlpha(0.9); });
    View::setAnimationsEnabled(true);
    EXPECT_FALSE(v->layer()->hasAnimations());
    settle();
}

TEST_F(ViewTest, LayerPropertiesOfAViewAnimateInsideABlock) {
    auto v = makeView(Rect(0, 0, 10, 10));
    Transform3D tilted = Transform3D::makeRotation(0.05, 0, 0, 1).translated(0, -20, 0);
    // Values set on the layer itself are picked up by the view's block too, each animating under
    // its property name as key.
    View::animateWithDuration(0.4, [&] {
        v->layer()->setTransform(tilted);
        v->layer()->setCornerRadius(6);
    });
    EXPECT_TRUE(v->layer()->animationForKey("transform"));
    EXPECT_TRUE(v->layer()->animationForKey("cornerRadius"));
    advance(0.4);
    EXPECT_FALSE(v->layer()->hasAnimations());
}

}  // namespace
}  // namespace platform::ui

// A view that builds its subviews in its constructor has no shared owner yet;
// its subviews still know it once it is owned, and can leave it.
namespace platform::ui {
namespace {

TEST_F(ViewTest, SubviewsAddedInAConstructorKnowTheirSuperview) {
    struct Composite : View {
        // A member initializer, so the part exists before the constructor body adds it. The member
        // also keeps the part alive after it has left its superview.
        std::shared_ptr<View> part = std::make_shared<View>(Rect(1, 2, 3, 4));
        // Runs before make_shared has handed out an owner, so addSubview cannot rely on a shared
        // pointer to the composite here.
        Composite() : View(Rect(10, 10, 50, 50)) { addSubview(part); }
    };
    auto composite = std::make_shared<Composite>();
    EXPECT_EQ(composite->part->superview(), composite);
    // The part's own origin is (1, 2), and the composite's place at (10, 10) plays no part because
    // the target is the composite itself.
    EXPECT_EQ(composite->part->convertPoint(Point{0, 0}, composite.get()), (Point{1, 2}));
    composite->part->removeFromSuperview();
    EXPECT_EQ(composite->part->superview(), nullptr);
    EXPECT_TRUE(composite->subviews().empty());
}

}  // namespace
}  // namespace platform::ui
