/*
 * Turns touches on the table into calls on a weakly held delegate. The view setters hang tap,
 * swipe and pan recognisers on the views, and two gate methods decide which recogniser gets a
 * touch and whether it may begin. Recognised taps and swipes act at once, while a pan runs through
 * dragBegan, dragCard and finishDragStep, where the drop rule turns finger height and speed into
 * play, discard or cancel. Taps, drags and overlay buttons share currentCardView_, which has to be
 * kept or cleared to match what the delegate was just told; panOutcome_ remembers the drop outcome
 * last announced.
 */
#include "table/VNHGameViewInteractionController.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "model/VNHCard.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Button.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "table/VNHCardView.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHExpeditionProgressView.h"

using namespace platform::ui;

// Height decides first, and below 450 the card goes back even in a flick. A playable card at y =
// 400 gives Discard at vy = -100 but Play at vy = -600, and from 360 upwards it gives Play at any
// speed. An unplayable card changes from Discard to Play at 320; that Play means an attempt, which
// dragCard announces through cardViewWillNotPlayOnDrop.
VNHDropDecision VNHDropOutcomeWhileDragging(double y, double vy, bool playable) {
    const bool flick = vy <= kVNHFlickVelocity;
    if (y > 450) return {VNHPanOutcomeCancel, flick};
    if (playable && y <= 360) return {VNHPanOutcomePlay, flick};
    if (playable) return {flick ? VNHPanOutcomePlay : VNHPanOutcomeDiscard, flick};
    return {y > 320 ? VNHPanOutcomeDiscard : VNHPanOutcomePlay, flick};
}

double VNHDropHeightForLocation(double y) {
    // A long screen's table sits lower under its status bar.
    if (!DWK_isLongScreen()) return y;
    // Shifts the finger's height so that the fixed limits of the drop rule fit a long screen too:
    // with a status bar of 44 points, a finger at 400 is read as 394.
    return y + platform::ui::Screen::mainScreen().statusBarFrame().height() - 50;
}

// Speed comes before height here, unlike during the drag. A playable card let go at y = 500 with
// vy = -600 is played, although the dragging rule still says Cancel there. The downward limit is
// exclusive, so a vy of exactly 500 is still judged by height, as is an upward flick of an
// unplayable card.
VNHPanOutcome VNHDropOutcomeOnRelease(double y, double vy, bool playable) {
    // A fast throw downwards always takes the card back, a fast throw
    // upwards plays a playable card wherever it is let go.
    if (vy > 500) return VNHPanOutcomeCancel;
    if (vy <= kVNHFlickVelocity && playable) return VNHPanOutcomePlay;
    return VNHDropOutcomeWhileDragging(y, vy, playable).outcome;
}

namespace {
bool isTap(const GestureRecognizer& r) { return dynamic_cast<const TapGestureRecognizer*>(&r) != nullptr; }
bool isSwipe(const GestureRecognizer& r) { return dynamic_cast<const SwipeGestureRecognizer*>(&r) != nullptr; }
}  // namespace

// The views are attached after construction because the recognisers take weak_from_this(), which
// is empty until a shared_ptr owns the controller. The centre view is not among the arguments and
// needs its own call to setExpeditionProgressView.
std::shared_ptr<VNHGameViewInteractionController> VNHGameViewInteractionController::create(
    const ViewRef& drawPile, const ViewRef& slotOverlayView, const ViewRef& anywhereView,
    std::weak_ptr<VNHGameViewInteractionControllerDelegate> delegate) {
    auto controller = std::make_shared<VNHGameViewInteractionController>(std::move(delegate));
    controller->setDrawPile(drawPile);
    controller->setAnywhereView(anywhereView);
    controller->setPlayerSlotOverlayView(slotOverlayView);
    return controller;
}

// --- Attaching ---

bool VNHGameViewInteractionController::ownsRecognizer(const GestureRecognizer& recognizer) const {
    // The cast picks the delegate base inside this object. With several base classes its address
    // can differ from that of the controller itself, so the comparison has to be made on the base
    // pointer.
    return recognizer.delegate().get() == static_cast<const GestureRecognizerDelegate*>(this);
}

void VNHGameViewInteractionController::removeInteractionGestureRecognizerFromView(View& view) {
    // Iterates over a copy, since removing a recogniser changes the view's own list during the
    // loop.
    const auto recognizers = view.gestureRecognizers();
    for (const auto& r : recognizers)
        if (ownsRecognizer(*r)) view.removeGestureRecognizer(r.get());
}

// The action and the delegate both hold the controller weakly, so a recogniser living on a view
// does not keep the controller alive, and one that outlives it does nothing. Setting the delegate
// is also what lets ownsRecognizer find the tap again; without it the tap could be neither gated
// nor removed.
std::shared_ptr<GestureRecognizer> VNHGameViewInteractionController::makeTap() {
    std::weak_ptr<VNHGameViewInteractionController> weak = weak_from_this();
    auto tap = TapGestureRecognizer::create(this, [weak](GestureRecognizer& r) {
        if (auto self = weak.lock()) self->handleTapGesture(r);
    });
    tap->setDelegate(weak);
    return tap;
}

std::shared_ptr<GestureRecognizer> VNHGameViewInteractionController::makePan() {
    std::weak_ptr<VNHGameViewInteractionController> weak = weak_from_this();
    auto pan = PanGestureRecognizer::create(this, [weak](GestureRecognizer& r) {
        if (auto self = weak.lock()) self->handlePanGesture(static_cast<PanGestureRecognizer&>(r));
    });
    // A second finger must not join the drag, because the drop rule reads a single location and
    // speed.
    pan->setMaximumNumberOfTouches(1);
    pan->setDelegate(weak);
    return pan;
}

// The handler comes in as a member pointer, so the up, left and down swipes share this factory and
// its weak capture of the controller.
std::shared_ptr<GestureRecognizer> VNHGameViewInteractionController::makeSwipe(
    uint32_t direction, void (VNHGameViewInteractionController::*action)(GestureRecognizer&)) {
    std::weak_ptr<VNHGameViewInteractionController> weak = weak_from_this();
    auto swipe = SwipeGestureRecognizer::create(
        this,
        [weak, action](GestureRecognizer& r) {
            if (auto self = weak.lock()) ((*self).*action)(r);
        },
        direction);
    swipe->setDelegate(weak);
    return swipe;
}

void VNHGameViewInteractionController::attachDrawPileRecognizers(View& view) {
    view.addGestureRecognizer(makeTap());
    view.addGestureRecognizer(makeSwipe(SwipeDirections::Up, &VNHGameViewInteractionController::handleSwipeUpGesture));
    view.addGestureRecognizer(
        makeSwipe(SwipeDirections::Left, &VNHGameViewInteractionController::handleSwipeToLeftGesture));
}

void VNHGameViewInteractionController::attachSlotOverlayRecognizers(View& view) {
    view.addGestureRecognizer(makePan());
    view.addGestureRecognizer(makeTap());
}

void VNHGameViewInteractionController::attachAnywhereRecognizers(View& view) {
    auto tap = makeTap();
    // The table's tap only dismisses and deselects; views laid over the table
    // that follow touches themselves keep theirs.
    tap->setCancelsTouchesInView(false);
    view.addGestureRecognizer(tap);
}

void VNHGameViewInteractionController::attachExpeditionProgressRecognizers(View& view) {
    view.addGestureRecognizer(
        makeSwipe(SwipeDirections::Down, &VNHGameViewInteractionController::handleSwipeDownGesture));
    // Once the laid card has slid into its track, its number there is what
    // the player sees of it: a click on it takes the card back.
    view.addGestureRecognizer(makeTap());
}

// Setting the view already in the slot changes nothing, and null merely detaches. The new view is
// stripped of all this controller's recognisers before its set is attached, so one view cannot
// fill two roles: the later setter would remove what the earlier one had attached. Slots are weak,
// so a destroyed view counts as null.
void VNHGameViewInteractionController::moveRecognizers(std::weak_ptr<View>& slot, const ViewRef& view,
                                                       void (VNHGameViewInteractionController::*attach)(View&)) {
    const ViewRef old = slot.lock();
    if (old == view) return;
    if (old) removeInteractionGestureRecognizerFromView(*old);
    if (view) {
        removeInteractionGestureRecognizerFromView(*view);
        (this->*attach)(*view);
    }
    slot = view;
}

void VNHGameViewInteractionController::setDrawPile(const ViewRef& drawPile) {
    moveRecognizers(drawPile_, drawPile, &VNHGameViewInteractionController::attachDrawPileRecognizers);
}

void VNHGameViewInteractionController::setPlayerSlotOverlayView(const ViewRef& view) {
    moveRecognizers(playerSlotOverlayView_, view, &VNHGameViewInteractionController::attachSlotOverlayRecognizers);
}

void VNHGameViewInteractionController::setAnywhereView(const ViewRef& view) {
    moveRecognizers(anywhereView_, view, &VNHGameViewInteractionController::attachAnywhereRecognizers);
}

void VNHGameViewInteractionController::setExpeditionProgressView(const ViewRef& view) {
    moveRecognizers(expeditionProgressView_, view,
                    &VNHGameViewInteractionController::attachExpeditionProgressRecognizers);
}

// Stripping first means that repeated calls leave one tap and one pan on the card instead of
// stacking them up.
void VNHGameViewInteractionController::addInteractionGestureRecognizerToCardView(VNHCardView& view) {
    removeInteractionGestureRecognizerFromView(view);
    view.addGestureRecognizer(makeTap());
    view.addGestureRecognizer(makePan());
}

void VNHGameViewInteractionController::removeInteractionGestureRecognizerFromCardView(VNHCardView& view) {
    removeInteractionGestureRecognizerFromView(view);
}

// --- Routing ---

bool VNHGameViewInteractionController::gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer,
                                                                           const Touch& touch) {
    const ViewRef hit = touch.view();
    if (!hit) return false;
    if (dynamic_cast<const Button*>(hit.get())) return false;
    // Refuses new touches for all recognisers of this controller, not just those of the dragged
    // card, until finishDragStep clears the flag.
    if (currentCardView_ && currentCardView_->isPanning()) return false;  // one drag at a time
    const ViewRef own = recognizer.view();
    const bool isOwn = own == hit;
    // The comparison with isOwn hands a tap to one side or the other. With the pile enabled, its
    // own tap gets the touch (true == true) and the table's tap does not (false == true). With the
    // pile disabled the results swap, so the tap counts as one on the table.
    if (hit == drawPile_.lock()) return isOwn == (drawPileIsEnabled() && (isTap(recognizer) || isSwipe(recognizer)));
    const auto& current = currentCardView_;
    const bool playedCardInSlot =
        current && current->cardState() == kVNHCardViewStatePlayed && current->superview() == hit;
    // A played card lying in the slot can be dragged or tapped from anywhere on the overlay. A
    // card that is merely selected leaves the overlay with taps alone, so no pan starts there
    // before the card has been laid.
    if (hit == playerSlotOverlayView_.lock()) {
        if (playedCardInSlot) return true;
        return isTap(recognizer) && current && current->cardState() == kVNHCardViewStateSelected;
    }
    // The centre view reacts only while a played card lies in the slot. The table's tap is refused
    // here because isOwn is false for it, which is why handleTapGesture itself passes a tap that
    // misses the laid card on to tapOnAnywhereView.
    if (hit == expeditionProgressView_.lock()) {
        const auto slot = playerSlotOverlayView_.lock();
        return (isSwipe(recognizer) || (isTap(recognizer) && isOwn)) && current &&
               current->cardState() == kVNHCardViewStatePlayed && slot && current->superview() == slot;
    }
    if (const auto* card = dynamic_cast<const VNHCardView*>(hit.get())) {
        const int32_t s = card->cardState();
        // Same either-or as for the draw pile. A disabled card refuses its own recognisers, and
        // the table's tap gets the touch instead. On a drawable card the tap is accepted, while
        // its pan yields true == false and is refused.
        return isOwn == (s != kVNHCardViewStateInteractionDisabled && (s != kVNHCardViewStateDrawable || isTap(recognizer)));
    }
    // Everything else on the table belongs to the table's tap. The check of own keeps a recogniser
    // without a view from matching an anywhere view that is gone, as both would be null.
    return own && own == anywhereView_.lock();
}

// Second gate, asked when a gesture is about to start. The card's state is tested again because it
// may have changed since the touch was let through, and a card that is partly transparent or has
// interaction switched off is refused as well.
bool VNHGameViewInteractionController::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    const ViewRef own = recognizer.view();
    if (const auto* card = dynamic_cast<const VNHCardView*>(own.get())) {
        if (card->alpha() < 1.0 || !card->isUserInteractionEnabled()) return false;
        return card->cardState() != kVNHCardViewStateDrawable || isTap(recognizer);
    }
    if (own && own == playerSlotOverlayView_.lock()) {
        if (!currentCardView_) return false;
        if (currentCardView_->cardState() == kVNHCardViewStatePlayed) return true;
        // The overlay of a selected card takes a tap, which cancels the selection, but no pan.
        return currentCardView_->cardState() == kVNHCardViewStateSelected && isTap(recognizer);
    }
    return true;
}

bool VNHGameViewInteractionController::drawPileIsEnabled() const {
    const auto pile = std::dynamic_pointer_cast<VNHDrawPileView>(drawPile_.lock());
    return pile && pile->enabled();
}

// Looks through the direct subviews of the centre view's parent, so without a centre view in a
// hierarchy no card is found. A card counts as focused if it holds the accessibility focus itself
// or if the focused item belongs to it; when several match, the last subview wins.
std::shared_ptr<VNHCardView> VNHGameViewInteractionController::focusedCardView() const {
    const auto centre = expeditionProgressView_.lock();
    const ViewRef table = centre ? centre->superview() : nullptr;
    if (!table) return nullptr;
    const auto focused = ScreenReader::focusedItem();
    std::shared_ptr<VNHCardView> found;
    for (const auto& sub : table->subviews()) {
        auto card = std::dynamic_pointer_cast<VNHCardView>(sub);
        if (card && (accessibilityElementIsFocused(*card) || (focused && focused->view() == sub))) found = card;
    }
    return found;
}

void VNHGameViewInteractionController::cancelGesture(GestureRecognizer& recognizer) {
    // Switching the recogniser off drops the gesture in progress; it has to be switched on again
    // at once, or the view would ignore later touches.
    recognizer.setEnabled(false);
    recognizer.setEnabled(true);
}

// --- Taps and swipes ---

void VNHGameViewInteractionController::handleTapGesture(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureRecognizerState::Recognized) return;
    const ViewRef own = recognizer.view();
    const bool voiceOver = ScreenReader::isRunning();
    const auto focused = voiceOver ? focusedCardView() : nullptr;
    auto card = std::dynamic_pointer_cast<VNHCardView>(own);
    // Order matters under VoiceOver: a focused card that accepts interaction takes the tap before
    // the draw pile, the slot or the table is considered, even if the recogniser sits on one of
    // those.
    if (card || (focused && focused->isUserInteractionEnabled())) {
        // Under VoiceOver the tap means the card in focus, wherever it landed.
        if (voiceOver) card = focused;
        // Under VoiceOver the card is null when none has the focus; a tap on a card then ends here
        // without effect.
        if (card) tapOnCardView(card);
        return;
    }
    const auto pile = drawPile_.lock();
    if (own && own == pile) return tapOnDrawPile();
    if (voiceOver && pile && pile->isUserInteractionEnabled() && accessibilityElementIsFocused(*pile))
        return tapOnDrawPile();
    if (own && own == playerSlotOverlayView_.lock()) {
        // The current card is taken out before the delegate is called, so a card that the delegate
        // sets during the call is not wiped afterwards. It is cleared even when there is no
        // delegate.
        auto current = std::move(currentCardView_);
        currentCardView_.reset();
        if (auto d = delegate_.lock(); d && current) d->handleCancelCardView(current);
        return;
    }
    const auto anywhere = anywhereView_.lock();
    if (own && own == expeditionProgressView_.lock()) {
        // A tap on the laid card's place takes the card back; one anywhere else on the centre view
        // is treated as a tap on the table, with the point converted to the anywhere view.
        if (tapLandsOnLaidCard(recognizer.locationInView(own.get()))) {
            auto current = std::move(currentCardView_);
            currentCardView_.reset();
            if (auto d = delegate_.lock(); d && current) d->handleCancelCardView(current);
        } else if (anywhere) {
            tapOnAnywhereView(recognizer.locationInView(anywhere.get()));
        }
        return;
    }
    if (anywhere && (own == anywhere || (voiceOver && accessibilityElementIsFocused(*anywhere))))
        tapOnAnywhereView(recognizer.locationInView(anywhere.get()));
}

void VNHGameViewInteractionController::tapOnCardView(const std::shared_ptr<VNHCardView>& view) {
    const auto d = delegate_.lock();
    if (!d || !view) return;
    const int32_t state = view->cardState();
    if (ScreenReader::isRunning() && state == kVNHCardViewStateDiscarded) {
        // The card just discarded speaks as "draws from the draw pile".
        if (drawPileIsEnabled()) {
            d->handleDrawCardFromDrawPileView(std::dynamic_pointer_cast<VNHDrawPileView>(drawPile_.lock()));
            currentCardView_.reset();
        }
        return;
    }
    // The current card is written after each delegate call, so the value set here overrides one
    // that the delegate sets meanwhile. A handheld card becomes current. A selected card goes
    // through the same delegate call, but afterwards no card is current. States without a case,
    // such as the disabled one, leave everything as it was.
    switch (state) {
    case kVNHCardViewStatePlayed:
    case kVNHCardViewStateDiscarded:
        d->handleCancelCardView(view);
        currentCardView_.reset();
        break;
    case kVNHCardViewStateHandheld:
        d->handleSelectCardView(view);
        currentCardView_ = view;
        break;
    case kVNHCardViewStateDrawable:
        d->handleDrawCardView(view);
        currentCardView_.reset();
        break;
    case kVNHCardViewStateSelected:
        d->handleSelectCardView(view);
        currentCardView_.reset();
        break;
    default:
        break;
    }
}

// Finds the tracks of the laid card's expedition and converts their unrolled areas to the centre
// view's coordinates, in which the tap is given. Without a track of the local player there is
// nothing to hit.
bool VNHGameViewInteractionController::tapLandsOnLaidCard(Point location) const {
    const auto centre = expeditionProgressView_.lock();
    const auto& current = currentCardView_;
    if (!centre || !current || !current->card() || current->cardState() != kVNHCardViewStatePlayed) return false;
    std::optional<Rect> mine;
    // Minus infinity lets the slack apply in full when the opponent has no track here. If the
    // player's area runs from 200 to 300, taps count from 192; with the opponent's area ending at
    // 195 they count from 195, so the slack never reaches into it.
    double opponentsEnd = -std::numeric_limits<double>::infinity();
    for (const auto& sub : centre->subviews()) {
        const auto track = std::dynamic_pointer_cast<VNHExpeditionProgressView>(sub);
        if (!track || track->expeditionType() != current->card()->expeditionType()) continue;
        const Rect laid = track->convertRect(track->unrolledRect(), centre.get());
        if (track->isLocalPlayer())
            mine = laid;
        else
            opponentsEnd = laid.maxY();
    }
    if (!mine) return false;
    // A finger's breadth of slack beyond the newest number, short of the
    // opponent's newest number in the same column.
    const double top = std::max(mine->minY() - 8, opponentsEnd);
    return Rect(mine->minX(), top, mine->width(), mine->maxY() - top).contains(location);
}

void VNHGameViewInteractionController::tapOnDrawPile() {
    const auto d = delegate_.lock();
    // A disabled pile ignores the tap and the current card stays as it is; this also covers
    // swipes, which end up here.
    if (!d || !drawPileIsEnabled()) return;
    d->handleDrawCardFromDrawPileView(std::dynamic_pointer_cast<VNHDrawPileView>(drawPile_.lock()));
    currentCardView_.reset();
}

void VNHGameViewInteractionController::tapOnAnywhereView(Point location) {
    const auto d = delegate_.lock();
    if (!d) return;
    // The delegate hears of the tap first, even when it then turns out to lie on the level
    // overlay.
    d->handleTapOnAnywhereView();
    if (levelOverlayHitTest_ && levelOverlayHitTest_(location)) {
        d->handleTapOnLevelOverlay();
        return;
    }
    // A tap on the table gives back a card that is only selected; a played or discarded one stays
    // current and can still be taken back by its own gestures.
    if (currentCardView_ && currentCardView_->cardState() == kVNHCardViewStateSelected) {
        auto current = std::move(currentCardView_);
        currentCardView_.reset();
        d->handleCancelCardView(current);
    }
}

void VNHGameViewInteractionController::handleTapOnLevelOverlay() {
    if (auto d = delegate_.lock()) d->handleTapOnLevelOverlay();
}

void VNHGameViewInteractionController::swipeOnDrawPile() { tapOnDrawPile(); }

void VNHGameViewInteractionController::handleSwipeUpGesture(GestureRecognizer& recognizer) {
    if (recognizer.state() == GestureRecognizerState::Recognized) swipeOnDrawPile();
}

void VNHGameViewInteractionController::handleSwipeToLeftGesture(GestureRecognizer& recognizer) {
    if (recognizer.state() == GestureRecognizerState::Recognized) swipeOnDrawPile();
}

void VNHGameViewInteractionController::handleSwipeDownGesture(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureRecognizerState::Recognized) return;
    // No position is checked, unlike for the centre view's tap: the swipe takes back the current
    // card wherever on the view it was made.
    auto current = std::move(currentCardView_);
    currentCardView_.reset();
    if (auto d = delegate_.lock(); d && current) d->handleCancelCardView(current);
}

// --- The action overlay ---

void VNHGameViewInteractionController::handleTapOnOverlayPlayButton() {
    const auto d = delegate_.lock();
    if (auto v = currentCardView_; d && v) {
        // Asked before the play, because handling it may change the answer. After an accepted play
        // the card stays current, so that a tap, swipe or drag can still take it back.
        const bool playable = d->canPlayCard(v->card());
        d->handlePlayCardView(v);
        // A refused play shakes the card back into the hand.
        if (!playable) currentCardView_.reset();
    }
}

void VNHGameViewInteractionController::handleTapOnOverlayDiscardButton() {
    const auto d = delegate_.lock();
    // The discarded card stays current; dragChanged and dragEnded ignore a card that is not, so
    // clearing it here would stop the player from dragging it back.
    if (auto v = currentCardView_; d && v) d->handleDiscardCardView(v);
}

void VNHGameViewInteractionController::handleTapOnOverlayCancelButton() {
    const auto d = delegate_.lock();
    if (auto v = currentCardView_; d && v) d->handleCancelCardView(v);
    currentCardView_.reset();
}

// --- Drags ---

bool VNHGameViewInteractionController::dragBegan(const std::shared_ptr<VNHCardView>& view) {
    // Starting from Cancel keeps a drag that begins low in the hand silent: dragCard announces an
    // outcome only when it differs from the last one.
    panOutcome_ = VNHPanOutcomeCancel;
    const auto d = delegate_.lock();
    if (!d || !view) return true;
    // Each starting state gets its own preparation call on the delegate. Only a handheld card is
    // made current here; a card in another state must already be current, or the following steps
    // of its drag are ignored.
    switch (view->cardState()) {
    case kVNHCardViewStatePlayed:
        d->preparePlayCancelForDragging(view);
        break;
    case kVNHCardViewStateDiscarded:
        d->prepareDiscardCancelForDragging(view);
        break;
    case kVNHCardViewStateSelected:
        d->prepareSelectCancelForDragging(view);
        break;
    case kVNHCardViewStateHandheld: {
        // Another card still on its way somewhere (its play ignored while it
        // flew, say): this drag may not start.
        const int32_t s = currentCardView_ ? currentCardView_->cardState() : kVNHCardViewStatePlayed;
        // Without a current card s stands at Played, so the drag may start. If the current card
        // is, for example, Drawable or disabled, the drag is refused before the delegate is told
        // or currentCardView_ changes.
        if (s != kVNHCardViewStatePlayed && s != kVNHCardViewStateDiscarded && s != kVNHCardViewStateSelected)
            return false;
        d->prepareHandcardCancelForDragging(view);
        currentCardView_ = view;
        break;
    }
    default:
        return true;
    }
    view->setIsPanning(true);
    return true;
}

void VNHGameViewInteractionController::dragChanged(const std::shared_ptr<VNHCardView>& view, Point location, double vy) {
    if (view == currentCardView_) dragCard(view, location, vy, DragPhase::Changed);
}

void VNHGameViewInteractionController::dragEnded(const std::shared_ptr<VNHCardView>& view, Point location, double vy) {
    if (view == currentCardView_) dragCard(view, location, vy, DragPhase::Ended);
}

void VNHGameViewInteractionController::dragCancelled(const std::shared_ptr<VNHCardView>& view) {
    // The card's own centre serves as the location, so the cancelled step does not move it, and a
    // speed of zero rules out a flick.
    if (view == currentCardView_) dragCard(view, view->center(), 0, DragPhase::Other);
}

void VNHGameViewInteractionController::handlePanGesture(PanGestureRecognizer& pan) {
    const ViewRef own = pan.view();
    auto card = std::dynamic_pointer_cast<VNHCardView>(own);
    const bool onSlot = own && own == playerSlotOverlayView_.lock();
    if (pan.state() == GestureRecognizerState::Began) {
        if (card) {
            if (!dragBegan(card)) cancelGesture(pan);
        } else if (onSlot && currentCardView_) {
            // The played card lying in the slot is dragged from anywhere on it.
            if (auto d = delegate_.lock()) d->preparePlayCancelForDragging(currentCardView_);
            // Tested again because the delegate call just before may have replaced or cleared the
            // current card.
            if (currentCardView_) currentCardView_->setIsPanning(true);
        }
        return;
    }
    if (card) {
        // The current card can change during a drag; the pan then stops rather than move a card
        // that the rest of the controller no longer tracks.
        if (card != currentCardView_) return cancelGesture(pan);
        return dragCard(card, pan);
    }
    if (onSlot && currentCardView_) dragCard(currentCardView_, pan);
}

void VNHGameViewInteractionController::dragCard(const std::shared_ptr<VNHCardView>& view, PanGestureRecognizer& pan) {
    const auto anywhere = anywhereView_.lock();
    const ViewRef superview = view->superview();
    const double vy = pan.velocityInView(superview.get()).y;
    const Point location = pan.locationInView(anywhere.get());
    // Any state besides Changed and Ended, such as a pan cancelled by the system, stays Other and
    // brings the card back instead of dropping it.
    DragPhase phase = DragPhase::Other;
    if (pan.state() == GestureRecognizerState::Ended) phase = DragPhase::Ended;
    if (pan.state() == GestureRecognizerState::Changed) phase = DragPhase::Changed;
    dragCard(view, location, vy, phase);
}

void VNHGameViewInteractionController::dragCard(const std::shared_ptr<VNHCardView>& view, Point location, double vy,
                                                DragPhase phase) {
    const auto d = delegate_.lock();
    if (!d) return;
    const double y = VNHDropHeightForLocation(location.y);
    const bool playable = d->canPlayCard(view->card());
    const VNHDropDecision decision = VNHDropOutcomeWhileDragging(y, vy, playable);
    // Announces changes only. A playable card dragged slowly from 500 over 400 to 350 goes from
    // Cancel to Discard to Play, which makes two calls, however many steps lie between.
    if (decision.outcome != panOutcome_) {
        panOutcome_ = decision.outcome;
        switch (decision.outcome) {
        case VNHPanOutcomePlay:
            if (playable)
                d->cardViewWillPlayOnDrop(view, decision.isFlick);
            else
                d->cardViewWillNotPlayOnDrop(view);
            break;
        case VNHPanOutcomeDiscard:
            d->cardViewWillDiscardOnDrop(view, decision.isFlick);
            break;
        default:
            d->cardViewWillCancelOnDrop(view);
            break;
        }
    }
    // A fast upward drag reports its outcome again at every step.
    if (phase == DragPhase::Changed && decision.isFlick) panOutcome_ = VNHPanOutcomeCancel;
    // Only the lifted finger is judged by the release rule, so the result may differ from the last
    // one announced: a fast throw downwards from y = 300 announces Play yet ends in Cancel.
    const VNHPanOutcome final = phase == DragPhase::Ended ? VNHDropOutcomeOnRelease(y, vy, playable) : decision.outcome;
    if (!view->isAnimating()) return finishDragStep(view, location, final, playable, phase);
    // The card is still flying (back out of the slot, say): it catches up
    // with the finger when it lands; a later step replaces this one.
    std::weak_ptr<VNHGameViewInteractionController> weakSelf = weak_from_this();
    // The block is stored with the view, so holding the view strongly would make the two keep each
    // other alive. Outcome and playability are those of this step and are not worked out again on
    // landing.
    std::weak_ptr<VNHCardView> weakView = view;
    view->setAnimationCompletionBlock([weakSelf, weakView, location, final, playable, phase](bool) {
        auto self = weakSelf.lock();
        auto v = weakView.lock();
        if (self && v) self->finishDragStep(v, location, final, playable, phase);
    });
}

void VNHGameViewInteractionController::finishDragStep(const std::shared_ptr<VNHCardView>& view, Point location,
                                                      VNHPanOutcome final, bool playable, DragPhase phase) {
    view->setCenter(location);
    if (phase == DragPhase::Changed) return;
    const auto d = delegate_.lock();
    if (!d) return;
    // An interrupted drag always cancels, whatever outcome the height would have given.
    if (phase == DragPhase::Other) {
        d->handleCancelCardView(view);
        (currentCardView_ ? currentCardView_ : view)->setIsPanning(false);
        currentCardView_.reset();
        return;
    }
    // Holds the final outcome during the delegate call, where panOutcome() can read it, and
    // returns to Cancel at the end, ready for the next drag. Panning ends before that call, so the
    // gate accepts touches again.
    panOutcome_ = final;
    (currentCardView_ ? currentCardView_ : view)->setIsPanning(false);
    // An unplayable card still goes to the delegate as a play, which refuses it, and is then no
    // longer current. A card really played or discarded stays current so that it can be taken
    // back.
    if (final == VNHPanOutcomePlay) {
        d->handlePlayCardView(view);
        if (!playable) currentCardView_.reset();
    } else if (final == VNHPanOutcomeDiscard) {
        d->handleDiscardCardView(view);
    } else {
        d->handleCancelCardView(view);
        currentCardView_.reset();
    }
    panOutcome_ = VNHPanOutcomeCancel;
}
