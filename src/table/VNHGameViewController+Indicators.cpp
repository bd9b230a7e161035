// The last-move indicators: the lane lights, the small card of the
// opponent's last draw, and the tilt of the card he last discarded.
#include "model/VNHCard.h"
#include "table/VNHGameViewController.h"
#include "table/VNHNextTableView.h"

using namespace platform::ui;

void VNHGameViewController::clearAllIndicatorLights() {
    for (const auto& light : laneLights_) light->setAlpha(0);
}

void VNHGameViewController::showIndicatorLightForExpeditionType(uint8_t type) {
    for (size_t i = 0; i < laneLights_.size(); ++i) laneLights_[i]->setAlpha(i == type ? 1 : 0);
}

// The small card lies between the opponent's photo and the next-table
// button's arrow, 20 points left of the button (whose view is 66 points
// wide, so that it ends inside the screen).
Rect VNHGameViewController::frameForLastDrawIndicatorViewInSight() const {
    auto next = nextTableView();
    const Rect n = next ? next->frame() : VNHNextTableView::frameOnGameScreen();
    return Rect(n.minX() - 20, n.maxY() - 58, 20, 28);
}

Rect VNHGameViewController::frameForLastDrawIndicatorViewOutOfSight() const {
    auto next = nextTableView();
    const Rect n = next ? next->frame() : VNHNextTableView::frameOnGameScreen();
    return Rect(n.minX() - 40, -28, 20, 28);
}

namespace {
// Frames of a transformed view are set through bounds and centre.
void placeUntransformed(View& view, const Rect& frame) {
    view.setBounds(Rect(0, 0, frame.width(), frame.height()));
    view.setCenter(frame.center());
}
}  // namespace

void VNHGameViewController::resetLastDrawIndicatorView() {
    auto mini = opponentLastDrawIndicatorView();
    if (!mini) return;
    mini->setHidden(true);
    mini->setAlpha(1);
    placeUntransformed(*mini, frameForLastDrawIndicatorViewInSight());
    mini->setCard(nullptr);
}

void VNHGameViewController::cleanUpLastDrawIndicatorView() {
    if (auto mini = opponentLastDrawIndicatorView()) placeUntransformed(*mini, frameForLastDrawIndicatorViewOutOfSight());
}

void VNHGameViewController::adjustCardViewForAnimationToLastCardIndicator(VNHCardView& view) {
    // The opponent's drawn card shrinks onto the small card beside the
    // next-table button.
    view.setTransform(VNHCardView::miniPreviewCardTransform());
    const Rect indicator = frameForLastDrawIndicatorViewInSight();
    view.setCenter(Point{indicator.midX() - 2, indicator.midY() + 1});
}

void VNHGameViewController::showLastDrawIndicatorViewWithCard(const VNHCard* card) {
    auto mini = opponentLastDrawIndicatorView();
    if (!mini) return;
    mini->setCard(card);
    mini->setHidden(false);
    mini->setAlpha(1);
    mini->showCardNameIndicator();
}

void VNHGameViewController::indicateLastOpponentMoveAnimated(bool animated) {
    const auto state = gameState();
    if (!state) return;
    const auto& log = state->playLog();
    const auto byOpponent = [](const VNHGameMove& m) { return m.gamePlayer() && !m.gamePlayer()->isMe(); };
    const VNHGameMove* move = nullptr;
    if (!log.empty() && byOpponent(log.back()))
        move = &log.back();
    else if (log.size() >= 2)
        move = &log[log.size() - 2];
    if (!move) {
        removeLastDiscardedHighlightFromDiscardPilesAnimated(animated);
        clearAllIndicatorLights();
        if (auto mini = opponentLastDrawIndicatorView()) mini->setAlpha(0);
        return;
    }
    showLastDrawIndicatorViewWithCard(move->isDrawCardFromDiscardPile() ? move->cardDrawn() : nullptr);
    if (move->cardPlayed()) {
        showIndicatorLightForExpeditionType(move->cardPlayed()->expeditionType());
        return;
    }
    clearAllIndicatorLights();
    const VNHCard* discarded = move->cardDiscarded();
    if (!discarded) return;
    // The highlight marks the card the opponent discarded, and only while it
    // lies on top of its pile: not a card the local player put on it since,
    // and not the empty pile's marker after that card was drawn.
    const auto& pile = (*centerRowPiles_)[discarded->expeditionType() % 5];
    if (pile.size() > 1 && pile.back()->card() == discarded) VNHCardView::discardCardView(*pile.back(), true);
}
