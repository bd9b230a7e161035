// Every legal move of the seat whose turn it is, each with a rating, and the
// card counts, pools and expedition values the computer players' ratings are
// made of. After a behaviour has rated the entries it takes the best one, at
// random among equal ratings.
//
// Made for one decision on the calculation's own thread (a background queue);
// it reads the game state, which must not change meanwhile, and writes only
// its own entries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ai/VNHComputerPlayerEvaluatedMove.h"
#include "model/VNHGameState.h"

class VNHComputerPlayerPossibleMoves {
public:
    using Cards = std::vector<const VNHCard*>;

    // Lists the moves of the game's current seat.
    explicit VNHComputerPlayerPossibleMoves(std::shared_ptr<const VNHGameState> gameState);

    const std::vector<VNHComputerPlayerEvaluatedMove>& possibleMoves() const { return possibleMoves_; }
    std::vector<VNHComputerPlayerEvaluatedMove>& possibleMoves() { return possibleMoves_; }
    const std::shared_ptr<const VNHGameState>& gameState() const { return gameState_; }
    // The seat whose moves are listed: the current seat at creation.
    const std::shared_ptr<VNHGamePlayer>& gamePlayer() const { return gamePlayer_; }

    // --- Cards and pools ---
    // gamePlayer's hand cards, in hand order, that its expeditions take.
    Cards allPlayableCards() const;
    // Play moves (each playable card with each discard-pile top, then the draw
    // pile), then discard moves (each hand card with each other colour's
    // discard-pile top, then the draw pile); all rated 0. Draw-pile moves leave
    // the drawn card to the turn loop.
    std::vector<VNHComputerPlayerEvaluatedMove> allPossibleMoves() const;
    // What the seat cannot see: the opponent's hand, then the draw pile.
    Cards allCardsThatCanPossiblyBeDrawnFromPile() const;
    // The cards of the card's colour that laying it would skip: values between
    // the top of gamePlayer's expedition and the card, from the opponent's
    // hand, the own hand, the draw pile and that colour's discard pile. Below
    // an empty or bets-only expedition the bets count too unless stripBets.
    Cards availableCardsInGapToCard(const VNHCard* card, bool stripBets) const;
    // The same from the cards the seat may still get: the draw pile, the
    // opponent's hand and the colour's discard pile.
    Cards drawableCardsInGapToCard(const VNHCard* card, bool stripBets) const;
    // Higher cards of the card's colour in the draw pile, the opponent's hand
    // and the colour's discard pile, in that order.
    Cards drawableCardsInGapAfterCard(const VNHCard* card, bool stripBets) const;
    // Higher cards of the card's colour in the seat's own hand.
    Cards drawableCardsOnHandInGapAfterCard(const VNHCard* card, bool stripBets) const;
    // Sum of the values of the two lists above.
    double futurePotentialOfCard(const VNHCard* card, bool stripBets) const;

    // --- Expeditions ---
    bool expeditionStarted(uint8_t expeditionType, const VNHGamePlayer& player) const;
    // 0 for an empty expedition, else 1 + its bets.
    int64_t multiplicatorOfExpedition(uint8_t expeditionType, const VNHGamePlayer& player) const;
    int64_t valueOfExpedition(uint8_t expeditionType, const VNHGamePlayer& player) const;
    // 0 for no cards, else (sum - 20) * (1 + bets), + 20 at eight or more cards.
    static int64_t valueOfCardArray(const Cards& cards);
    // 0 for no cards, else sum - 20, + 20 at eight or more cards.
    static int64_t valueOfCardArrayWithoutBets(const Cards& cards);
    int64_t possiblePointsPlayingThisCard(const VNHCard* card, const VNHGamePlayer& player) const;

    // --- Chances of the next turn ---
    double probabilityForSpecificCardDrawingFromPileInNextTurn(const VNHCard* card) const;
    double probabilityForSpecificCardDrawingFromHandInNextTurn(const VNHCard* card) const;
    double probabilityForSpecificCardDrawingFromTableInNextTurn(const VNHCard* card) const;
    double probabilityForOneCardOfArrayFromPileInNextTurn(const Cards& cards) const;
    double probabilityForOneCardOfArrayFromHandInNextTurn(const Cards& cards) const;
    double probabilityForOneCardOfArrayFromTableInNextTurn(const Cards& cards) const;

    // --- Filters and rating changes ---
    // The entries that pass the option bits: 1 keeps moves without a discarded
    // card, 2 moves with one; 4 keeps moves whose drawn card is the draw pile's
    // top, 8 moves whose drawn card is not. A clear pair keeps everything, a
    // full pair nothing. The pointers stay valid until the list is reordered.
    std::vector<VNHComputerPlayerEvaluatedMove*> allMovesWithOptions(int64_t options);
    // Adds value to every entry that plays or discards the card and passes the
    // bits: 1 and 2 as above; here 4 keeps moves whose drawn card is not the
    // draw pile's top and 8 moves whose drawn card is.
    void changeEvaluationForCard(const VNHCard* card, double value, int64_t options);

    // --- The choice ---
    // Sorts the entries by rating, highest first (a rating that is not a number
    // first of all), and answers the leading run of entries whose ratings equal
    // their predecessor's. Empty for an empty list.
    std::vector<VNHComputerPlayerEvaluatedMove> bestMoves();
    // A uniformly random move of that run (random() modulo its length);
    // nothing for an empty list.
    std::optional<VNHGameMove> bestMove();
    // A random entry among those rated like the first after sorting; a first
    // rating that is not a number forms a run of its own and is logged.
    // Nothing for an empty list.
    std::optional<VNHComputerPlayerEvaluatedMove> bestEvaluatedMove();

    // Highest rating first, NaN before everything; a strict weak order, so
    // that a stable sort gives the same list on every machine.
    static bool ratedBefore(const VNHComputerPlayerEvaluatedMove& a, const VNHComputerPlayerEvaluatedMove& b);

private:
    void sortByEvaluation();
    bool passesDiscardBits(const VNHGameMove& move, int64_t options) const;
    const VNHCard* drawPileTop() const;

    std::vector<VNHComputerPlayerEvaluatedMove> possibleMoves_;
    std::shared_ptr<const VNHGameState> gameState_;
    std::shared_ptr<VNHGamePlayer> gamePlayer_;
    std::shared_ptr<VNHGamePlayer> opponent_;
};
