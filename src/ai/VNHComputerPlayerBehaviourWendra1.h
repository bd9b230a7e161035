// A rule behaviour that always discards: the lowest card of a colour the
// opponent cannot use, at random among the colours. It never sends an
// emoticon. Served to the computer id "AI:L1"; mostly a sparring partner
// against which the rating personas must win nearly every game.
//
// Also home of the card-list operations and of the draw rule that both rule
// behaviours share. Every list answered is a new one unless said otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "ai/VNHComputerPlayerBehaviour.h"

class VNHGamePlayer;
class VNHGameState;
class VNHCard;

class VNHComputerPlayerBehaviourWendra1 : public VNHComputerPlayerBehaviour {
public:
    using Cards = std::vector<const VNHCard*>;

    std::optional<VNHGameMove> calculateMoveForCurrentPlayerInGameFlowController(
        const VNHGameFlowController& controller) const override;
    std::string behaviourClassName() const override;

    // --- Card lists (me: the current seat, opp: the other one) ---
    static Cards allExpeditionCardsForPlayer(const VNHGamePlayer& player, uint8_t expeditionType);
    // me's expedition of that colour, then opp's.
    static Cards allExpeditionCardsForExpeditionType(uint8_t expeditionType, const VNHGameState& gameState);
    // The seat's five expeditions, colours 0 to 4.
    static Cards allExpeditionCardsForPlayer(const VNHGamePlayer& player, const VNHGameState& gameState);
    // me's expedition cards, then opp's, sorted by their identifier text.
    static Cards allExpeditionCardsForGameState(const VNHGameState& gameState);
    // The five discard piles, colours 0 to 4, each from bottom to top.
    static Cards allExpeditionDrawCardsForGameState(const VNHGameState& gameState);
    // Both hands, all expeditions, the draw pile and the discard piles, sorted
    // by colour and value.
    static Cards allCardsForGameState(const VNHGameState& gameState);
    // opp's hand and the draw pile, sorted by colour and value.
    static Cards currentlyDrawableCardsForGameState(const VNHGameState& gameState);
    // The cards of allCardsForGameState that the seat can play.
    static Cards playableCardsForPlayer(const VNHGamePlayer& player, const VNHGameState& gameState);
    // me's hand cards that me can play, sorted by colour and value.
    static Cards playableHandCardsForCurrentPlayerAndGameState(const VNHGameState& gameState);
    // me's hand cards that opp cannot play, sorted by colour and value.
    static Cards discardableHandCardsForCurrentPlayerAndGameState(const VNHGameState& gameState);
    // Sorts in place by colour, then value (bets first); answers its argument.
    static Cards& sortCardsByExpeditionTypeAndValue(Cards& cards);
    // Sorts in place and keeps only the lowest card of each colour; answers its argument.
    static Cards& removeCardsWithSameColorButHigherValueFromCardArray(Cards& cards);

    // The draw rule of the rule behaviours: the highest top card of a discard
    // pile that me can play (judged before the move), not of the discarded
    // card's colour, the first of equal values; else the draw pile, whose top
    // the move then names at once.
    static void addDrawnCardByRule(VNHGameMove& move, const VNHGameState& gameState);
};
