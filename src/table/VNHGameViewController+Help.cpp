// Help pulses: a learner (a tutorial game, or a player of very low skill)
// who hesitates 14 s sees a pulsing hint over the hand, the draw pile or the
// card just laid.
#include <limits>

#include "platform/base/RunLoop.h"
#include "platform/ui/Animation.h"
#include "players/VNHPlayer.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

namespace {
constexpr double kHelpDelay = 14.0;

void addPulse(ImageView& view) {
    auto pulse = BasicAnimation::animationWithKeyPath("opacity");
    pulse->setBeginTime(0.25);
    pulse->setDuration(0.5);
    pulse->setAutoreverses(true);
    pulse->setRepeatCount(std::numeric_limits<double>::infinity());
    pulse->setFromValue(0.65);
    pulse->setToValue(0.9);
    pulse->setTimingFunction(TimingFunction::easeInEaseOut());
    view.layer()->addAnimation(pulse, "pulse");
    view.setAlpha(0.65);
}
}  // namespace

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
    const uint64_t generation = helpGeneration_;
    platform::RunLoop::main().postAfter(kHelpDelay, [weak, generation, helpBit] {
        auto self = weak.lock();
        if (self && self->helpGeneration_ == generation) self->activateHelpOverlaysForHelpBitMask(helpBit);
    });
}

void VNHGameViewController::activateHelpOverlaysForHelpBitMask(int mask) {
    if (auto play = helpPlayCardMoveImageView()) {
        const bool presenting = !currentPlayerCardView_;
        if (play->alpha() > 0 || ((mask & kVNHHelpPlayCard) && presenting)) addPulse(*play);
    }
    if (auto draw = helpDrawCardMoveImageView()) {
        if (draw->alpha() > 0 || ((mask & kVNHHelpDrawCard) && drawPileView_ && drawPileView_->enabled())) addPulse(*draw);
    }
    if (auto undo = helpUndoPlayCardMoveImageView()) {
        if (((mask & kVNHHelpUndoMove) || undo->alpha() > 0) && currentProposedMove_ && currentProposedMove_->isPlayMove() &&
            currentPlayerCardView_) {
            const auto& pile = (*centerRowPiles_)[currentPlayerCardView_->card()->expeditionType()];
            if (!pile.empty()) undo->setCenter(Point{pile.front()->center().x, undo->center().y});
            addPulse(*undo);
        }
    }
}

void VNHGameViewController::stopAllHelp() {
    ++helpGeneration_;
    for (const auto& v : {helpPlayCardMoveImageView(), helpDrawCardMoveImageView(), helpUndoPlayCardMoveImageView()}) {
        if (!v) continue;
        v->layer()->removeAnimationForKey("pulse");
        v->setAlpha(0);
    }
}
