#include "table/VNHGameViewInteractionController.h"

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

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
    return y + platform::ui::Screen::mainScreen().statusBarFrame().height() - 50;
}

VNHPanOutcome VNHDropOutcomeOnRelease(double y, double vy, bool playable) {
    // A fast throw downwards always takes the card back, a fast throw
    // upwards plays a playable card wherever it is let go.
    if (vy > 500) return VNHPanOutcomeCancel;
    if (vy <= kVNHFlickVelocity && playable) return VNHPanOutcomePlay;
    return VNHDropOutcomeWhileDragging(y, vy, playable).outcome;
}

void VNHGameViewInteractionController::setDrawPile(const ViewRef& drawPile) {
    if (auto old = drawPile_.lock(); old && drawPileTap_) old->removeGestureRecognizer(drawPileTap_.get());
    drawPile_ = drawPile;
    if (!drawPile) return;
    std::weak_ptr<VNHGameViewInteractionController> weak = weak_from_this();
    drawPileTap_ = TapGestureRecognizer::create(this, [weak](GestureRecognizer& r) {
        if (r.state() != GestureRecognizerState::Ended) return;
        if (auto self = weak.lock()) self->tapOnDrawPile();
    });
    drawPile->setUserInteractionEnabled(true);
    drawPile->addGestureRecognizer(drawPileTap_);
}

void VNHGameViewInteractionController::addInteractionGestureRecognizerToCardView(VNHCardView& view) {
    removeInteractionGestureRecognizerFromCardView(view);
    std::weak_ptr<VNHGameViewInteractionController> weak = weak_from_this();
    view.addGestureRecognizer(TapGestureRecognizer::create(this, [weak](GestureRecognizer& r) {
        if (r.state() != GestureRecognizerState::Ended) return;
        auto self = weak.lock();
        if (auto card = std::dynamic_pointer_cast<VNHCardView>(r.view()); self && card) self->tapOnCardView(card);
    }));
    view.addGestureRecognizer(PanGestureRecognizer::create(this, [weak](GestureRecognizer& r) {
        if (auto self = weak.lock()) self->handlePan(static_cast<PanGestureRecognizer&>(r));
    }));
    view.setUserInteractionEnabled(true);
}

void VNHGameViewInteractionController::removeInteractionGestureRecognizerFromCardView(VNHCardView& view) {
    const auto recognizers = view.gestureRecognizers();
    for (const auto& r : recognizers) view.removeGestureRecognizer(r.get());
}

void VNHGameViewInteractionController::handleTapOnOverlayPlayButton() {
    if (auto v = currentCardView_) {
        const bool playable = screen_->canPlayCard(v->card());
        screen_->handlePlayCardView(v);
        if (!playable) currentCardView_.reset();
    }
}

void VNHGameViewInteractionController::handleTapOnOverlayDiscardButton() {
    if (auto v = currentCardView_) screen_->handleDiscardCardView(v);
}

void VNHGameViewInteractionController::handleTapOnOverlayCancelButton() {
    if (auto v = currentCardView_) screen_->handleCancelCardView(v);
    currentCardView_.reset();
}

void VNHGameViewInteractionController::tapOnCardView(const std::shared_ptr<VNHCardView>& view) {
    switch (view->cardState()) {
    case kVNHCardViewStatePlayed:
    case kVNHCardViewStateDiscarded:
        screen_->handleCancelCardView(view);
        currentCardView_.reset();
        break;
    case kVNHCardViewStateHandheld:
        screen_->handleSelectCardView(view);
        currentCardView_ = view;
        break;
    case kVNHCardViewStateDrawable:
        screen_->handleDrawCardView(view);
        currentCardView_.reset();
        break;
    case kVNHCardViewStateSelected:
        screen_->handleSelectCardView(view);
        currentCardView_.reset();
        break;
    default:
        break;
    }
}

void VNHGameViewInteractionController::tapOnDrawPile() {
    const auto pile = std::dynamic_pointer_cast<VNHDrawPileView>(drawPile_.lock());
    if (!pile || !pile->enabled()) return;
    screen_->handleDrawCardFromDrawPileView();
    currentCardView_.reset();
}

void VNHGameViewInteractionController::dragBegan(const std::shared_ptr<VNHCardView>& view) {
    panOutcome_ = VNHPanOutcomeCancel;
    switch (view->cardState()) {
    case kVNHCardViewStatePlayed:
    case kVNHCardViewStateDiscarded:
    case kVNHCardViewStateSelected:
        screen_->prepareCancelForDragging(view);
        break;
    case kVNHCardViewStateHandheld:
        if (currentCardView_ && currentCardView_ != view) screen_->handleCancelCardView(currentCardView_);
        screen_->prepareCancelForDragging(view);
        break;
    default:
        return;
    }
    currentCardView_ = view;
    view->setIsPanning(true);
}

void VNHGameViewInteractionController::dragChanged(const std::shared_ptr<VNHCardView>& view, Point location, double vy) {
    if (view != currentCardView_) return;
    const bool playable = screen_->canPlayCard(view->card());
    const VNHDropDecision d = VNHDropOutcomeWhileDragging(VNHDropHeightForLocation(location.y), vy, playable);
    if (d.outcome != panOutcome_) {
        panOutcome_ = d.outcome;
        screen_->cardViewWillDropWithOutcome(view, d.outcome, playable, d.isFlick);
    }
    view->setCenter(location);
    // A fast upward drag reports its outcome again at every step.
    if (d.isFlick) panOutcome_ = VNHPanOutcomeCancel;
}

void VNHGameViewInteractionController::dragEnded(const std::shared_ptr<VNHCardView>& view, Point location, double vy) {
    if (view != currentCardView_) return;
    view->setCenter(location);
    const bool playable = screen_->canPlayCard(view->card());
    const VNHPanOutcome final = VNHDropOutcomeOnRelease(VNHDropHeightForLocation(location.y), vy, playable);
    panOutcome_ = final;
    view->setIsPanning(false);
    if (final == VNHPanOutcomePlay) {
        screen_->handlePlayCardView(view);
        if (!playable) currentCardView_.reset();
    } else if (final == VNHPanOutcomeDiscard) {
        screen_->handleDiscardCardView(view);
    } else {
        screen_->handleCancelCardView(view);
        currentCardView_.reset();
    }
    panOutcome_ = VNHPanOutcomeCancel;
}

void VNHGameViewInteractionController::dragCancelled(const std::shared_ptr<VNHCardView>& view) {
    if (view != currentCardView_) return;
    view->setIsPanning(false);
    screen_->handleCancelCardView(view);
    currentCardView_.reset();
}

void VNHGameViewInteractionController::handlePan(PanGestureRecognizer& pan) {
    auto view = std::dynamic_pointer_cast<VNHCardView>(pan.view());
    const auto root = screen_->view();
    if (!view || !root) return;
    const Point location = pan.locationInView(root.get());
    const double vy = pan.velocityInView(root.get()).y;
    switch (pan.state()) {
    case GestureRecognizerState::Began:
        dragBegan(view);
        dragChanged(view, location, vy);
        break;
    case GestureRecognizerState::Changed:
        dragChanged(view, location, vy);
        break;
    case GestureRecognizerState::Ended:
        dragEnded(view, location, vy);
        break;
    default:
        dragCancelled(view);
        break;
    }
}
