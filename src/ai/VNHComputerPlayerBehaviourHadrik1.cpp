/*
 * Chooses a move by fixed rules, without rating the alternatives. The hand's playable cards are
 * cut down to candidates and one of them is played at random; when none is left, a card is
 * discarded instead. Wendra1's static rules thin out the candidates and, once the card is settled,
 * add the draw to the proposed move.
 */
#include "ai/VNHComputerPlayerBehaviourHadrik1.h"

#include "ai/VNHComputerPlayerBehaviourWendra1.h"
#include "foundation/DWKNSArrayAdditions.h"
#include "model/VNHGameFlowController.h"
#include "platform/base/Random.h"

std::string VNHComputerPlayerBehaviourHadrik1::behaviourClassName() const { return "VNHComputerPlayerBehaviourHadrik1"; }

std::optional<VNHGameMove> VNHComputerPlayerBehaviourHadrik1::calculateMoveForCurrentPlayerInGameFlowController(
    const VNHGameFlowController& controller) const {
    using Wendra1 = VNHComputerPlayerBehaviourWendra1;
    const auto& gameState = controller.gameState();
    if (!gameState) return std::nullopt;
    const VNHGameState& game = *gameState;
    const auto& me = game.currentPlayer();
    const auto opp = game.nonCurrentPlayer();
    if (!me || !opp || me->handCards().empty()) return std::nullopt;

    Wendra1::Cards candidates;
    for (const VNHCard* card : me->handCards()) {
        if (!game.gamePlayer(*me, card)) continue;
        // A high card would waste a colour not yet opened.
        const bool opened = !me->expeditionStackForExpeditionType(card->expeditionType()).cards().empty();
        // An 8 may go on an opened stack but may not open a colour; a 7 may do both.
        if (card->cardValue() >= 8 && !opened) continue;
        candidates.push_back(card);
    }
    Wendra1::removeCardsWithSameColorButHigherValueFromCardArray(candidates);

    std::optional<VNHGameMove> move;
    if (!candidates.empty()) {
        move = game.proposedMoveForPlayCard(candidates[size_t(platform::random()) % candidates.size()], me);
    } else {
        const VNHCard* discard = nullptr;
        // Hand order decides here: the first card the opponent cannot play is taken.
        for (const VNHCard* card : me->handCards()) {
            if (!game.gamePlayer(*opp, card)) {
                discard = card;
                break;
            }
        }
        // The opponent can play the whole hand, which was checked above not to be empty.
        if (!discard) discard = *DWK_randomObject(me->handCards());
        move = game.proposedMoveForDiscardCard(discard, me);
    }
    if (!move) return std::nullopt;
    Wendra1::addDrawnCardByRule(*move, game);
    return move;
}
