// The overlay controller alone (a plain superview, a stand-in screen and
// interaction controller) and as the game screen drives it.
#include <gtest/gtest.h>

#include "model/VNHCard.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Transaction.h"
#include "support/TestSupport.h"
#include "table/TableTestSupport.h"
#include "table/VNHGameViewInteractionController.h"
#include "table/VNHGameViewOverlayUIController.h"
#include "table/VNHTablePlay.h"

using namespace platform::ui;

namespace {

// Expected sizes grow with the offset: (0, 1) turns side 30 into 31, and (3, -2) turns it into 35,
// so a negative offset adds its absolute amount. The cap stays under half the side (14 of 30, 15
// of 31, 17 of 35), which leaves a strip in the middle to stretch.
TEST(OverlayImageTest, SideAndCapsFollowTheShadowOffset) {
    struct Case {
        Size offset;
        double side, cap;
    } cases[] = {{{0, 0}, 30, 14}, {{0, 1}, 31, 15}, {{3, -2}, 35, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const auto image = VNHGameViewOverlayUIController::strechableImageForOverlayBackground(
            Color::clear(), Color::rgba(1, 1, 0), c.offset);
        // A null image must end the test here, because the lines below dereference it.
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (Size{c.side, c.side}));
        EXPECT_EQ(image->capInsets().left, c.cap);
        EXPECT_EQ(image->capInsets().top, c.cap);
    }
}

// Stands in for the game screen. A test flips the flag before a show to decide whether the overlay
// may offer Play.
class StubScreen : public VNHGameViewOverlayUIControllerDataDelegate {
public:
    bool overlayControllerShouldEnablePlayButton(VNHGameViewOverlayUIController&) override { return playable; }
    bool playable = true;
};

// Keeps the taps in the order they arrive, so a test can compare both which buttons reported and
// in what sequence.
class RecordingTaps : public VNHGameViewOverlayUIControllerInteractionDelegate {
public:
    void handleTapOnOverlayPlayButton(VNHGameViewOverlayUIController&) override { taps.push_back("play"); }
    void handleTapOnOverlayDiscardButton(VNHGameViewOverlayUIController&) override { taps.push_back("discard"); }
    void handleTapOnOverlayCancelButton(VNHGameViewOverlayUIController&) override { taps.push_back("cancel"); }
    std::vector<std::string> taps;
};

// Builds a small view tree by hand, so the overlay runs without a game or a real screen. The tests
// own both delegates through shared pointers; dropping one of them is how a test makes a delegate
// go away.
class OverlayTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        // The screen reader's posts are static state shared between tests, so they are cleared
        // both before and after each test.
        ScreenReader::reset();
        root = std::make_shared<View>(Rect(0, 0, 320, 568));
        drawPile = std::make_shared<View>(Rect(240, 470, 80, 100));
        handCard = std::make_shared<View>(Rect(0, 480, 60, 90));
        root->addSubview(drawPile);
        root->addSubview(handCard);
        piles = std::make_shared<VNHCenterRowPiles>();
        // One marker per pile, 62 points apart and 56 wide: pile 0 starts at x 10, and pile 4 at
        // 258 ends at 314, inside the 320 wide root.
        for (int t = 0; t < 5; ++t) {
            auto marker = std::make_shared<VNHCardView>(Rect(10 + 62 * t, 330, 56, 80));
            // Inserting below the draw pile gives the back-to-front order markers, draw pile, hand
            // card. The stacking checks depend on the draw pile and the hand card being next to
            // each other before the overlay is created.
            root->insertSubviewBelow(marker, drawPile.get());
            (*piles)[t].push_back(marker);
        }
        overlay = VNHGameViewOverlayUIController::create(kPlay, Rect(-4, 300, 328, 114), Rect(219, 480, 105, 88),
                                                         piles, drawPile, *root);
        overlay->setOverlayDataDelegate(screen);
        overlay->setOverlayInteractionDelegate(taps);
    }
    void TearDown() override {
        ScreenReader::reset();
        VirtualClockTest::TearDown();
    }
    // Position among the root's subviews, where a higher index is nearer the front. A view that is
    // not a direct subview gives the subview count, which no real position can equal.
    size_t indexOf(const View* v) const {
        const auto& s = root->subviews();
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i].get() == v) return i;
        return s.size();
    }
    bool groupShown() const { return !overlay->buttonGroupView()->isHidden(); }

    // Spans x 6 to 314 and y 100 to 300, so the point (160, 200) used in the hit tests is its
    // centre.
    const Rect kPlay{6, 100, 308, 200};
    std::shared_ptr<View> root, drawPile, handCard;
    std::shared_ptr<VNHCenterRowPiles> piles;
    std::shared_ptr<StubScreen> screen = std::make_shared<StubScreen>();
    std::shared_ptr<RecordingTaps> taps = std::make_shared<RecordingTaps>();
    std::shared_ptr<VNHGameViewOverlayUIController> overlay;
};

TEST_F(OverlayTest, StartsInvisible) {
    EXPECT_FALSE(groupShown());
    EXPECT_EQ(overlay->indicatorViewPlay()->alpha(), 0);
    EXPECT_EQ(overlay->indicatorViewDiscard()->alpha(), 0);
    EXPECT_EQ(overlay->indicatorViewPlay()->frame(), kPlay);
    EXPECT_EQ(overlay->buttonGroupView()->frame(), root->bounds());
    // The button group covers the whole root, so if it took touches while hidden it would block
    // everything beneath it.
    EXPECT_FALSE(root->hitTest(Point{160, 200}, nullptr) == overlay->buttonGroupView());
}

TEST_F(OverlayTest, ActionOverlayOffersPlayOnlyForAPlayableCard) {
    overlay->setAccessibilityForCurrentCard("red 7");
    // The overlay is not hidden between the two passes, so the second show has to take away a Play
    // button that is already visible.
    for (bool playable : {true, false}) {
        SCOPED_TRACE(playable);
        screen->playable = playable;
        // Without this, the last post read below could be left over from the previous pass.
        ScreenReader::clearPosts();
        overlay->showActionOverlay();
        EXPECT_TRUE(groupShown());
        EXPECT_EQ(overlay->playButton()->alpha(), playable ? 1 : 0);
        EXPECT_EQ(overlay->discardButton()->alpha(), 1);
        EXPECT_EQ(overlay->cancelButton()->alpha(), 1);
        EXPECT_EQ(isAccessibilityElement(*overlay->playButton()), playable);
        // Touches at Play's place reach Play only when it is shown.
        const auto hit = root->hitTest(Point{160, 200}, nullptr);
        // The touch may land on a view inside the button, so a descendant counts as a hit too. The
        // null check comes first because with no Play button the point may hit nothing.
        EXPECT_EQ(hit == overlay->playButton() || (hit && hit->isDescendantOfView(overlay->playButton().get())), playable);
        // VoiceOver's focus goes to Play, or to Discard when there is no Play.
        ASSERT_FALSE(ScreenReader::posts().empty());
        // The last post is the one that decides where the focus ends up. It holds its view weakly,
        // hence the lock in the comparison below.
        const auto& post = ScreenReader::posts().back();
        EXPECT_EQ(post.notification, AccessibilityNotification::LayoutChanged);
        EXPECT_EQ(post.view.lock(), playable ? overlay->playButton() : overlay->discardButton());
        EXPECT_NE(accessibilityLabel(*overlay->discardButton()).find("red 7"), std::string::npos);
    }
    // Over the draw pile, under the hand cards.
    EXPECT_EQ(indexOf(overlay->buttonGroupView().get()), indexOf(drawPile.get()) + 1);
    EXPECT_LT(indexOf(overlay->buttonGroupView().get()), indexOf(handCard.get()));
    // Moves the group from directly in front of the draw pile to directly behind it, so the two
    // neighbours swap places.
    overlay->positionActionOverlayInViewHierarchy();
    EXPECT_EQ(indexOf(overlay->buttonGroupView().get()) + 1, indexOf(drawPile.get()));
}

TEST_F(OverlayTest, EachShowHidesWhatWasShownBefore) {
    struct Step {
        const char* name;
        std::function<void(VNHGameViewOverlayUIController&)> show;
        bool group, play, discard;
    };
    // All steps run on one overlay, so each starts from what the step before left on show. The
    // repeats come in another order: the discard indicator first replaces the play indicator, then
    // later the action overlay.
    const Step steps[] = {
        {"action overlay", [](auto& o) { o.showActionOverlay(); }, true, false, false},
        {"play indicator", [](auto& o) { o.showPlayIndicator(); }, false, true, false},
        {"discard indicator", [](auto& o) { o.showDiscardIndicatorForExpeditionType(2); }, false, false, true},
        {"action overlay again", [](auto& o) { o.showActionOverlay(); }, true, false, false},
        {"discard indicator again", [](auto& o) { o.showDiscardIndicatorForExpeditionType(0); }, false, false, true},
        {"play indicator again", [](auto& o) { o.showPlayIndicator(); }, false, true, false},
        {"hide", [](auto& o) { o.hideOverlayViews(); }, false, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The clock is not advanced afterwards, so the checks read the values the call sets at
        // once, not the end of a fade.
        s.show(*overlay);
        EXPECT_EQ(groupShown(), s.group);
        EXPECT_EQ(overlay->indicatorViewPlay()->alpha(), s.play ? 1 : 0);
        EXPECT_EQ(overlay->indicatorViewDiscard()->alpha(), s.discard ? 1 : 0);
        if (s.play || s.discard) {
            const auto& shown = s.play ? overlay->indicatorViewPlay() : overlay->indicatorViewDiscard();
            EXPECT_EQ(root->subviews().back(), shown) << "an indicator shows in front";
        }
    }
}

TEST_F(OverlayTest, DiscardIndicatorFramesThePileWithoutAnimatingTheMove) {
    // Puts the indicator at pile 1 first, so that the next show really has to move it.
    overlay->showDiscardIndicatorForExpeditionType(1);
    // Frame changes made inside an animation block would normally be animated. The indicator must
    // jump instead, or it would slide across the row from pile to pile. For pile 4 the frame is
    // the marker at (258, 330), 56 by 80, grown by 4 on each side to (254, 326), 64 by 88.
    View::animateWithDuration(0.3, [this] { overlay->showDiscardIndicatorForExpeditionType(4); });
    EXPECT_EQ(overlay->indicatorViewDiscard()->frame(), (*piles)[4].front()->frame().insetBy(-4, -4));
    // A frame change animates through the layer's position and bounds, so both keys have to be
    // absent.
    EXPECT_FALSE(overlay->indicatorViewDiscard()->layer()->animationForKey("position"));
    EXPECT_FALSE(overlay->indicatorViewDiscard()->layer()->animationForKey("bounds"));
    // A type without a pile leaves the indicator hidden.
    overlay->showDiscardIndicatorForExpeditionType(7);
    EXPECT_EQ(overlay->indicatorViewDiscard()->alpha(), 0);
}

TEST_F(OverlayTest, ButtonsReportTheirTapsToTheInteractionDelegate) {
    overlay->showActionOverlay();
    overlay->cancelButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // Touching down must not report anything: the list expected below holds a single "play", from
    // the touch up that follows.
    overlay->playButton()->sendActionsForControlEvents(ControlEvent::TouchDown);
    overlay->playButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    overlay->discardButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(taps->taps, (std::vector<std::string>{"cancel", "play", "discard"}));
    // This releases the fixture's own reference, so the overlay must not keep the delegate alive
    // or use it afterwards. There is no expectation after the tap; getting through it is the
    // check.
    taps.reset();  // a gone delegate is not called
    overlay->playButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
}

// The overlay as the game screen drives it: a tap shows it, its buttons make
// the move, a drag shows the drop indicators.
class ScreenOverlayTest : public tabletest::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        VNHInstallTableInteraction();
        // A deal whose hand holds both cards that can be laid and cards that cannot.
        for (int moves = 4; moves < 40; moves += 2) {
            // Each pass replaces the game with one two moves longer, and stops at the first hand
            // of mixed cards. If none turns up, the last game stays and the tests fail when they
            // find no card.
            game = tabletest::playedGame(7, moves);
            // The hand is judged on the player's own turn, so one more move is made if it is the
            // opponent's.
            if (game->currentPlayer() != game->myGamePlayer()) tabletest::playOneMove(*game, 3);
            bool playable = false, unplayable = false;
            // The conditional yields one of the two flags itself, and the assignment sets that
            // one. A card counts as playable when the game proposes a move for it.
            for (const VNHCard* c : game->myGamePlayer()->handCards())
                (game->proposedMoveForPlayCard(c, game->myGamePlayer()) ? playable : unplayable) = true;
            if (playable && unplayable) break;
        }
        opponent = std::make_shared<tabletest::CountingBehaviour>();
        // The opponent's behaviour is swapped before the game continues, so the replacement is in
        // place for any move that follows. The cast is unchecked and relies on the player being a
        // test record.
        std::static_pointer_cast<tabletest::Record>(game->opponentGamePlayer()->player())->behaviour = opponent;
        screen = showGame(game);
        // Null if the screen has another kind of interaction controller, which is why tests assert
        // it before use.
        controller = std::dynamic_pointer_cast<VNHGameViewInteractionController>(screen->interactionController());
        flow->continueGame();
        advance(1.0);
    }
    void TearDown() override {
        screen.reset();
        // The language choice belongs to the main bundle and would otherwise carry over into later
        // tests.
        platform::Bundle::main().setPreferredLocalizations({});
        TableTest::TearDown();
    }
    // First hand card whose playability matches, asked of the screen at the time of the call since
    // moves change the answer. Null if there is none.
    VNHCardViewRef card(bool playable) const {
        for (const auto& v : screen->handcardViews())
            if (screen->canPlayCard(v->card()) == playable) return v;
        return nullptr;
    }
    std::shared_ptr<VNHGameState> game;
    std::shared_ptr<tabletest::CountingBehaviour> opponent;
    std::shared_ptr<VNHGameViewController> screen;
    std::shared_ptr<VNHGameViewInteractionController> controller;
};

TEST_F(ScreenOverlayTest, SelectionShowsTheOverlayAndItsButtonsMakeTheMove) {
    const auto overlay = screen->overlayController();
    ASSERT_TRUE(overlay && controller);
    struct Case {
        bool playable;
        // A function instead of a button, because the table is written before any overlay is shown
        // and the button is picked when the case runs.
        std::shared_ptr<Button> (*button)(const VNHGameViewOverlayUIController&);
        int32_t state;
    } cases[] = {
        {true, [](const VNHGameViewOverlayUIController& o) { return o.playButton(); }, kVNHCardViewStatePlayed},
        {true, [](const VNHGameViewOverlayUIController& o) { return o.discardButton(); }, kVNHCardViewStateDiscarded},
        {false, [](const VNHGameViewOverlayUIController& o) { return o.discardButton(); }, kVNHCardViewStateDiscarded},
        {true, [](const VNHGameViewOverlayUIController& o) { return o.cancelButton(); }, kVNHCardViewStateHandheld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        auto v = card(c.playable);
        ASSERT_TRUE(v);
        controller->tapOnCardView(v);
        advance(0.1);
        EXPECT_FALSE(overlay->buttonGroupView()->isHidden());
        EXPECT_EQ(overlay->playButton()->alpha(), c.playable ? 1 : 0);
        c.button(*overlay)->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        // The card changes state in the tap itself, while the overlay is given half a second to
        // disappear.
        EXPECT_EQ(v->cardState(), c.state);
        advance(0.5);
        EXPECT_TRUE(overlay->buttonGroupView()->isHidden());
        // Undoes the move so the next case starts with the card back in hand. After Cancel the
        // card never left, and a tap would select it again and open the overlay.
        if (v->cardState() != kVNHCardViewStateHandheld) controller->tapOnCardView(v);  // taken back
        advance(0.5);
    }
    // A second tap on the selected card closes the overlay.
    auto v = card(true);
    controller->tapOnCardView(v);
    controller->tapOnCardView(v);
    advance(0.1);
    EXPECT_TRUE(overlay->buttonGroupView()->isHidden());
}

// The buttons' labels say what they do to the selected card, each as a
// sentence of its own: the card's name without the full stop of the card's
// own label (German speech reads "rote 5. anlegen" as "fifth"), and a capital
// where the card comes first.
TEST_F(ScreenOverlayTest, PlayAndDiscardLabelsNameTheSelectedCard) {
    const auto overlay = screen->overlayController();
    ASSERT_TRUE(overlay && controller);
    const struct {
        const char* language;
        const char* card;
        const char* play;
        const char* discard;
    } cases[] = {
        {"en", "r5", "Play the red 5", "Discard the red 5"},
        {"en", "yI", "Play the yellow bet", "Discard the yellow bet"},
        {"en", "wA", "Play the white 10", "Discard the white 10"},
        {"de", "r5", "Rote 5 anlegen", "Rote 5 abwerfen"},
        {"de", "wI", "Wei\u00dfe Wette anlegen", "Wei\u00dfe Wette abwerfen"},
        {"de", "gA", "Gr\u00fcne 10 anlegen", "Gr\u00fcne 10 abwerfen"},
    };
    // One card view serves all cases and only its card is swapped. The new card need not be
    // playable, as the labels are read whether or not Play is showing.
    auto v = screen->handcardViews().front();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.card);
        // Language and card are both set before the tap, so the selection builds its labels from
        // them.
        platform::Bundle::main().setPreferredLocalizations({c.language});
        v->setCard(VNHCard::cardForIdentifier(c.card));
        controller->tapOnCardView(v);
        advance(0.1);
        ASSERT_FALSE(overlay->buttonGroupView()->isHidden());
        EXPECT_EQ(accessibilityLabel(*overlay->playButton()), c.play);
        EXPECT_EQ(accessibilityLabel(*overlay->discardButton()), c.discard);
        // Deselects the card; otherwise the next case's tap on the same view would close the
        // overlay instead of opening it.
        overlay->cancelButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        advance(0.5);
    }
}

TEST_F(ScreenOverlayTest, DragShowsTheIndicatorOfTheDropToCome) {
    const auto overlay = screen->overlayController();
    auto v = card(true);
    ASSERT_TRUE(v);
    // Speed counts as well as place: at y 400 a resting finger shows the discard indicator, but at
    // -800, moving up, it shows neither. Further up at 200 the play indicator appears, and back
    // down at 520 both are gone.
    struct Step {
        double y, vy;
        bool play, discard;
    } steps[] = {{500, 0, false, false}, {400, 0, false, true}, {400, -800, false, false},
                 {200, 0, true, false}, {520, 0, false, false}};
    // The steps form one continuous drag, so each change must also clear the indicator of the step
    // before.
    controller->dragBegan(v);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.y + s.vy);
        controller->dragChanged(v, Point{160, s.y}, s.vy);
        advance(0.05);
        EXPECT_EQ(overlay->indicatorViewPlay()->alpha(), s.play ? 1 : 0);
        EXPECT_EQ(overlay->indicatorViewDiscard()->alpha(), s.discard ? 1 : 0);
        // The pile follows from the card's own type, not from the finger, whose x stays at 160
        // throughout.
        if (s.discard) {
            EXPECT_EQ(overlay->indicatorViewDiscard()->frame(),
                      screen->centerRowPiles()[v->card()->expeditionType()].front()->frame().insetBy(-4, -4));
        }
    }
    // Let go at 500, where the first step showed no indicator, so the drag ends with neither left
    // on screen.
    controller->dragEnded(v, Point{160, 500}, 0);
    advance(0.2);
    EXPECT_EQ(overlay->indicatorViewPlay()->alpha(), 0);
    EXPECT_EQ(overlay->indicatorViewDiscard()->alpha(), 0);
}

}  // namespace
