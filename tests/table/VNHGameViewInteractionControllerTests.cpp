// The table's gestures through the real touch dispatch: which recogniser sees
// which touch, what taps, swipes and drags report to the delegate, and the
// drag step that waits for a flying card. The delegate here only records.
#include <gtest/gtest.h>

#include "model/VNHCard.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Control.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/Window.h"
#include "table/TableTestSupport.h"
#include "table/VNHCardView.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHGameViewController.h"
#include "table/VNHGameViewInteractionController.h"
#include "table/VNHTablePlay.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;
using namespace tabletest;

namespace {

// Turns each reported gesture into a short text, so a test can compare what was reported, how
// often and in which order. It does not note which card view was passed; tests check that through
// the controller's current card.
class RecordingDelegate : public VNHGameViewInteractionControllerDelegate {
public:
    // One answer for whichever card is asked about. The question itself is not logged, so asking
    // leaves no trace in calls.
    bool playable = true;
    std::vector<std::string> calls;

    bool canPlayCard(const VNHCard*) const override { return playable; }
    void handleDrawCardFromDrawPileView(const std::shared_ptr<VNHDrawPileView>& pile) override {
        // A null pile gets its own text, so a draw reported without a pile cannot pass for a
        // normal one.
        calls.push_back(pile ? "draw pile" : "draw pile (none)");
    }
    void handlePlayCardView(const VNHCardViewRef&) override { calls.push_back("play"); }
    void handleDiscardCardView(const VNHCardViewRef&) override { calls.push_back("discard"); }
    void handleDrawCardView(const VNHCardViewRef&) override { calls.push_back("draw card"); }
    void handleCancelCardView(const VNHCardViewRef&) override { calls.push_back("cancel"); }
    void handleSelectCardView(const VNHCardViewRef&) override { calls.push_back("select"); }
    void cardViewWillDiscardOnDrop(const VNHCardViewRef&, bool flick) override {
        // The flick flag goes into the text because a preview caused by speed and one caused by
        // height would otherwise read the same.
        calls.push_back(flick ? "will discard (flick)" : "will discard");
    }
    void cardViewWillPlayOnDrop(const VNHCardViewRef&, bool flick) override {
        calls.push_back(flick ? "will play (flick)" : "will play");
    }
    void cardViewWillNotPlayOnDrop(const VNHCardViewRef&) override { calls.push_back("will not play"); }
    void cardViewWillCancelOnDrop(const VNHCardViewRef&) override { calls.push_back("will cancel"); }
    void prepareHandcardCancelForDragging(const VNHCardViewRef&) override { calls.push_back("prepare hand"); }
    void prepareSelectCancelForDragging(const VNHCardViewRef&) override { calls.push_back("prepare select"); }
    void preparePlayCancelForDragging(const VNHCardViewRef&) override { calls.push_back("prepare play"); }
    void prepareDiscardCancelForDragging(const VNHCardViewRef&) override { calls.push_back("prepare discard"); }
    void handleTapOnLevelOverlay() override { calls.push_back("level overlay"); }
    void handleTapOnAnywhereView() override { calls.push_back("anywhere"); }
};

using Calls = std::vector<std::string>;

// A small table in a window: the root (anywhere) view holds the centre view,
// the card slot, the draw pile and two hand cards, laid out apart.
class InteractionTest : public TableTest {
protected:
    // Resets the shared animation engine, touch dispatcher and screen reader before building a
    // window, so nothing left by an earlier test takes part. The controller comes after the slot
    // and root it is created with; the pile, centre and cards are then handed to it one by one,
    // which is when they get their recognisers.
    void SetUp() override {
        TableTest::SetUp();
        useProfile(kScale3);  // tall enough, and heights read as they are
        AnimationEngine::shared().reset();
        TouchDispatcher::shared().reset();
        ScreenReader::reset();
        window = Window::create();
        root = std::make_shared<View>(window->bounds());
        window->addSubview(root);
        window->makeKeyAndVisible();
        centre = std::make_shared<View>(Rect(0, 100, 320, 150));
        slot = std::make_shared<View>(Rect(100, 300, 120, 100));
        pile = std::make_shared<VNHDrawPileView>(Rect(250, 470, 60, 80));
        // The braces need elements of one type, so the pile is converted to a plain ViewRef like
        // the other two.
        for (const auto& v : {centre, slot, ViewRef(pile)}) root->addSubview(v);
        pile->setEnabled(true);
        card = makeCard(Rect(20, 440, 60, 90), 4);
        other = makeCard(Rect(110, 440, 60, 90), 5);
        delegate = std::make_shared<RecordingDelegate>();
        controller = VNHGameViewInteractionController::create(nullptr, slot, root, delegate);
        controller->setDrawPile(pile);
        controller->setExpeditionProgressView(centre);
        for (const auto& c : {card, other}) controller->addInteractionGestureRecognizerToCardView(*c);
    }
    // Clears the shared reader, dispatcher and engine while the controller and window still exist,
    // then releases those two before the base fixture cleans up.
    void TearDown() override {
        ScreenReader::reset();
        TouchDispatcher::shared().reset();
        AnimationEngine::shared().reset();
        controller.reset();
        window.reset();
        TableTest::TearDown();
    }
    // Makes a card of colour 0 lying in the hand. It has no gestures yet: SetUp attaches them, so
    // a card made later in a test would ignore touches until it is given to the controller too.
    VNHCardViewRef makeCard(Rect frame, uint8_t value) {
        auto v = std::make_shared<VNHCardView>(frame);
        v->setCard(VNHCard::cardForExpeditionType(0, value));
        v->setCardState(kVNHCardViewStateHandheld);
        root->addSubview(v);
        return v;
    }
    // The centre of a view in window points, which is what sendTouch takes. The frame is in the
    // superview's coordinates, so the view must have a superview. The first card, framed at (20,
    // 440) and 60 by 90, gives (50, 485).
    static Point middle(const ViewRef& v) {
        const Rect f = v->superview()->convertRect(v->frame(), nullptr);
        return Point{f.midX(), f.midY()};
    }
    // Down and up at one point, 0.05 seconds apart and with no movement between, so no swipe or
    // drag can claim it.
    void tap(Point p) {
        advance(0.5);  // apart from the touch before
        Window::sendTouch(TouchPhase::Began, p);
        advance(0.05);
        Window::sendTouch(TouchPhase::Ended, p);
    }
    // A straight stroke in `steps` moves, dt apart; lifted at the end unless not.
    void stroke(Point from, Point to, int steps, double dt, bool lift = true) {
        Window::sendTouch(TouchPhase::Began, from);
        // Counting starts at 1 because the Began touch already stands at the start; the last step
        // lands on the end point. The speed follows from distance, steps and dt: 60 points in 4
        // steps of 0.02 take 0.08 seconds, about 750 points a second.
        for (int i = 1; i <= steps; ++i) {
            advance(dt);
            // The cast matters: dividing two integers would give 0 until the last step and turn
            // the stroke into one jump.
            const double f = double(i) / steps;
            Window::sendTouch(TouchPhase::Moved, Point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        // Without the lift the finger stays down, and the caller has to send the Ended touch
        // itself.
        if (!lift) return;
        advance(dt);
        Window::sendTouch(TouchPhase::Ended, to);
    }
    // Slowly: the finger rests before it lifts, so the height decides.
    void slowDrag(Point from, Point to) {
        // Twenty steps of 0.05 seconds spread the way over one second, so the 85 points from the
        // hand to height 400 go by at 85 points a second.
        stroke(from, to, 20, 0.05, false);
        advance(0.3);
        // A second report of the same point after a pause shows the finger standing still, so no
        // speed from the stroke is left when it lifts.
        Window::sendTouch(TouchPhase::Moved, to);
        advance(0.3);
        Window::sendTouch(TouchPhase::Ended, to);
    }
    // Hands over the log and empties it in one go, so the next expectation sees just what was
    // reported since this one.
    Calls take() { return std::exchange(delegate->calls, {}); }
    // Empties the log as well. It suits fast strokes, where the number of previews before the
    // final report is not fixed; an empty log gives an empty text.
    std::string lastCall() {
        const Calls calls = take();
        return calls.empty() ? "" : calls.back();
    }

    std::shared_ptr<Window> window;
    ViewRef root, centre, slot;
    std::shared_ptr<VNHDrawPileView> pile;
    VNHCardViewRef card, other;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<VNHGameViewInteractionController> controller;
};

TEST_F(InteractionTest, ViewSetsAreMovedAndNotDoubled) {
    const auto countOwn = [](const View& v) { return v.gestureRecognizers().size(); };
    EXPECT_EQ(countOwn(*pile), 3u);  // tap, swipe up, swipe left
    EXPECT_EQ(countOwn(*slot), 2u);
    EXPECT_EQ(countOwn(*root), 1u);
    EXPECT_EQ(countOwn(*centre), 2u);  // swipe down, tap
    EXPECT_EQ(countOwn(*card), 2u);
    // Handing over the same pile or card again must not stack a second set of recognisers, which
    // could report one touch twice.
    controller->setDrawPile(pile);
    controller->addInteractionGestureRecognizerToCardView(*card);
    EXPECT_EQ(countOwn(*pile), 3u);
    EXPECT_EQ(countOwn(*card), 2u);
    auto newPile = std::make_shared<VNHDrawPileView>(Rect(0, 0, 10, 10));
    controller->setDrawPile(newPile);
    // A replaced pile loses its recognisers; otherwise touches on the old view could still draw a
    // card.
    EXPECT_EQ(countOwn(*pile), 0u);
    EXPECT_EQ(countOwn(*newPile), 3u);
    controller->removeInteractionGestureRecognizerFromCardView(*card);
    EXPECT_EQ(countOwn(*card), 0u);
}

// The delegate only records, so the card's state does not change by itself after a tap. The test
// sets each state by hand and checks both the report and what becomes of the current card.
TEST_F(InteractionTest, TapOnACardActsByItsState) {
    struct Case {
        int32_t state;
        Calls calls;
        bool becomesCurrent;
    } cases[] = {
        {kVNHCardViewStateHandheld, {"select"}, true},
        {kVNHCardViewStateSelected, {"select"}, false},
        {kVNHCardViewStatePlayed, {"cancel"}, false},
        {kVNHCardViewStateDiscarded, {"cancel"}, false},
        {kVNHCardViewStateDrawable, {"draw card"}, false},
        // A disabled card passes its touch to the table.
        {kVNHCardViewStateInteractionDisabled, {"anywhere"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        card->setCardState(c.state);
        // Starting from the other card keeps three results apart: still the other card means
        // untouched, the tapped card means it took over, and null means the current card was
        // cleared.
        controller->setCurrentCardView(other);
        tap(middle(card));
        EXPECT_EQ(take(), c.calls);
        EXPECT_EQ(controller->currentCardView(), c.state == kVNHCardViewStateInteractionDisabled ? other
                                                 : c.becomesCurrent ? card
                                                                    : nullptr);
    }
}

TEST_F(InteractionTest, DrawPileTakesTapsAndSwipesOnlyWhileEnabled) {
    // A current card is set so that the test can see the draw clear it.
    controller->setCurrentCardView(card);
    tap(middle(pile));
    EXPECT_EQ(take(), Calls{"draw pile"});
    EXPECT_EQ(controller->currentCardView(), nullptr);
    // This is (280, 510). The strokes from here run 60 points in 0.08 seconds, quick enough to
    // count as swipes.
    const Point m = middle(pile);
    stroke(m, Point{m.x, m.y - 60}, 4, 0.02);  // up
    advance(1);
    stroke(m, Point{m.x - 60, m.y}, 4, 0.02);  // left
    EXPECT_EQ(take(), (Calls{"draw pile", "draw pile"}));
    advance(1);
    stroke(m, Point{m.x, m.y + 60}, 4, 0.02);  // down: not the pile's
    // The pile has recognisers for a tap, up and left. A downward stroke matches none of them, and
    // having moved, it does not count as a tap on the table either.
    EXPECT_EQ(take(), Calls{});

    // A disabled pile's tap falls through to the table.
    pile->setEnabled(false);
    advance(1);
    tap(middle(pile));
    EXPECT_EQ(take(), Calls{"anywhere"});
    advance(1);
    stroke(m, Point{m.x, m.y - 60}, 4, 0.02);
    // The tap above got through to the table, but the root view has a single recogniser, for taps,
    // so a swipe falling through finds nothing to take it.
    EXPECT_EQ(take(), Calls{});
}

TEST_F(InteractionTest, DrawablePileTopTakesTapsButNotDrags) {
    card->setCardState(kVNHCardViewStateDrawable);
    slowDrag(middle(card), Point{160, 200});
    EXPECT_EQ(take(), Calls{});
    // No outcome at all shows that the drag never began. A drag that began and was called off
    // would leave the cancel outcome instead, as the slow drag test shows.
    EXPECT_EQ(controller->panOutcome(), VNHPanOutcomeNone);
    advance(1);
    tap(middle(card));
    EXPECT_EQ(take(), Calls{"draw card"});
}

// Follows one card through all three height bands: above 450 points it goes back to the hand, from
// 450 up to 360 it is discarded, and higher up it is played. A preview is sent when the band
// changes, not on each movement. The state between drags is set by hand because the delegate does
// not change it.
TEST_F(InteractionTest, SlowDragReportsEachOutcomeChangeOnceAndDropsByHeight) {
    const Point start = middle(card);
    slowDrag(start, Point{start.x, 400});  // 360 < y <= 450: discard
    // The drag starts at 485, in the cancel band. Cancel is also the outcome a drag starts with,
    // so there is no "will cancel" first; the first change comes on crossing 450.
    EXPECT_EQ(take(), (Calls{"prepare hand", "will discard", "discard"}));
    EXPECT_EQ(controller->currentCardView(), card);
    EXPECT_FALSE(card->isPanning());
    // The outcome is back at cancel after the drop, ready for the next drag. That is why the next
    // one, which starts at 400, reports "will discard" again at once.
    EXPECT_EQ(controller->panOutcome(), VNHPanOutcomeCancel);
    // The finger took hold of the card at its middle, so the card's centre ends exactly where the
    // finger stopped.
    EXPECT_DOUBLE_EQ(card->center().y, 400);

    card->setCardState(kVNHCardViewStateDiscarded);
    advance(1);
    slowDrag(Point{start.x, 400}, Point{start.x, 200});  // up into the tracks: play
    EXPECT_EQ(take(), (Calls{"prepare discard", "will discard", "will play", "play"}));

    card->setCardState(kVNHCardViewStatePlayed);
    advance(1);
    slowDrag(Point{start.x, 200}, Point{start.x, 520});  // back to the hand: cancel
    // Starting at 200, the card passes the play band, then 360 and 450 on its way down, so all
    // three previews come in turn.
    EXPECT_EQ(take(), (Calls{"prepare play", "will play", "will discard", "will cancel", "cancel"}));
    EXPECT_EQ(controller->currentCardView(), nullptr);

    // A card that cannot be laid reads "not play" high up and goes back.
    card->setCardState(kVNHCardViewStateHandheld);
    // Only the delegate's answer changes here; the heights are the same as before.
    delegate->playable = false;
    advance(1);
    slowDrag(start, Point{start.x, 250});
    // The drop is still reported as "play", even though the preview said the card cannot be laid.
    // The refusal is left to the delegate, while the controller clears its current card.
    EXPECT_EQ(take(), (Calls{"prepare hand", "will discard", "will not play", "play"}));
    EXPECT_EQ(controller->currentCardView(), nullptr);
}

TEST_F(InteractionTest, FastUpwardDragRepeatsItsPlayPreviewAndPlaysFromLowDown) {
    const Point start = middle(card);
    // From 485 to 250 in 12 steps of 0.02 seconds is 235 points in 0.24 seconds.
    stroke(start, Point{start.x, 250}, 12, 0.02);  // about 1000 points a second upwards
    const Calls calls = take();
    // Stops the test here if the list is too short, since front() and back() on an empty vector
    // are undefined.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), "prepare hand");
    EXPECT_EQ(calls.back(), "play");
    const auto flicks = std::count(calls.begin(), calls.end(), "will play (flick)");
    EXPECT_GE(flicks, 3) << "every movement of a flick reports again";

    // Thrown upwards, it is played even when let go low on the screen.
    card->setCardState(kVNHCardViewStateHandheld);
    // The first stroke carried the card upwards, so it is put back by hand under the point where
    // the next stroke begins.
    card->setCenter(start);
    controller->setCurrentCardView(nullptr);
    advance(1);
    // The stroke ends at 465, which by height alone would mean cancel. Sixty points in 0.08
    // seconds, about 750 points a second upwards, make it a play. It starts at 525, just inside
    // the card, whose lower edge is at 530.
    stroke(Point{start.x, 525}, Point{start.x, 465}, 4, 0.02);
    EXPECT_EQ(lastCall(), "play");
    // Thrown downwards, it goes back from anywhere.
    card->setCardState(kVNHCardViewStatePlayed);
    card->setCenter(Point{start.x, 150});
    controller->setCurrentCardView(card);
    advance(1);
    // The mirror case: 250 lies in the play band, but 100 points in 0.08 seconds downwards, about
    // 1250 points a second, turn the drop into a cancel.
    stroke(Point{start.x, 150}, Point{start.x, 250}, 4, 0.02);
    EXPECT_EQ(lastCall(), "cancel");
}

TEST_F(InteractionTest, HandCardDragIsRefusedWhileTheCurrentCardIsStillOnItsWay) {
    // A current card that is still marked as in the hand, or disabled, has not settled into being
    // selected, played or discarded. In both states a drag of another card must leave no mark: no
    // report, no movement, no panning flag and no change of the current card.
    for (int32_t state : {kVNHCardViewStateHandheld, kVNHCardViewStateInteractionDisabled}) {
        SCOPED_TRACE(state);
        other->setCardState(state);
        controller->setCurrentCardView(other);
        const Point before = card->center();
        slowDrag(middle(card), Point{160, 200});
        EXPECT_EQ(take(), Calls{});
        EXPECT_EQ(card->center(), before);
        EXPECT_FALSE(card->isPanning());
        EXPECT_EQ(controller->currentCardView(), other);
        advance(1);
    }
    // With the other card selected the drag goes ahead (the screen takes it back).
    other->setCardState(kVNHCardViewStateSelected);
    // The card starts in the same place as before, since the refused drags did not move it. Only
    // the state of the other card differs, and now the whole drag is reported.
    slowDrag(middle(card), Point{160, 200});
    EXPECT_EQ(take(), (Calls{"prepare hand", "will discard", "will play", "play"}));
}

TEST_F(InteractionTest, WhileACardIsDraggedNoOtherTouchReachesARecogniser) {
    // The flag is set by hand, with no finger down, so the test checks the block itself and not
    // the course of a drag.
    card->setIsPanning(true);  // the drag of the current card goes on
    controller->setCurrentCardView(card);
    tap(middle(other));
    tap(middle(pile));
    // This point lies above the centre view, which starts at 100, so the touch would land on the
    // bare table. Together with the card and the pile, three kinds of target are covered.
    tap(Point{300, 50});
    slowDrag(middle(other), Point{160, 200});
    EXPECT_EQ(take(), Calls{});
}

TEST_F(InteractionTest, PlayedCardInTheSlotIsDraggedOrSwipedBack) {
    // As after a play: the card lies in the slot, which takes touches then.
    card->setCardState(kVNHCardViewStatePlayed);
    slot->addSubview(card);
    // In the slot's own coordinates. The card is 60 by 90, so in the window it covers x 90 to 150
    // and y 335 to 425.
    card->setCenter(Point{20, 80});
    controller->setCurrentCardView(card);
    // This gives (200, 320) in the window: inside the slot but beside the card. The drag below
    // therefore starts on the slot and still moves the card lying in it.
    const Point slotSpot = slot->convertPoint(Point{100, 20}, nullptr);
    slowDrag(slotSpot, Point{slotSpot.x, 520});
    // The start at 320 is in the play band, so that preview comes first, followed by discard below
    // 360 and cancel below 450.
    EXPECT_EQ(take(), (Calls{"prepare play", "will play", "will discard", "will cancel", "cancel"}));
    EXPECT_EQ(controller->currentCardView(), nullptr);

    // A swipe down on the centre takes the played card back...
    card->setCardState(kVNHCardViewStatePlayed);
    controller->setCurrentCardView(card);
    advance(1);
    // The stroke lies within the centre view, which spans 100 to 250, and well away from the card,
    // so it is the centre's swipe that takes the card back.
    stroke(Point{40, 150}, Point{40, 210}, 4, 0.02);
    EXPECT_EQ(take(), Calls{"cancel"});
    EXPECT_EQ(controller->currentCardView(), nullptr);
    // ...but only while it lies in the slot.
    root->addSubview(card);
    // The card is still current and still marked as played. The one difference from the swipe
    // before is its superview, so that is what decides here.
    controller->setCurrentCardView(card);
    advance(1);
    stroke(Point{40, 150}, Point{40, 210}, 4, 0.02);
    EXPECT_EQ(take(), Calls{});
}

TEST_F(InteractionTest, SlotTapDeselectsTheSelectedCard) {
    card->setCardState(kVNHCardViewStateSelected);
    controller->setCurrentCardView(card);
    // The middle of the slot is (160, 350). The selected card lies elsewhere, in the hand, so the
    // tap reaches it through the controller's current card and not by position.
    tap(middle(slot));
    EXPECT_EQ(take(), Calls{"cancel"});
    EXPECT_EQ(controller->currentCardView(), nullptr);
    // Without a card to take back the slot keeps its touches to itself.
    advance(1);
    tap(middle(slot));
    // Not even "anywhere" is reported: unlike a disabled card or pile, an empty slot does not pass
    // the tap on to the table.
    EXPECT_EQ(take(), Calls{});
}

TEST_F(InteractionTest, TableTapDeselectsUnlessItLandsOnTheLevelOverlay) {
    const Rect overlay(20, 20, 200, 60);
    // The lambda refers to a local of this test, so it may be called only while the test body
    // runs. TearDown sends no touches before it drops the controller.
    controller->setLevelOverlayHitTest([&overlay](Point p) { return overlay.contains(p); });
    card->setCardState(kVNHCardViewStateSelected);
    controller->setCurrentCardView(card);
    tap(Point{100, 50});
    // The table hears of the tap in both cases, and first. On the overlay the second report
    // replaces the cancel, so the controller leaves the selected card current.
    EXPECT_EQ(take(), (Calls{"anywhere", "level overlay"}));
    EXPECT_EQ(controller->currentCardView(), card);
    advance(1);
    // Below the centre view, which ends at 250, and above the slot, which starts at 300, so the
    // tap meets the bare table outside the overlay.
    tap(Point{100, 270});
    EXPECT_EQ(take(), (Calls{"anywhere", "cancel"}));
    EXPECT_EQ(controller->currentCardView(), nullptr);
    // Nothing selected: only the table hears of it.
    card->setCardState(kVNHCardViewStatePlayed);
    // A played card is current this time. A table tap gives up a selection, but it does not take
    // back a card that has been played.
    controller->setCurrentCardView(card);
    advance(1);
    tap(Point{100, 270});
    EXPECT_EQ(take(), Calls{"anywhere"});
}

TEST_F(InteractionTest, VoiceOverActivatingTheJustDiscardedCardDrawsFromAnEnabledPile) {
    card->setCardState(kVNHCardViewStateDiscarded);
    controller->setCurrentCardView(card);
    ScreenReader::setRunning(true);
    ScreenReader::setFocus(AccessibilityItem(ViewRef(card)));
    ASSERT_TRUE(accessibilityElementIsFocused(*card));
    pile->setEnabled(false);
    // The activation counts as handled even though the pile is disabled; only its effect is
    // missing. Nothing is cancelled either, which is what an ordinary tap on a discarded card
    // would do.
    ASSERT_TRUE(ScreenReader::activateFocusedItem());
    EXPECT_EQ(take(), Calls{});
    EXPECT_EQ(controller->currentCardView(), card);
    advance(1);
    pile->setEnabled(true);
    ASSERT_TRUE(ScreenReader::activateFocusedItem());
    EXPECT_EQ(take(), Calls{"draw pile"});
    EXPECT_EQ(controller->currentCardView(), nullptr);
}

TEST_F(InteractionTest, DragStepWaitsForTheFlyingCardToLand) {
    card->setCardState(kVNHCardViewStateDiscarded);
    controller->setCurrentCardView(card);
    const Point start = middle(card);
    // The finger stays down at 380, so the drag is under way in the discard band when the card is
    // marked as flying.
    stroke(start, Point{start.x, 380}, 10, 0.05, false);
    // Drops the reports from the start of the drag; the test is about what follows.
    take();
    card->setIsAnimating(true);  // say, flying back from its pile
    const Point before = card->center();
    advance(0.3);
    // From 380 to 200 in 0.3 seconds is 600 points a second, so this movement reads as a flick.
    // The lift after a further rest at the same point gives the plain preview.
    Window::sendTouch(TouchPhase::Moved, Point{start.x, 200});
    advance(0.3);
    Window::sendTouch(TouchPhase::Ended, Point{start.x, 200});
    EXPECT_EQ(card->center(), before);
    EXPECT_EQ(take(), (Calls{"will play (flick)", "will play"}));  // the previews do not wait
    // Landing lets the waiting step run. The card then jumps to the last finger position, the drop
    // is reported and the panning flag is cleared, in this one call.
    card->resetIsAnimatingAndCallCompletionBlock(true, true);
    EXPECT_EQ(take(), Calls{"play"});
    EXPECT_DOUBLE_EQ(card->center().y, 200);
    EXPECT_FALSE(card->isPanning());
}

TEST_F(InteractionTest, OverlayButtonsGoToTheCurrentCard) {
    card->setCardState(kVNHCardViewStateSelected);
    controller->setCurrentCardView(card);
    // The buttons name no card, so the controller supplies its current one. Play and discard leave
    // it current because the card is still in use; cancel clears it.
    controller->handleTapOnOverlayPlayButton();
    controller->handleTapOnOverlayDiscardButton();
    EXPECT_EQ(controller->currentCardView(), card);
    controller->handleTapOnOverlayCancelButton();
    EXPECT_EQ(controller->currentCardView(), nullptr);
    EXPECT_EQ(take(), (Calls{"play", "discard", "cancel"}));
    controller->handleTapOnOverlayPlayButton();  // no card: nothing
    EXPECT_EQ(take(), Calls{});
}

// The game screen in a window with its own gestures: the local player is to
// move, the opponent waits to be told; sounds and game events are logged.
class ScreenGestureTest : public PlayingTableTest {
protected:
    void SetUp() override {
        PlayingTableTest::SetUp();
        AnimationEngine::shared().reset();
        TouchDispatcher::shared().reset();
        ScreenReader::reset();
        // The collaborators are shared by the whole class, not held by one screen, so a test that
        // replaces them has to put them back. They are kept here and restored in TearDown.
        kept = VNHGameViewController::collaborators();
        platform::NotificationCenter::defaultCenter().addObserver(this, "", nullptr, [this](const platform::Notification& n) {
            // Finding the prefix at position 0 means the name starts with it, so other
            // notifications are left out of the log.
            if (n.name.rfind("VNHEvent", 0) == 0) events.push_back(n.name);
        });
    }
    void TearDown() override {
        // The observer's lambda captures this fixture, so it has to go before the fixture does.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        ScreenReader::reset();
        TouchDispatcher::shared().reset();
        VNHGameViewController::setCollaborators(kept);
        controller.reset();
        window.reset();
        PlayingTableTest::TearDown();
    }
    // Brings the screen to the local player's turn and puts it into a window. The log of sounds
    // and events starts empty afterwards, so a test sees only what its own gestures cause. A
    // failed ASSERT in here leaves this helper but not the test that called it.
    void open() {
        game = playedGame(7, 6);
        // After six moves it may be the opponent's turn; one more move then hands the turn over,
        // and the ASSERT below confirms it.
        if (game->currentPlayer() != game->myGamePlayer()) playOneMove(*game, 3);
        ASSERT_EQ(game->currentPlayer(), game->myGamePlayer());
        std::static_pointer_cast<Record>(game->opponentGamePlayer()->player())->behaviour =
            std::make_shared<CountingBehaviour>();
        screen = showGame(game);
        window = Window::create();
        // The view fills the window, so the frames of its direct children can be read as window
        // points.
        screen->view()->setFrame(window->bounds());
        window->addSubview(screen->view());
        window->makeKeyAndVisible();
        controller = std::dynamic_pointer_cast<VNHGameViewInteractionController>(screen->interactionController());
        ASSERT_TRUE(controller);
        // The turn loop starts once the screen is in place. The second that follows lets the
        // opening animations finish before any touch.
        flow->continueGame();
        advance(1.0);
        sounds.clear();
        events.clear();
    }
    // A hand card and a point of it that a touch there reaches.
    std::pair<VNHCardViewRef, Point> reachable(bool playable) {
        // Cards in a hand can cover one another, so a card's middle may belong to its neighbour.
        // Nine points are tried on each suitable card until the window's own hit test answers with
        // that card or a view inside it.
        for (const auto& v : screen->handcardViews()) {
            if (screen->canPlayCard(v->card()) != playable) continue;
            const Rect f = v->superview()->convertRect(v->frame(), nullptr);
            for (double fy : {0.3, 0.5, 0.15})
                for (double fx : {0.5, 0.2, 0.8}) {
                    const Point p{f.minX() + f.width() * fx, f.minY() + f.height() * fy};
                    const ViewRef hit = window->hitTest(p, nullptr);
                    if (hit && (hit == v || hit->isDescendantOfView(v.get()))) return {v, p};
                }
        }
        // No card found is reported as a null view, which callers must check before they use the
        // point.
        return {nullptr, {}};
    }
    // A point of the bare table: the touch lands on no card, control or pile.
    Point bareTable() {
        // Scans from the top in steps of 10 points down and 20 across, and takes the first point
        // that qualifies. The result holds only for the current layout: once an overlay or a card
        // has moved, it has to be looked up again. No such point gives (-1, -1).
        for (double y = 20; y < 560; y += 10)
            for (double x = 20; x < 300; x += 20) {
                const ViewRef hit = window->hitTest(Point{x, y}, nullptr);
                if (hit && !dynamic_cast<Control*>(hit.get()) && !dynamic_cast<VNHCardView*>(hit.get()) &&
                    hit != screen->drawPileView())
                    return Point{x, y};
            }
        return Point{-1, -1};
    }
    // Unlike the tap of the plain fixture, this one runs a second afterwards, so the screen's
    // reaction has played out before a test looks at a card's state.
    void tap(Point p) {
        advance(0.5);
        Window::sendTouch(TouchPhase::Began, p);
        advance(0.05);
        Window::sendTouch(TouchPhase::Ended, p);
        advance(1.0);
    }
    void slowDrag(Point from, Point to) {
        advance(0.5);
        Window::sendTouch(TouchPhase::Began, from);
        for (int i = 1; i <= 20; ++i) {
            advance(0.05);
            const double f = i / 20.0;
            Window::sendTouch(TouchPhase::Moved, Point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        // The finger rests before and after repeating its last point, so the height of the drop
        // decides and not the speed of the way there.
        advance(0.6);
        Window::sendTouch(TouchPhase::Moved, to);
        advance(0.3);
        Window::sendTouch(TouchPhase::Ended, to);
        advance(1.0);
    }
    // Searches everything since the log was last emptied, so a test clears the sounds just before
    // the gesture it asks about.
    bool heard(const std::string& sound) const { return std::find(sounds.begin(), sounds.end(), sound) != sounds.end(); }

    VNHGameViewControllerCollaborators kept;
    std::shared_ptr<VNHGameState> game;
    std::shared_ptr<Window> window;
    std::shared_ptr<VNHGameViewInteractionController> controller;
    std::vector<std::string> events;
};

TEST_F(ScreenGestureTest, ScreenHandsItsViewsToTheGestures) {
    open();
    // The gestures work on the screen's own views and report back to the screen itself, so a touch
    // here runs through the same objects that the table shows.
    EXPECT_EQ(controller->anywhereView(), screen->view());
    EXPECT_EQ(controller->drawPile(), screen->drawPileView());
    ASSERT_TRUE(controller->playerSlotOverlayView());
    ASSERT_TRUE(controller->expeditionProgressView());
    EXPECT_EQ(controller->expeditionProgressView()->superview(), screen->view());
    EXPECT_EQ(controller->interactionDelegate(), screen);
}

TEST_F(ScreenGestureTest, TableTapDeselectsButATapOnTheLevelOverlayOpensTheGoals) {
    int goalsShown = 0;
    Rect overlay;
    // Works on a copy and replaces two hooks, so the other collaborators stay as they were. It is
    // set before open() builds the screen.
    auto c = VNHGameViewController::collaborators();
    // The rectangle is read anew on each call. It starts out empty, so the first tap counts as
    // bare table, and the test can move the overlay under the same point later.
    c.levelOverlayContainsPoint = [&overlay](VNHGameViewController&, Point p) { return overlay.contains(p); };
    c.showLevelGoals = [&goalsShown](VNHGameViewController&) { ++goalsShown; };
    VNHGameViewController::setCollaborators(c);
    open();
    auto [card, at] = reachable(true);
    ASSERT_TRUE(card);
    tap(at);
    ASSERT_EQ(card->cardState(), kVNHCardViewStateSelected);
    const Point bare = bareTable();  // beside the action overlay, now shown
    ASSERT_GE(bare.x, 0);
    tap(bare);
    EXPECT_EQ(goalsShown, 0);
    EXPECT_EQ(card->cardState(), kVNHCardViewStateHandheld);
    EXPECT_EQ(controller->currentCardView(), nullptr);

    // On the overlay: the goals open (which puts the selection away too),
    // and the hand can be dragged afterwards.
    tap(at);
    ASSERT_EQ(card->cardState(), kVNHCardViewStateSelected);
    // A 10 by 10 square around the point tapped before. The second tap goes to the same place, so
    // only the overlay makes the difference.
    overlay = Rect(bare.x - 5, bare.y - 5, 10, 10);
    tap(bare);
    EXPECT_EQ(goalsShown, 1);
    EXPECT_EQ(card->cardState(), kVNHCardViewStateHandheld);
    EXPECT_EQ(controller->currentCardView(), nullptr);
    // Takes the overlay away again, so the last part is an ordinary drag from the hand.
    overlay = Rect();
    sounds.clear();
    // The sound proves that a drag started: no leftover current card blocks the hand after the
    // goals were opened.
    slowDrag(at, Point{at.x, at.y - 30});
    EXPECT_TRUE(heard("Start Dragging Card From Hand"));
}

TEST_F(ScreenGestureTest, DraggingTheSelectedCardOntoTheDiscardRowDiscardsIt) {
    open();
    // A card that cannot be laid, so discarding is the one way left to use it.
    auto [card, at] = reachable(false);
    ASSERT_TRUE(card);
    tap(at);
    ASSERT_EQ(card->cardState(), kVNHCardViewStateSelected);
    sounds.clear();
    slowDrag(at, Point{at.x, 420});  // counts as 390 on this long screen: the discard row
    EXPECT_EQ(card->cardState(), kVNHCardViewStateDiscarded);
    ASSERT_TRUE(screen->currentProposedMove());
    EXPECT_EQ(screen->currentProposedMove()->cardDiscarded(), card->card());
    EXPECT_NE(std::find(events.begin(), events.end(), VNHEventPlayerStartedDraggingCard), events.end());
    // The card was already selected, so picking it up is not a start from the hand. The event is
    // posted all the same, which shows that the drag did begin.
    EXPECT_FALSE(heard("Start Dragging Card From Hand"));
    EXPECT_FALSE(card->isPanning());
}

TEST_F(ScreenGestureTest, DraggingAnotherHandCardTakesThePlayedCardBackFirst) {
    open();
    auto [played, at] = reachable(true);
    ASSERT_TRUE(played);
    tap(at);
    // Calls the button's handler directly; the test is about the drag that follows, not about
    // hitting the button.
    controller->handleTapOnOverlayPlayButton();
    advance(1.0);
    ASSERT_EQ(played->cardState(), kVNHCardViewStatePlayed);
    // Looked up only after the play, since the first card has left the hand and the points found
    // earlier may no longer fit.
    auto [dragged, from] = reachable(false);
    ASSERT_TRUE(dragged);
    sounds.clear();
    slowDrag(from, Point{from.x, from.y - 40});  // still in the hand: it goes back too
    EXPECT_TRUE(heard("Start Dragging Card From Hand"));
    EXPECT_EQ(played->cardState(), kVNHCardViewStateHandheld);
    EXPECT_EQ(dragged->cardState(), kVNHCardViewStateHandheld);
    // Two things had to happen: the played card's move was withdrawn, and the short drag made no
    // new one.
    EXPECT_FALSE(screen->currentProposedMove());
    EXPECT_EQ(controller->currentCardView(), nullptr);
}

// Once the laid card lies in its slot, the table's own ways of taking it
// back work through the real touch path: a click on its number in its track
// (all the player sees of it then), a swipe down on the expedition area, and
// dragging the card itself back down into the hand. A click on another
// colour's track leaves it laid.
TEST_F(ScreenGestureTest, ALaidCardInItsSlotComesBackByAClickOnItsNumberBySwipeDownOrByDraggingItOut) {
    enum class Way { ClickOnItsNumber, ClickOnAnotherTrack, SwipeDown, DragOut };
    const struct {
        const char* name;
        Way way;
        bool takenBack;
    } ways[] = {
        {"click on its number", Way::ClickOnItsNumber, true},
        {"click on another colour's track", Way::ClickOnAnotherTrack, false},
        {"swipe down", Way::SwipeDown, true},
        {"drag out", Way::DragOut, true},
    };
    // Each way opens its own screen and game, because taking the card back changes the board the
    // next way would start from.
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        open();
        auto [card, at] = reachable(true);
        ASSERT_TRUE(card);
        tap(at);
        controller->handleTapOnOverlayPlayButton();
        advance(1.0);
        ASSERT_EQ(card->cardState(), kVNHCardViewStatePlayed);
        // The swipe down works only on a card that lies in the slot, so this has to hold before
        // the ways are tried.
        ASSERT_EQ(card->superview(), screen->o_playerCardSlotOverlay.lock());
        const uint8_t colour = card->card()->expeditionType();
        // Where a touch lands on what the view shows: the point's hit view is
        // the view itself or lies inside it.
        const auto reaches = [&](Point p, const ViewRef& view) {
            const ViewRef hit = window->hitTest(p, nullptr);
            return hit && (hit == view || hit->isDescendantOfView(view.get()));
        };
        Point from{-1, -1};
        if (w.way == Way::ClickOnItsNumber || w.way == Way::ClickOnAnotherTrack) {
            // Two colours further on, wrapping round at five, so the result is a different track
            // for each colour: 1 gives 3 and 4 gives 1.
            const uint8_t t = w.way == Way::ClickOnItsNumber ? colour : uint8_t((colour + 2) % 5);
            const auto& track = screen->myExpeditionProgressViews()[t];
            const auto marks = track->marksOfCard(card->card());
            // Its number, or where another track's newest number would be.
            const Rect mark = w.way == Way::ClickOnItsNumber && !marks.empty()
                                  ? marks.front()->superview()->convertRect(marks.front()->frame(), nullptr)
                                  : track->convertRect(Rect(track->centerForCurrentLabelInverted(0), Size{0, 0}), nullptr);
            from = Point{mark.midX(), mark.midY()};
            // Makes sure the touch gets to the tracks. Without this check, a click that hit some
            // other view would look just like a click that left the card laid.
            ASSERT_TRUE(reaches(from, screen->o_centerContainerView)) << "the track lies under something else";
            tap(from);
            advance(1.0);
        } else if (w.way == Way::SwipeDown) {
            const auto centre = screen->o_centerContainerView;
            // Looks for a point where the centre view itself is hit and not a view inside it. The
            // conditions on from.x end both loops at the first find.
            for (double y = 20; y < 560 && from.x < 0; y += 5)
                for (double x = 20; x < 300 && from.x < 0; x += 10)
                    if (window->hitTest(Point{x, y}, nullptr) == centre) from = Point{x, y};
            ASSERT_GE(from.x, 0) << "no point reaches the expedition area";
            advance(0.5);
            Window::sendTouch(TouchPhase::Began, from);
            for (int i = 1; i <= 4; ++i) {
                advance(0.02);
                // Sixty points in 0.08 seconds, the same pace as the swipes in the tests above.
                Window::sendTouch(TouchPhase::Moved, Point{from.x, from.y + 15.0 * i});
            }
            advance(0.02);
            Window::sendTouch(TouchPhase::Ended, Point{from.x, from.y + 60});
            advance(1.0);
        } else {
            const Rect f = card->superview()->convertRect(card->frame(), nullptr);
            // Tries points from near the lower edge of the card up to its middle, and keeps the
            // first one where a touch reaches the card.
            for (double fy : {0.9, 0.8, 0.7, 0.6, 0.5})
                if (from.x < 0 && reaches(Point{f.midX(), f.minY() + f.height() * fy}, card))
                    from = Point{f.midX(), f.minY() + f.height() * fy};
            ASSERT_GE(from.x, 0) << "no point reaches the laid card";
            slowDrag(from, Point{from.x, 520});
        }
        if (w.takenBack) {
            EXPECT_EQ(card->cardState(), kVNHCardViewStateHandheld);
            EXPECT_FALSE(screen->currentProposedMove());
            EXPECT_EQ(controller->currentCardView(), nullptr);
            const auto& hand = screen->handcardViews();
            EXPECT_NE(std::find(hand.begin(), hand.end(), card), hand.end());
            // The card has to be gone from its track as well as back in the hand, or it would show
            // in two places.
            EXPECT_TRUE(screen->myExpeditionProgressViews()[colour]->marksOfCard(card->card()).empty());
        } else {
            EXPECT_EQ(card->cardState(), kVNHCardViewStatePlayed);
            ASSERT_TRUE(screen->currentProposedMove());
            EXPECT_EQ(screen->currentProposedMove()->cardPlayed(), card->card());
            EXPECT_EQ(controller->currentCardView(), card);
        }
        // SetUp does not run again between the ways, so the old screen, window and controller are
        // dropped here before the next open().
        controller.reset();
        window.reset();
        screen.reset();
    }
}

TEST_F(ScreenGestureTest, SwipeUpOnTheDrawPileEndsTheTurn) {
    open();
    auto [card, at] = reachable(true);
    ASSERT_TRUE(card);
    tap(at);
    controller->handleTapOnOverlayPlayButton();
    advance(1.0);
    const size_t before = game->playLog().size();
    // The pile is a direct child of the screen's view, which fills the window, so its frame needs
    // no conversion.
    const Rect pile = screen->drawPileView()->frame();
    const Point m{pile.midX(), pile.midY()};
    advance(0.5);
    Window::sendTouch(TouchPhase::Began, m);
    for (int i = 1; i <= 4; ++i) {
        advance(0.02);
        Window::sendTouch(TouchPhase::Moved, Point{m.x, m.y - 15.0 * i});
    }
    advance(0.02);
    Window::sendTouch(TouchPhase::Ended, Point{m.x, m.y - 60});
    advance(2.0);
    // Exactly one more entry: the draw completes the local player's move, and the opponent set up
    // in open() does not answer with one.
    EXPECT_EQ(game->playLog().size(), before + 1);
}

TEST_F(ScreenGestureTest, VoiceOverActivatingTheDiscardedCardDrawsOnlyFromAnEnabledPile) {
    open();
    auto [card, at] = reachable(false);
    ASSERT_TRUE(card);
    tap(at);
    controller->handleTapOnOverlayDiscardButton();
    advance(1.0);
    ASSERT_EQ(card->cardState(), kVNHCardViewStateDiscarded);
    const size_t before = game->playLog().size();
    ScreenReader::setRunning(true);
    ScreenReader::setFocus(AccessibilityItem(ViewRef(card)));
    // Only this switch differs between the two activations. The first must leave the log and the
    // card's state alone, and the second must finish the turn.
    screen->drawPileView()->setEnabled(false);
    // Returns true although nothing is drawn: the card takes the activation, and the disabled pile
    // only keeps it from having an effect.
    ASSERT_TRUE(ScreenReader::activateFocusedItem());
    advance(1.0);
    EXPECT_EQ(game->playLog().size(), before);
    EXPECT_EQ(card->cardState(), kVNHCardViewStateDiscarded);
    screen->drawPileView()->setEnabled(true);
    ASSERT_TRUE(ScreenReader::activateFocusedItem());
    advance(3.0);
    EXPECT_EQ(game->playLog().size(), before + 1);
}

TEST_F(ScreenGestureTest, VoiceOverSecondTapOnTheSelectedCardPlaysOrElseDiscardsIt) {
    open();
    ScreenReader::setRunning(true);
    // The playable card goes first because a laid card can be taken back for another round, while
    // the discard ends the loop.
    for (bool playable : {true, false}) {
        SCOPED_TRACE(playable);
        auto [card, at] = reachable(playable);
        ASSERT_TRUE(card);
        // Calls the controller's tap handling directly, so the point found by reachable is not
        // needed here. The first tap selects, and with the reader running the second one acts on
        // the card.
        controller->tapOnCardView(card);
        advance(1.0);
        ASSERT_EQ(card->cardState(), kVNHCardViewStateSelected);
        controller->tapOnCardView(card);
        advance(1.0);
        EXPECT_EQ(card->cardState(), playable ? kVNHCardViewStatePlayed : kVNHCardViewStateDiscarded);
        ASSERT_TRUE(screen->currentProposedMove());
        // A move holds either a card played or a card discarded, so the check reads the side that
        // fits the case.
        EXPECT_EQ(playable ? screen->currentProposedMove()->cardPlayed() : screen->currentProposedMove()->cardDiscarded(),
                  card->card());
        if (!playable) break;  // (a discarded card would now stand for the draw pile)
        controller->tapOnCardView(card);  // taken back
        advance(1.0);
        ASSERT_EQ(card->cardState(), kVNHCardViewStateHandheld);
    }
}

}  // namespace
