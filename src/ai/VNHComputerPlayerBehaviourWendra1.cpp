/*
 * Chooses a discard move from lists of card pointers gathered out of the game state. The choice
 * starts from the hand cards the other seat cannot play, narrows them to the lowest of each
 * colour, picks one at random, has the game state propose the move and then completes it with a
 * draw. The draw rule reads the discard from the move, so the discard must be set first. The list
 * helpers keep no state between calls.
 */
#include "ai/VNHComputerPlayerBehaviourWendra1.h"

#include <algorithm>

#include "foundation/DWKNSArrayAdditions.h"
#include "model/VNHGameFlowController.h"
#include "platform/base/Random.h"

namespace {

using Cards = VNHComputerPlayerBehaviourWendra1::Cards;

void append(Cards& into, const Cards& from) { into.insert(into.end(), from.begin(), from.end()); }

}  // namespace

std::string VNHComputerPlayerBehaviourWendra1::behaviourClassName() const { return "VNHComputerPlayerBehaviourWendra1"; }

Cards VNHComputerPlayerBehaviourWendra1::allExpeditionCardsForPlayer(const VNHGamePlayer& player, uint8_t expeditionType) {
    return player.expeditionStackForExpeditionType(expeditionType).cards();
}

// A seat that is absent is skipped, so the list may hold the cards of one seat or none.
Cards VNHComputerPlayerBehaviourWendra1::allExpeditionCardsForExpeditionType(uint8_t expeditionType,
                                                                            const VNHGameState& gameState) {
    Cards cards;
    if (const auto& me = gameState.currentPlayer()) cards = allExpeditionCardsForPlayer(*me, expeditionType);
    if (const auto opp = gameState.nonCurrentPlayer()) append(cards, allExpeditionCardsForPlayer(*opp, expeditionType));
    return cards;
}

Cards VNHComputerPlayerBehaviourWendra1::allExpeditionCardsForPlayer(const VNHGamePlayer& player,
                                                                    const VNHGameState& /*gameState*/) {
    Cards cards;
    for (uint8_t colour = 0; colour < VNHExpeditionTypeCount; ++colour) append(cards, allExpeditionCardsForPlayer(player, colour));
    return cards;
}

Cards VNHComputerPlayerBehaviourWendra1::allExpeditionCardsForGameState(const VNHGameState& gameState) {
    Cards cards;
    if (const auto& me = gameState.currentPlayer()) cards = allExpeditionCardsForPlayer(*me, gameState);
    if (const auto opp = gameState.nonCurrentPlayer()) append(cards, allExpeditionCardsForPlayer(*opp, gameState));
    // Text order, not game order; the stable sort keeps the current seat's cards ahead where two
    // texts are equal.
    std::stable_sort(cards.begin(), cards.end(),
                     [](const VNHCard* a, const VNHCard* b) { return a->description() < b->description(); });
    return cards;
}

Cards VNHComputerPlayerBehaviourWendra1::allExpeditionDrawCardsForGameState(const VNHGameState& gameState) {
    Cards cards;
    for (const auto& pile : gameState.expeditionDrawPiles()) append(cards, pile);
    return cards;
}

Cards VNHComputerPlayerBehaviourWendra1::allCardsForGameState(const VNHGameState& gameState) {
    Cards cards;
    if (const auto& me = gameState.currentPlayer()) cards = me->handCards();
    if (const auto opp = gameState.nonCurrentPlayer()) append(cards, opp->handCards());
    append(cards, allExpeditionCardsForGameState(gameState));
    append(cards, gameState.drawPile());
    append(cards, allExpeditionDrawCardsForGameState(gameState));
    // The sort answers a reference to the local list, and returning by value copies the list out
    // before the local goes. Answering a reference here would leave the caller with a dead list.
    return sortCardsByExpeditionTypeAndValue(cards);
}

Cards VNHComputerPlayerBehaviourWendra1::currentlyDrawableCardsForGameState(const VNHGameState& gameState) {
    Cards cards;
    if (const auto opp = gameState.nonCurrentPlayer()) cards = opp->handCards();
    append(cards, gameState.drawPile());
    return sortCardsByExpeditionTypeAndValue(cards);
}

// Puts every gathered card to the game state's test, wherever it lies, so a card in the other hand
// or in a pile can be answered too.
Cards VNHComputerPlayerBehaviourWendra1::playableCardsForPlayer(const VNHGamePlayer& player,
                                                               const VNHGameState& gameState) {
    Cards playable;
    for (const VNHCard* card : allCardsForGameState(gameState)) {
        if (gameState.gamePlayer(player, card)) playable.push_back(card);
    }
    return sortCardsByExpeditionTypeAndValue(playable);
}

Cards VNHComputerPlayerBehaviourWendra1::playableHandCardsForCurrentPlayerAndGameState(const VNHGameState& gameState) {
    Cards playable;
    const auto& me = gameState.currentPlayer();
    if (!me) return playable;
    for (const VNHCard* card : me->handCards()) {
        if (gameState.gamePlayer(*me, card)) playable.push_back(card);
    }
    return sortCardsByExpeditionTypeAndValue(playable);
}

Cards VNHComputerPlayerBehaviourWendra1::discardableHandCardsForCurrentPlayerAndGameState(const VNHGameState& gameState) {
    Cards discardable;
    const auto& me = gameState.currentPlayer();
    const auto opp = gameState.nonCurrentPlayer();
    // Without an opponent there is nobody to test against; the empty list then sends the move
    // calculation to its random hand card.
    if (!me || !opp) return discardable;
    for (const VNHCard* card : me->handCards()) {
        if (!gameState.gamePlayer(*opp, card)) discardable.push_back(card);
    }
    return sortCardsByExpeditionTypeAndValue(discardable);
}

Cards& VNHComputerPlayerBehaviourWendra1::sortCardsByExpeditionTypeAndValue(Cards& cards) {
    VNHCard::sortByDefaultOrder(cards);
    return cards;
}

// Works because the sort puts cards of one colour side by side with the lowest first, so a look at
// the last card kept is enough. Colour 0 with 3 and 7 and colour 2 with 5 and 9 leave the 3 and
// the 5. Bets sort before numbers, so a colour that has one keeps a bet.
Cards& VNHComputerPlayerBehaviourWendra1::removeCardsWithSameColorButHigherValueFromCardArray(Cards& cards) {
    sortCardsByExpeditionTypeAndValue(cards);
    Cards lowest;
    for (const VNHCard* card : cards) {
        if (lowest.empty() || lowest.back()->expeditionType() != card->expeditionType()) lowest.push_back(card);
    }
    cards = std::move(lowest);
    return cards;
}

// Expects the discard, if there is one, to be in the move already. With playable tops of 4, 9 and
// 9 on colours 0, 1 and 3 and a discard of colour 1, the 4 is kept first, colour 1 is skipped and
// the 9 of colour 3 replaces the 4.
void VNHComputerPlayerBehaviourWendra1::addDrawnCardByRule(VNHGameMove& move, const VNHGameState& gameState) {
    const auto& me = gameState.currentPlayer();
    const VNHCard* discarded = move.cardDiscarded();
    const VNHCard* kept = nullptr;
    for (uint8_t colour = 0; colour < VNHExpeditionTypeCount; ++colour) {
        const auto& pile = gameState.expeditionDrawPiles()[colour];
        if (pile.empty()) continue;
        const VNHCard* top = pile.back();
        // With no current seat every pile is passed over and the rule ends at the draw pile.
        if (!me || !gameState.gamePlayer(*me, top)) continue;
        if (discarded && discarded->expeditionType() == colour) continue;
        // Strictly greater, so of two equal tops the one of the lower colour stays.
        if (!kept || top->cardValue() > kept->cardValue()) kept = top;
    }
    if (kept) {
        move.setCardDrawn(kept);
        move.setIsDrawCardFromDiscardPile(true);
        return;
    }
    // Names the hidden card although it could not know it; the participant
    // logs that, and the move is applied all the same.
    move.setCardDrawn(gameState.drawPile().empty() ? nullptr : gameState.drawPile().back());
    move.setIsDrawCardFromDiscardPile(false);
}

std::optional<VNHGameMove> VNHComputerPlayerBehaviourWendra1::calculateMoveForCurrentPlayerInGameFlowController(
    const VNHGameFlowController& controller) const {
    const auto& gameState = controller.gameState();
    if (!gameState) return std::nullopt;
    const VNHGameState& game = *gameState;
    const auto& me = game.currentPlayer();
    // An empty hand must be stopped here, as the random pick below dereferences an element of the
    // hand.
    if (!me || me->handCards().empty()) return std::nullopt;

    Cards candidates = discardableHandCardsForCurrentPlayerAndGameState(game);
    removeCardsWithSameColorButHigherValueFromCardArray(candidates);
    const VNHCard* card = nullptr;
    if (!candidates.empty()) {
        card = candidates[size_t(platform::random()) % candidates.size()];
    } else {
        // Reached when the opponent can play every hand card or there is no opponent.
        card = *DWK_randomObject(me->handCards());
    }
    std::optional<VNHGameMove> move = game.proposedMoveForDiscardCard(card, me);
    if (!move) return std::nullopt;
    addDrawnCardByRule(*move, game);
    return move;
}
