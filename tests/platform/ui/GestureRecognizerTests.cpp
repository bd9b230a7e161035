// Gesture state sequences from synthetic touches on the virtual clock.
#include "platform/ui/GestureRecognizer.h"

#include <gtest/gtest.h>

#include "platform/ui/Control.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "UiTestSupport.h"

namespace platform::ui {

// GoogleTest finds this through the namespace of the enum, so it has to stay outside the unnamed
// namespace. Failed comparisons then print state names.
void PrintTo(GestureRecognizerState s, std::ostream* os) { *os << toString(s); }

namespace {

using States = std::vector<GestureRecognizerState>;
using S = GestureRecognizerState;

// A recogniser's states as its actions saw them.
template <class R>
std::shared_ptr<R> recording(States& states) {
    // The action keeps a reference to the caller's list, so the list has to outlive every touch
    // the recogniser sees. A gesture that fails calls no action and leaves the list empty.
    auto r = std::make_shared<R>();
    r->addTarget(nullptr, [&states](GestureRecognizer& g) { states.push_back(g.state()); });
    return r;
}

// Records which touch calls arrive at a view. The overrides do not call View's versions, so a
// touch logged here is not handed further up.
class TouchLog : public View {
public:
    using View::View;
    std::vector<std::string> calls;
    void touchesBegan(const TouchSet&, const Event&) override { calls.push_back("began"); }
    void touchesMoved(const TouchSet&, const Event&) override { calls.push_back("moved"); }
    void touchesEnded(const TouchSet&, const Event&) override { calls.push_back("ended"); }
    void touchesCancelled(const TouchSet&, const Event&) override { calls.push_back("cancelled"); }
};

class Delegate : public GestureRecognizerDelegate {
public:
    // By default the delegate lets a recogniser receive and begin but allows no two at the same
    // time. A test changes just the answer it is about.
    bool receive = true, begin = true, together = false;
    std::shared_ptr<GestureRecognizer> waitFor;
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) override { return receive; }
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override {
        return together;
    }
    bool gestureRecognizerShouldRequireFailureOf(GestureRecognizer&, GestureRecognizer& other) override {
        // Compared by identity. While waitFor is null this is false for every recogniser, since a
        // reference has no null address.
        return waitFor.get() == &other;
    }
};

class GestureTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = makeWindow();
        area = std::make_shared<TouchLog>(Rect(0, 0, 320, 568));
        window->addSubview(area);
        // The card covers 100 to 200 across and 100 to 240 down, and the area starts at the
        // window's origin. The point (150, 170) used by many tests is therefore the card's centre,
        // (50, 70) in its own points.
        card = std::make_shared<TouchLog>(Rect(100, 100, 100, 140));
        area->addSubview(card);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TouchLog> area, card;
};

TEST_F(GestureTest, TapRecognisesOnLiftAndFailsWhenTheFingerWanders) {
    States states;
    auto tapper = recording<TapGestureRecognizer>(states);
    card->addGestureRecognizer(tapper);
    tapper->addTarget(this, [&](GestureRecognizer& g) {
        EXPECT_TRUE(nearlyEqual(g.locationInView(card.get()), Point{50, 70}));
    });
    tap({150, 170});
    // A tap is a single event: one action with Ended and no Began before it.
    EXPECT_EQ(states, (States{S::Ended}));
    EXPECT_EQ(tapper->state(), S::Possible);  // reset for the next touch

    states.clear();
    // The finger ends 11 points from where it began, which is too far for a tap.
    drag({{150, 170}, {155, 170}, {161, 170}});
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(tapper->state(), S::Possible);
    // Small wobbles are allowed.
    tapper->removeTarget(this);
    // The furthest point is (7, 5) away, about 8.6 points, still within the allowance. Removing
    // the target above took only the position check; the recording one is registered under null
    // and stays.
    drag({{150, 170}, {157, 175}, {150, 170}});
    EXPECT_EQ(states, (States{S::Ended}));
}

TEST_F(GestureTest, DoubleTapNeedsTheSecondTapInTime) {
    States states;
    auto twice = recording<TapGestureRecognizer>(states);
    twice->setNumberOfTapsRequired(2);
    card->addGestureRecognizer(twice);
    tap({150, 170});
    advance(0.1);
    // The second tap may be a little off the first, here by 2 points across and 1 down.
    tap({152, 171});
    EXPECT_EQ(states, (States{S::Ended}));

    states.clear();
    tap({150, 170});
    advance(0.5);  // too late: failed meanwhile
    // The first tap has expired, so this one counts as the first of a new pair and expires in its
    // turn during the wait below.
    tap({150, 170});
    advance(0.5);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(twice->state(), S::Possible);
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
    States once, twice;
    auto single = recording<TapGestureRecognizer>(once);
    auto dbl = recording<TapGestureRecognizer>(twice);
    dbl->setNumberOfTapsRequired(2);
    // The single tap may not act while the double tap could still succeed. Without this both would
    // compete for the first lift.
    single->requireGestureRecognizerToFail(dbl);
    card->addGestureRecognizer(single);
    card->addGestureRecognizer(dbl);

    tap({150, 170});
    // The finger is up and the single tap is complete, but its action is held until the double tap
    // has run out of time.
    EXPECT_TRUE(once.empty());
    advance(0.4);
    EXPECT_EQ(once, (States{S::Ended}));
    EXPECT_TRUE(twice.empty());

    once.clear();
    tap({150, 170});
    advance(0.1);
    tap({150, 170});
    // Long enough for a single tap wrongly kept waiting to fire after all.
    advance(0.5);
    EXPECT_EQ(twice, (States{S::Ended}));
    EXPECT_TRUE(once.empty());
}

TEST_F(GestureTest, PanStatesTranslationAndVelocity) {
    States states;
    auto pan = recording<PanGestureRecognizer>(states);
    card->addGestureRecognizer(pan);
    std::vector<Point> translations, velocities;
    pan->addTarget(this, [&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        translations.push_back(p.translationInView(area.get()));
        velocities.push_back(p.velocityInView(area.get()));
    });
    // 10 points every 0.02 s: 500 points per second upwards; the lift comes
    // 0.02 s after the last move, over the last 0.1 s that is 400.
    drag({{150, 200}, {150, 190}, {150, 180}, {150, 170}, {150, 160}});
    // The first move of 10 points begins the pan, the other three change it, and the lift adds the
    // fifth action.
    EXPECT_EQ(states, (States{S::Began, S::Changed, S::Changed, S::Changed, S::Ended}));
    ASSERT_EQ(translations.size(), 5u);
    // The translation counts from the touch-down, so the distance spent on recognising the pan is
    // part of it.
    EXPECT_TRUE(nearlyEqual(translations[0], Point{0, -10}));
    EXPECT_TRUE(nearlyEqual(translations[4], Point{0, -40}));
    // The third action comes after 30 points in 0.06 s.
    EXPECT_NEAR(velocities[2].y, -500, 1e-6);
    EXPECT_NEAR(velocities[2].x, 0, 1e-6);
    EXPECT_NEAR(velocities[4].y, -400, 1e-6);
}

TEST_F(GestureTest, PanVelocityDropsWhenTheFingerRestsBeforeLifting) {
    auto pan = std::make_shared<PanGestureRecognizer>();
    Point velocity;
    pan->addTarget(nullptr, [&](GestureRecognizer& g) {
        // Overwritten by each action, so the checks below see the speed at the latest move and
        // then at the lift. A null view asks for window points.
        velocity = static_cast<PanGestureRecognizer&>(g).velocityInView(nullptr);
    });
    card->addGestureRecognizer(pan);
    down({150, 200});
    move({150, 180});
    move({150, 160});
    EXPECT_NEAR(velocity.y, -1000, 1e-6);
    // The finger rests for half a second before it lifts. The moves are then older than the 0.1 s
    // over which the speed is taken, so a caller sees no leftover momentum.
    up({150, 160}, 0.5);
    EXPECT_NEAR(velocity.y, 0, 1e-6);
}

TEST_F(GestureTest, PanVelocityIsInTheGivenViewsPoints) {
    auto pan = std::make_shared<PanGestureRecognizer>();
    Point inCard;
    pan->addTarget(nullptr, [&](GestureRecognizer& g) {
        inCard = static_cast<PanGestureRecognizer&>(g).velocityInView(card.get());
    });
    card->addGestureRecognizer(pan);
    // At twice the size one point of the card covers two points of the window. The velocity has to
    // be converted like a distance, without the card's offset entering into it.
    card->setTransform(AffineTransform::makeScale(2, 2));
    down({150, 170});
    move({170, 170});
    move({190, 170});
    EXPECT_NEAR(inCard.x, 500, 1e-6);  // 1000 window points per second, halved
}

TEST_F(GestureTest, PanThatNeverMovesFarEnoughFails) {
    States states;
    auto pan = recording<PanGestureRecognizer>(states);
    card->addGestureRecognizer(pan);
    // Eight points in all are not enough, whereas the first move of ten in the state test above
    // began a pan.
    drag({{150, 200}, {155, 200}, {158, 200}});
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(pan->state(), S::Possible);
}

TEST_F(GestureTest, SwipesByDirectionDistanceAndTime) {
    struct Case {
        const char* name;
        SwipeDirection direction;
        std::vector<Point> path;
        double dt;
        bool recognized;
    };
    // The accepted swipes cover 35 and 40 points in 0.04 s. Twenty points are too few, and 40
    // points spread over 0.6 s are too slow. An equal share of sideways movement rules out a
    // direction, while the 2 points of drift in the second case do not.
    const Case cases[] = {
        {"quick up", SwipeDirections::Up, {{150, 200}, {150, 185}, {150, 165}}, 0.02, true},
        {"up or left, going left", SwipeDirections::Up | SwipeDirections::Left,
         {{150, 200}, {130, 200}, {110, 198}}, 0.02, true},
        {"too short", SwipeDirections::Up, {{150, 200}, {150, 180}}, 0.02, false},
        {"too slow", SwipeDirections::Up, {{150, 200}, {150, 190}, {150, 180}, {150, 160}}, 0.2, false},
        {"wrong way", SwipeDirections::Up, {{150, 200}, {150, 220}, {150, 240}}, 0.02, false},
        {"too slanted", SwipeDirections::Down, {{150, 150}, {170, 170}, {190, 190}}, 0.02, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        States states;
        auto swipe = recording<SwipeGestureRecognizer>(states);
        swipe->setDirection(c.direction);
        card->addGestureRecognizer(swipe);
        drag(c.path, c.dt);
        // A recognised swipe acts once, however many moves the drag has.
        EXPECT_EQ(states.size(), c.recognized ? 1u : 0u);
        // The recogniser refers to this round's list, which is about to go away, and would also
        // compete with the next case's swipe.
        card->removeGestureRecognizer(swipe.get());
    }
}

TEST_F(GestureTest, OneRecogniserWinsUnlessBothMayRecognise) {
    States panStates, tapStates;
    auto pan = recording<PanGestureRecognizer>(panStates);
    auto backgroundTap = recording<TapGestureRecognizer>(tapStates);
    card->addGestureRecognizer(pan);
    area->addGestureRecognizer(backgroundTap);

    // Both recognisers get the touch, as it lies on the card and so also within its parent. The
    // pan fails for lack of movement and leaves the tap free.
    tap({150, 170});
    EXPECT_TRUE(panStates.empty());
    EXPECT_EQ(tapStates, (States{S::Ended}));

    tapStates.clear();
    // The move of 6 points starts nothing, the one of 20 begins the pan and the one of 30 changes
    // it. By then the tap behind it is out.
    drag({{150, 170}, {150, 176}, {150, 190}, {150, 200}});
    EXPECT_EQ(panStates, (States{S::Began, S::Changed, S::Ended}));
    EXPECT_TRUE(tapStates.empty());

    // A pan and a swipe together, when the delegate allows it.
    States swipeStates;
    auto swipe = recording<SwipeGestureRecognizer>(swipeStates);
    swipe->setDirection(SwipeDirections::Up);
    card->addGestureRecognizer(swipe);
    auto delegate = std::make_shared<Delegate>();
    panStates.clear();
    // The pan begins at 15 points, before the swipe has covered its distance, and that shuts the
    // swipe out although the path itself is a good one.
    drag({{150, 200}, {150, 185}, {150, 165}});
    EXPECT_EQ(panStates, (States{S::Began, S::Changed, S::Ended}));
    EXPECT_TRUE(swipeStates.empty());
    delegate->together = true;
    // Only the swipe has this delegate. One side's consent is enough for both to recognise.
    swipe->setDelegate(delegate);
    panStates.clear();
    drag({{150, 200}, {150, 185}, {150, 165}});
    EXPECT_EQ(panStates, (States{S::Began, S::Changed, S::Ended}));
    EXPECT_EQ(swipeStates, (States{S::Ended}));
}

TEST_F(GestureTest, DelegateDecidesWhatARecogniserSeesAndWhetherItBegins) {
    States states;
    auto pan = recording<PanGestureRecognizer>(states);
    auto delegate = std::make_shared<Delegate>();
    pan->setDelegate(delegate);
    card->addGestureRecognizer(pan);

    delegate->receive = false;
    drag({{150, 200}, {150, 180}, {150, 160}});
    EXPECT_TRUE(states.empty());
    // The pan did not get the touch at all, so nothing cancels it in the view and the card sees it
    // through to the end.
    EXPECT_EQ(card->calls, (std::vector<std::string>{"began", "moved", "moved", "ended"}));

    delegate->receive = true;
    delegate->begin = false;
    drag({{150, 200}, {150, 180}, {150, 160}});
    EXPECT_TRUE(states.empty());
    // A refused start ends the attempt for this touch, and the recogniser is ready for the next
    // one.
    EXPECT_EQ(pan->state(), S::Possible);

    // A delegate-declared dependency: the pan waits for a swipe that succeeds.
    delegate->begin = true;
    States swipeStates;
    auto swipe = recording<SwipeGestureRecognizer>(swipeStates);
    swipe->setDirection(SwipeDirections::Up);
    card->addGestureRecognizer(swipe);
    delegate->waitFor = swipe;
    // The pan has moved far enough at 15 points but has to wait. The swipe succeeds at 35, so the
    // failure the pan was waiting for does not come.
    drag({{150, 200}, {150, 185}, {150, 165}});
    EXPECT_EQ(swipeStates, (States{S::Ended}));
    EXPECT_TRUE(states.empty());
    // ... and goes on once the swipe has failed.
    drag({{150, 200}, {150, 215}, {150, 230}});
    // Still the one from the drag before: the list was not cleared, and the downward drag added
    // nothing to it.
    EXPECT_TRUE(swipeStates.size() == 1u);
    // There is no Changed, although two moves otherwise give Began and Changed: part of the drag
    // went by while the pan waited for the swipe to fail.
    EXPECT_EQ(states, (States{S::Began, S::Ended}));
}

TEST_F(GestureTest, RecognisingCancelsTheTouchInTheView) {
    auto pan = std::make_shared<PanGestureRecognizer>();
    card->addGestureRecognizer(pan);
    drag({{150, 200}, {150, 195}, {150, 185}, {150, 175}});
    // The move of 5 points still reaches the card. At 15 the pan begins, and the card gets a
    // cancel in place of the remaining moves and the lift.
    EXPECT_EQ(card->calls, (std::vector<std::string>{"began", "moved", "cancelled"}));
    card->calls.clear();
    pan->setCancelsTouchesInView(false);
    drag({{150, 200}, {150, 185}, {150, 175}});
    // The pan recognises as before, but the view now keeps receiving the touch alongside it.
    EXPECT_EQ(card->calls, (std::vector<std::string>{"began", "moved", "moved", "ended"}));
}

TEST_F(GestureTest, DisablingARecogniserInItsActionCancelsItAfterwards) {
    States states;
    auto pan = std::make_shared<PanGestureRecognizer>();
    pan->addTarget(nullptr, [&](GestureRecognizer& g) {
        states.push_back(g.state());
        if (g.state() == S::Began) {
            // Switching off takes effect on the state at once, but the action for it waits until
            // the running one has returned. Switching on again does not bring the gesture back for
            // this touch.
            g.setEnabled(false);
            g.setEnabled(true);
            states.push_back(g.state());  // still inside the Began action
        }
    });
    card->addGestureRecognizer(pan);
    drag({{150, 200}, {150, 185}, {150, 170}, {150, 160}});
    // The second entry is pushed by the Began action itself, the third by a separate action call
    // for the cancellation. The moves that follow add nothing.
    EXPECT_EQ(states, (States{S::Began, S::Cancelled, S::Cancelled}));
    EXPECT_EQ(pan->state(), S::Possible);
    // The next touch is recognised as usual.
    states.clear();
    // The old action would cancel the pan again at its next Began, so it has to go first.
    pan->removeTarget(nullptr);
    pan->addTarget(nullptr, [&](GestureRecognizer& g) { states.push_back(g.state()); });
    drag({{150, 200}, {150, 185}, {150, 170}});
    EXPECT_EQ(states, (States{S::Began, S::Changed, S::Ended}));
}

TEST_F(GestureTest, DisabledOrRemovedRecognisersSeeNothing) {
    States states;
    auto tapper = recording<TapGestureRecognizer>(states);
    card->addGestureRecognizer(tapper);
    tapper->setEnabled(false);
    tap({150, 170});
    EXPECT_TRUE(states.empty());
    tapper->setEnabled(true);
    card->removeGestureRecognizer(tapper.get());
    // Removal also clears the link back to the view.
    EXPECT_EQ(tapper->view(), nullptr);
    tap({150, 170});
    EXPECT_TRUE(states.empty());
}

TEST_F(GestureTest, TouchesOnHiddenOrNonInteractiveViewsGoToTheViewBehind) {
    States cardStates, areaStates;
    auto cardTap = recording<TapGestureRecognizer>(cardStates);
    auto areaTap = recording<TapGestureRecognizer>(areaStates);
    card->addGestureRecognizer(cardTap);
    area->addGestureRecognizer(areaTap);
    // Each cause is undone before the next is tried, so each of the three taps tests one of them
    // alone.
    card->setUserInteractionEnabled(false);
    tap({150, 170});
    card->setUserInteractionEnabled(true);
    // An alpha this close to zero counts as invisible for touches, although it is not exactly 0.
    card->setAlpha(0.005);
    tap({150, 170});
    card->setAlpha(1);
    card->setHidden(true);
    tap({150, 170});
    EXPECT_TRUE(cardStates.empty());
    EXPECT_EQ(areaStates.size(), 3u);
}

TEST_F(GestureTest, ATouchStartingOverNothingIsIgnored) {
    window->removeFromSuperview();
    area->setUserInteractionEnabled(false);
    window->setUserInteractionEnabled(false);
    down({10, 10});
    EXPECT_FALSE(Window::isTouchDown());
    // A lift without a recorded touch-down has to be accepted quietly.
    up({10, 10});
    EXPECT_TRUE(area->calls.empty());
}

// --- Controls ---

class ControlTest : public GestureTest {
protected:
    void SetUp() override {
        GestureTest::SetUp();
        button = std::make_shared<Control>(Rect(20, 20, 40, 30));
        area->addSubview(button);
        for (auto [event, name] : std::vector<std::pair<ControlEvents, std::string>>{
                 {ControlEvent::TouchDown, "down"},
                 {ControlEvent::TouchDownRepeat, "downRepeat"},
                 {ControlEvent::TouchDragEnter, "enter"},
                 {ControlEvent::TouchDragExit, "exit"},
                 {ControlEvent::TouchUpInside, "upInside"},
                 {ControlEvent::TouchUpOutside, "upOutside"},
                 {ControlEvent::TouchCancel, "cancel"}}) {
            // A structured binding cannot be captured by a lambda before C++20, hence the copy.
            // Each handler is registered for one event only, so its name tells which event was
            // sent.
            std::string n = name;
            button->addTarget(this, [this, n](Control&, const Event*) { events.push_back(n); }, event);
        }
    }
    std::shared_ptr<Control> button;
    std::vector<std::string> events;
};

TEST_F(ControlTest, TargetActionEventsAndHighlight) {
    std::vector<bool> highlight;
    button->addTarget(nullptr, [&](Control& c, const Event*) { highlight.push_back(c.isHighlighted()); },
                      ControlEvent::TouchDown | ControlEvent::AllTouchEvents);
    down({30, 30});
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->state(), ControlStates::Highlighted);
    move({200, 30});  // beyond the 70-point margin
    EXPECT_FALSE(button->isHighlighted());
    move({40, 40});
    EXPECT_TRUE(button->isHighlighted());
    up({40, 40});
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "enter", "upInside"}));

    events.clear();
    drag({{30, 30}, {300, 300}});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "upOutside"}));

    events.clear();
    // The button ends at x = 60, so 100 is 40 points beyond it. Within the margin the control
    // still counts the finger as inside, and the lift is an upInside.
    drag({{30, 30}, {100, 30}});  // outside the bounds, inside the margin
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));

    events.clear();
    tap({30, 30});
    advance(0.1);
    // The second touch-down sends the plain event first and the repeat after it, so a handler for
    // TouchDown alone sees both taps.
    tap({30, 30});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside", "down", "downRepeat", "upInside"}));
}

TEST_F(ControlTest, ControlWinsOverAnAncestorsTapButNotItsPan) {
    States tapStates, panStates;
    // No other handle to this recogniser is kept; the view keeps it alive until the last tap of
    // the test.
    area->addGestureRecognizer(recording<TapGestureRecognizer>(tapStates));
    auto pan = recording<PanGestureRecognizer>(panStates);
    area->addGestureRecognizer(pan);
    tap({30, 30});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
    // The button lies inside the area, whose tap recogniser would otherwise fire along with it.
    EXPECT_TRUE(tapStates.empty());

    events.clear();
    advance(1);  // not a repeated tap
    // The pan begins at 15 points and takes the touch away: the button gets a cancel and no
    // upInside, so scrolling that starts on a button does not press it.
    drag({{30, 30}, {30, 45}, {30, 60}});
    EXPECT_EQ(panStates, (States{S::Began, S::Changed, S::Ended}));
    EXPECT_EQ(events, (std::vector<std::string>{"down", "cancel"}));
    EXPECT_FALSE(button->isHighlighted());

    // A disabled control passes its touches on: the tap of the area recognises
    // and cancels the touch, which reaches the area through the responder chain.
    events.clear();
    area->calls.clear();
    button->setEnabled(false);
    EXPECT_EQ(button->state(), ControlStates::Disabled);
    tap({30, 30});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(tapStates, (States{S::Ended}));
    EXPECT_EQ(area->calls, (std::vector<std::string>{"began", "cancelled"}));
}

TEST_F(ControlTest, RemovingTargetsAndSendingByCode) {
    // Only the named event is taken from the target; its other registrations remain.
    button->removeTarget(this, ControlEvent::TouchDown);
    EXPECT_EQ(button->allControlEvents() & ControlEvent::TouchDown, 0u);
    // Both events are sent, but TouchDown has no handler left, so one name arrives.
    button->sendActionsForControlEvents(ControlEvent::TouchUpInside | ControlEvent::TouchDown);
    EXPECT_EQ(events, (std::vector<std::string>{"upInside"}));
    // The handlers were registered under this, so a null target here stands for all targets.
    button->removeTarget(nullptr);
    EXPECT_EQ(button->allControlEvents(), 0u);
}

}  // namespace
}  // namespace platform::ui
