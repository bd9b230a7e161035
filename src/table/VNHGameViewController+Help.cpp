// Help pulses: a learner (a tutorial game, or a player of very low skill)
// who hesitates 14 s sees a pulsing hint over the hand, the draw pile or the
// card just laid.
#include <algorithm>
#include <limits>

#include "platform/base/Bundle.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transaction.h"
#include "players/VNHPlayer.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

namespace {
// Shows hints to hesitating learners and works out where the player stands in the turn and where
// the tutor's bubble begins. startHelpTimer schedules activateHelpOverlaysForHelpBitMask, which
// picks the hints that fit the table and lets addPulseToView animate them. stopAllHelp fades them
// out and raises helpGeneration_, which makes timers already pending ineffective. A hint's alpha
// doubles as its state: above 0 it counts as shown, and its pulse is then renewed from the current
// opacity instead of faded in from nothing.
constexpr double kHelpDelay = 14.0;
constexpr double kHelpFade = 0.25;
constexpr double kHelpShown = 0.65;
constexpr double kHelpPulseFramesPerSecond = 20;

// The presentation layer holds the opacity visible in mid-animation, while the layer itself holds
// the value last set. Starting from the visible one avoids a jump.
double shownOpacity(const ImageView& view) {
    const auto presented = view.layer()->presentationLayer();
    return presented ? presented->opacity() : view.layer()->opacity();
}
}  // namespace

void VNHGameViewController::addPulseToView(const std::shared_ptr<ImageView>& graphic, bool fromCurrent) {
    if (!graphic) return;
    if (!fromCurrent) {
        // The undo hint lies under the played card's slot, the others under
        // the draw pile (and so under the hand).
        const ViewRef below = graphic == helpUndoPlayCardMoveImageView() ? o_playerCardSlotOverlay.lock() : drawPileView_;
        // The order of the views is changed only if the reference view is a direct child of the
        // root, since the insertion is relative to a sibling.
        if (below && below->superview() == view()) view()->insertSubviewBelow(graphic, below.get());
    }
    auto fadeIn = BasicAnimation::animationWithKeyPath("opacity");
    fadeIn->setDuration(kHelpFade);
    fadeIn->setFromValue(fromCurrent ? shownOpacity(*graphic) : 0.0);
    fadeIn->setToValue(kHelpShown);
    auto pulse = BasicAnimation::animationWithKeyPath("opacity");
    // The pulse begins where the fade ends: opacity reaches 0.65 at 0.25 s, then swings to 0.9 and
    // back, 0.5 s each way, one full swing a second.
    pulse->setBeginTime(kHelpFade);
    pulse->setDuration(0.5);
    pulse->setAutoreverses(true);
    pulse->setRepeatCount(std::numeric_limits<double>::infinity());
    pulse->setFromValue(kHelpShown);
    pulse->setToValue(0.9);
    pulse->setTimingFunction(TimingFunction::easeInEaseOut());
    auto group = AnimationGroup::animation();
    group->setAnimations({fadeIn, pulse});
    // A group cuts its animations off at its own duration, so the endless pulse needs a very long
    // one.
    group->setDuration(999999.0);
    // A slow glow: twenty frames a second show it as smoothly as sixty.
    group->setPreferredFramesPerSecond(kHelpPulseFramesPerSecond);
    // stopAllHelp uses the same key, so its fade replaces this animation, and renewing a pulse
    // replaces the old one.
    graphic->layer()->addAnimation(group, "pulse");
    // Marks the hint as shown for the methods that test alpha, and keeps the layer's own opacity
    // at the pulse's lower end.
    graphic->setAlpha(kHelpShown);
}

void VNHGameViewController::reactivateHelpOverlaysPulse() {
    ScopedTransaction transaction;
    for (const auto& v : {helpPlayCardMoveImageView(), helpUndoPlayCardMoveImageView(), helpDrawCardMoveImageView()})
        if (v && v->alpha() > 0) addPulseToView(v, true);
}

// A tutorial game qualifies whatever the skill. Otherwise the local player must be a VNHPlayer
// with a rounded skill below 0.15; exactly 0.15 gets no help.
bool VNHGameViewController::helpApplies() const {
    const auto state = gameState();
    if (!state) return false;
    if (state->tutorialType() != 0) return true;
    const auto me = state->myGamePlayer();
    const auto player = me ? std::dynamic_pointer_cast<VNHPlayer>(me->player()) : nullptr;
    return player && player->currentSkillRounded() < 0.15;
}

void VNHGameViewController::startHelpTimer(int helpBit) {
    if (!helpApplies()) return;
    std::weak_ptr<VNHGameViewController> weak = std::static_pointer_cast<VNHGameViewController>(shared_from_this());
    // The timer is not cancelled but outdated: started at generation 3, it does nothing if
    // stopAllHelp has raised the count to 4 within the 14 s.
    const uint64_t generation = helpGeneration_;
    platform::RunLoop::main().postAfter(kHelpDelay, [weak, generation, helpBit] {
        auto self = weak.lock();
        if (self && self->helpGeneration_ == generation) self->activateHelpOverlaysForHelpBitMask(helpBit);
    });
}

void VNHGameViewController::activateHelpOverlaysForHelpBitMask(int64_t mask) {
    ScopedTransaction transaction;
    // A hint already on screen is renewed whatever the mask says; the mask and the state of the
    // table decide only about new ones.
    if (auto play = helpPlayCardMoveImageView()) {
        if (play->alpha() > 0)
            addPulseToView(play, true);
        else if ((mask & kVNHHelpPlayCard) && shouldHandcardsBeShownAsPresenting())
            addPulseToView(play, false);
    }
    if (auto draw = helpDrawCardMoveImageView()) {
        if (draw->alpha() > 0)
            addPulseToView(draw, true);
        else if ((mask & kVNHHelpDrawCard) && drawPileView_ && drawPileView_->enabled())
            addPulseToView(draw, false);
    }
    if (auto undo = helpUndoPlayCardMoveImageView()) {
        const bool shown = undo->alpha() > 0;
        // Unlike the other two hints, this one needs a laid card even when it is already shown,
        // because its position comes from that card's lane.
        if (((mask & kVNHHelpUndoMove) || shown) && currentProposedMove_ && currentProposedMove_->isPlayMove() &&
            currentPlayerCardView_ && currentPlayerCardView_->card()) {
            const auto& pile = (*centerRowPiles_)[currentPlayerCardView_->card()->expeditionType()];
            // Only x follows the lane's first card view; the hint keeps its own height.
            if (!pile.empty()) undo->setCenter(Point{pile.front()->center().x, undo->center().y});
            addPulseToView(undo, shown);
        }
    }
}

bool VNHGameViewController::shouldHandcardsBeShownAsPresenting() const {
    // The hint over the hand makes sense only while no card is chosen and none is being dragged.
    if (currentPlayerCardView_) return false;
    return std::none_of(handcardViews_.begin(), handcardViews_.end(), [](const auto& v) { return v->isPanning(); });
}

void VNHGameViewController::stopAllHelp() {
    // Raised first and unconditionally, so that pending timers lapse even if no hint is visible.
    ++helpGeneration_;
    for (const auto& v : {helpDrawCardMoveImageView(), helpPlayCardMoveImageView(), helpUndoPlayCardMoveImageView()}) {
        if (!v) continue;
        // Fades out from what is on screen, replacing the pulse.
        auto fadeOut = BasicAnimation::animationWithKeyPath("opacity");
        fadeOut->setDuration(kHelpFade);
        fadeOut->setFromValue(shownOpacity(*v));
        fadeOut->setToValue(0.0);
        fadeOut->setTimingFunction(TimingFunction::easeInEaseOut());
        fadeOut->setRemovedOnCompletion(true);
        // The final value is set beneath the fade: once the animation removes itself the hint
        // stays invisible, and from now on it counts as not shown.
        v->setAlpha(0);
        v->layer()->addAnimation(fadeOut, "pulse");
    }
    if (auto chooser = emoticonSelectionButtonView()) chooser->dismissBubbleViewAnimated(true);
}

void VNHGameViewController::showInformationButtonHelpIfAppropriateAndNecessary() {
    const auto state = gameState();
    auto info = o_infoButton.lock();
    if (didShowInfoHintAlready_ || !state || !info || !collaborators().showHintBubble) return;
    // Set by showOpponentInfo, so a player who has opened the information once is not told about
    // the button.
    if (platform::UserDefaults::standard().boolForKey("GameViewControllerPlayerDidPressInformationButton")) return;
    // Not over the result of a finished round, not in a tutorial, and not
    // before the player has found his way around the table.
    if (state->roundFinished() || roundResultView() || state->tutorialType() != 0 || state->playLog().size() < 10)
        return;
    collaborators().showHintBubble(*this, platform::Bundle::main().localizedString("GVC_INFO_BUTTON_HINT_BUBBLE_TEXT"),
                                   Point{214, info->frame().maxY()});
    // Set only after the bubble was really requested; a call turned away by the conditions above
    // leaves a later one free to show it.
    didShowInfoHintAlready_ = true;
}

VNHTurnMoment VNHGameViewController::turnMoment() {
    // The proposed move is looked at before the state, so a card laid or discarded decides the
    // answer ahead of the checks on whose turn it is.
    if (currentProposedMove_ && currentProposedMove_->cardPlayed()) return VNHTurnMoment::CardLaid;
    if (currentProposedMove_ && currentProposedMove_->cardDiscarded()) return VNHTurnMoment::CardDiscarded;
    const auto state = gameState();
    const auto current = state ? state->currentPlayer() : nullptr;
    if (!state || state->roundFinished() || !current || !current->isMe() || isInOpponentMoveAnimation_)
        return VNHTurnMoment::Waiting;
    return VNHTurnMoment::MustPlay;
}

Point VNHGameViewController::positionToStartTutorialBubbleFrom() {
    const ViewRef root = view();
    if (!root) return {};
    // Over a finished game the tutor speaks from the sheet, at her name.
    if (auto endView = currentGameEndAndInformationView(); endView && endView->superview()) {
        const auto anchoring = std::dynamic_pointer_cast<VNHGameViewEndViewAnchoring>(endView);
        const ViewRef label = anchoring ? anchoring->opponentPlayerNameLabelView() : nullptr;
        // A label outside any view has no coordinates to convert, so the position then falls back
        // to the opponent's photo.
        if (const ViewRef superview = label ? label->superview() : nullptr) {
            const Rect f = label->frame();
            return superview->convertPoint(Point{f.midX(), f.minY() - 20}, root.get());
        }
    }
    auto container = o_opponentPhotoContainerView.lock();
    const ViewRef superview = container ? container->superview() : nullptr;
    if (!superview) return {};
    const Rect f = container->frame();
    Point p{f.maxX() - 10, f.maxY() - 20};
    // A status bar of the usual height pushes the top bar down.
    const double statusBar = Screen::mainScreen().statusBarFrame().height();
    // With a photo frame ending at (60, 80), p is (50, 60); a 20-point bar makes it (50, 70),
    // while a height of 0 or of 40 and more leaves it unchanged.
    if (statusBar > 0 && statusBar < 40) p.y += 10;
    return superview->convertPoint(p, root.get());
}
