/*
 * Lists the moves of the current seat once, on construction, each rated 0, and later picks the
 * best rated. In between, ratings change through the entries themselves or through
 * changeEvaluationForCard. The pools, expedition values and chances only read the game state and
 * leave the ratings alone. Choosing sorts the list in place, so pointers taken from
 * allMovesWithOptions may point at other entries afterwards and must be used up before. Equal
 * ratings are settled at random, so two calls may answer different moves.
 */
#include "ai/VNHComputerPlayerPossibleMoves.h"

#include <algorithm>
#include <cmath>

#include "foundation/DWKNSArrayAdditions.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"

namespace {

const char* const kBestEvaluatedMoveFaulty =
    "This should not happen: At least evaluation is faulty (maybe inf or nan) %@";

// Both bounds are exclusive: with lo 3 and hi 7 the values 4, 5 and 6 pass. Cards are added behind
// what the list already holds, so the order of calls is the order of the result.
void appendCardsOfColour(VNHComputerPlayerPossibleMoves::Cards& into, const std::vector<const VNHCard*>& from,
                         uint8_t colour, int lo, int hi) {
    for (const VNHCard* card : from) {
        if (!card || card->expeditionType() != colour) continue;
        const int value = card->cardValue();
        if (lo < value && value < hi) into.push_back(card);
    }
}

// The cards the seat may still draw, in the order they are met: the draw
// pile, the opponent's hand, then the discard pile of the colour.
void appendDrawableCardsOfColour(VNHComputerPlayerPossibleMoves::Cards& into, const VNHGameState& game,
                                 const VNHGamePlayer* opponent, uint8_t colour, int lo, int hi) {
    appendCardsOfColour(into, game.drawPile(), colour, lo, hi);
    if (opponent) appendCardsOfColour(into, opponent->handCards(), colour, lo, hi);
    appendCardsOfColour(into, game.expeditionDrawPiles()[colour], colour, lo, hi);
}

// The value a gap of the seat's expedition starts above: its top card's, or
// below every card (above the bets when they are stripped) while it has none.
int gapFloor(const VNHGamePlayer& seat, uint8_t colour, bool stripBets) {
    const VNHCard* top = seat.expeditionStackForExpeditionType(colour).currentTopExpeditionCard();
    // A bet on top is treated like an empty expedition. The floor of 1 still lets a 2 through, as
    // the bound is exclusive.
    return (!top || top->isBet()) ? (stripBets ? 1 : -1) : int(top->cardValue());
}

// The platform's text of a list: one item per line between parentheses.
std::string listDescription(const std::vector<VNHComputerPlayerEvaluatedMove>& moves) {
    std::string text = "(";
    for (size_t i = 0; i < moves.size(); ++i) {
        text += "\n    " + moves[i].description();
        if (i + 1 < moves.size()) text += ",";
    }
    return text + "\n)";
}

}  // namespace

VNHComputerPlayerPossibleMoves::VNHComputerPlayerPossibleMoves(std::shared_ptr<const VNHGameState> gameState)
    : gameState_(std::move(gameState)) {
    if (!gameState_) return;
    gamePlayer_ = gameState_->currentPlayer();
    opponent_ = gameState_->nonCurrentPlayer();
    // Must come last: the listing reads the state and the seat set above.
    possibleMoves_ = allPossibleMoves();
}

VNHComputerPlayerPossibleMoves::Cards VNHComputerPlayerPossibleMoves::allPlayableCards() const {
    Cards playable;
    if (!gamePlayer_) return playable;
    for (const VNHCard* card : gamePlayer_->handCards()) {
        if (gameState_->gamePlayer(*gamePlayer_, card)) playable.push_back(card);
    }
    return playable;
}

std::vector<VNHComputerPlayerEvaluatedMove> VNHComputerPlayerPossibleMoves::allPossibleMoves() const {
    std::vector<VNHComputerPlayerEvaluatedMove> moves;
    if (!gameState_ || !gamePlayer_) return moves;
    const auto& piles = gameState_->expeditionDrawPiles();

    // Adds one move for each usable discard pile and one for the draw pile. With three filled
    // piles a played card yields 3 + 1 = 4 moves; a discard whose colour is one of the three
    // yields 2 + 1 = 3.
    auto addWithDraws = [&](const VNHGameMove& base, const VNHCard* handCard, bool skipOwnColour) {
        for (uint8_t colour = 0; colour < VNHExpeditionTypeCount; ++colour) {
            if (piles[colour].empty()) continue;
            if (skipOwnColour && handCard->expeditionType() == colour) continue;
            VNHGameMove move = base;
            move.setCardDrawn(piles[colour].back());
            move.setIsDrawCardFromDiscardPile(true);
            moves.emplace_back(std::move(move));
        }
        moves.emplace_back(base);
    };

    for (const VNHCard* card : allPlayableCards()) {
        if (auto play = gameState_->proposedMoveForPlayCard(card, gamePlayer_)) addWithDraws(*play, card, false);
    }
    for (const VNHCard* card : gamePlayer_->handCards()) {
        // A discard covers its own colour's pile, so it never draws from there.
        if (auto discard = gameState_->proposedMoveForDiscardCard(card, gamePlayer_)) addWithDraws(*discard, card, true);
    }
    return moves;
}

VNHComputerPlayerPossibleMoves::Cards VNHComputerPlayerPossibleMoves::allCardsThatCanPossiblyBeDrawnFromPile() const {
    Cards pool;
    if (opponent_) pool = opponent_->handCards();
    if (gameState_) pool.insert(pool.end(), gameState_->drawPile().begin(), gameState_->drawPile().end());
    return pool;
}

// With a 3 on top of the expedition and a 7 to lay, the skipped values are 4, 5 and 6. If the 4 is
// in the own hand, the 5 in the draw pile and the 6 with the opponent, the answer is 6, 4, 5, by
// place searched and not by value.
VNHComputerPlayerPossibleMoves::Cards VNHComputerPlayerPossibleMoves::availableCardsInGapToCard(const VNHCard* card,
                                                                                             bool stripBets) const {
    Cards gap;
    if (!card || !gameState_ || !gamePlayer_) return gap;
    const uint8_t colour = card->expeditionType();
    const int lo = gapFloor(*gamePlayer_, colour, stripBets);
    const int hi = card->cardValue();
    if (opponent_) appendCardsOfColour(gap, opponent_->handCards(), colour, lo, hi);
    appendCardsOfColour(gap, gamePlayer_->handCards(), colour, lo, hi);
    appendCardsOfColour(gap, gameState_->drawPile(), colour, lo, hi);
    appendCardsOfColour(gap, gameState_->expeditionDrawPiles()[colour], colour, lo, hi);
    return gap;
}

// In the example above the own 4 drops out and the draw pile is searched first, giving 5, 6.
VNHComputerPlayerPossibleMoves::Cards VNHComputerPlayerPossibleMoves::drawableCardsInGapToCard(const VNHCard* card,
                                                                                            bool stripBets) const {
    Cards gap;
    if (!card || !gameState_ || !gamePlayer_) return gap;
    const uint8_t colour = card->expeditionType();
    const int lo = gapFloor(*gamePlayer_, colour, stripBets);
    const int hi = card->cardValue();
    appendDrawableCardsOfColour(gap, *gameState_, opponent_.get(), colour, lo, hi);
    return gap;
}

VNHComputerPlayerPossibleMoves::Cards VNHComputerPlayerPossibleMoves::drawableCardsInGapAfterCard(const VNHCard* card,
                                                                                               bool /*stripBets*/) const {
    Cards after;
    if (!card || !gameState_) return after;
    const uint8_t colour = card->expeditionType();
    const int lo = card->cardValue();
    // The upper bound is exclusive, so 11 lets a 10 in. The lower bound is too, so a card of equal
    // value is left out.
    appendDrawableCardsOfColour(after, *gameState_, opponent_.get(), colour, lo, 11);
    return after;
}

VNHComputerPlayerPossibleMoves::Cards VNHComputerPlayerPossibleMoves::drawableCardsOnHandInGapAfterCard(
    const VNHCard* card, bool /*stripBets*/) const {
    Cards after;
    if (!card || !gamePlayer_) return after;
    appendCardsOfColour(after, gamePlayer_->handCards(), card->expeditionType(), card->cardValue(), 11);
    return after;
}

// For a 5 with a 6 and a 9 still to draw and an 8 in hand the sum is 6 + 9 + 8 = 23. It is not
// weighted by how likely a draw is.
double VNHComputerPlayerPossibleMoves::futurePotentialOfCard(const VNHCard* card, bool /*stripBets*/) const {
    if (!card) return 0.0;
    double potential = 0.0;
    for (const Cards& list : {drawableCardsInGapAfterCard(card, true), drawableCardsOnHandInGapAfterCard(card, true)}) {
        for (const VNHCard* other : list) {
            if (other->expeditionType() == card->expeditionType() && other->cardValue() >= card->cardValue()) {
                potential += other->cardValue();
            }
        }
    }
    return potential;
}

bool VNHComputerPlayerPossibleMoves::expeditionStarted(uint8_t expeditionType, const VNHGamePlayer& player) const {
    return !player.expeditionStackForExpeditionType(expeditionType).cards().empty();
}

int64_t VNHComputerPlayerPossibleMoves::multiplicatorOfExpedition(uint8_t expeditionType,
                                                                  const VNHGamePlayer& player) const {
    const auto& stack = player.expeditionStackForExpeditionType(expeditionType);
    if (stack.cards().empty()) return 0;
    return 1 + stack.betCount();
}

int64_t VNHComputerPlayerPossibleMoves::valueOfExpedition(uint8_t expeditionType, const VNHGamePlayer& player) const {
    return valueOfCardArray(player.expeditionStackForExpeditionType(expeditionType).cards());
}

// A sum of 30 with one bet gives (30 - 20) * 2 = 20. Below 20 the bets enlarge the loss: a sum of
// 12 with two bets gives (12 - 20) * 3 = -24. An empty list must answer 0 early, or an expedition
// not begun would count as -20.
int64_t VNHComputerPlayerPossibleMoves::valueOfCardArray(const Cards& cards) {
    if (cards.empty()) return 0;
    int64_t sum = 0;
    int64_t bets = 0;
    for (const VNHCard* card : cards) {
        sum += card->cardValue();
        if (card->isBet()) ++bets;
    }
    int64_t value = (sum - 20) * (1 + bets);
    // Added after the multiplication, so bets do not enlarge it; bets do count towards the eight
    // cards.
    if (cards.size() >= 8) value += 20;
    return value;
}

// Drops only the multiplier. Bets in the list still count towards the eight cards. A sum of 30
// gives 10, or 30 from eight cards on.
int64_t VNHComputerPlayerPossibleMoves::valueOfCardArrayWithoutBets(const Cards& cards) {
    if (cards.empty()) return 0;
    int64_t sum = 0;
    for (const VNHCard* card : cards) sum += card->cardValue();
    int64_t value = sum - 20;
    if (cards.size() >= 8) value += 20;
    return value;
}

int64_t VNHComputerPlayerPossibleMoves::possiblePointsPlayingThisCard(const VNHCard* /*card*/,
                                                                      const VNHGamePlayer& /*player*/) const {
    return 0;
}

double VNHComputerPlayerPossibleMoves::probabilityForSpecificCardDrawingFromPileInNextTurn(const VNHCard* card) const {
    const Cards pool = allCardsThatCanPossiblyBeDrawnFromPile();
    // Compares pointers, so only this very card matches. An empty pool ends here as well, which
    // keeps the division below from meeting zero. A card in a pool of 20 has a chance of 0.05.
    if (std::find(pool.begin(), pool.end(), card) == pool.end()) return 0.0;
    return 1.0 / double(pool.size());
}

double VNHComputerPlayerPossibleMoves::probabilityForSpecificCardDrawingFromHandInNextTurn(const VNHCard* card) const {
    if (!gamePlayer_ || !gamePlayer_->hasHandCard(card)) return 0.0;
    return 1.0 / double(gamePlayer_->handCards().size());
}

double VNHComputerPlayerPossibleMoves::probabilityForSpecificCardDrawingFromTableInNextTurn(const VNHCard* card) const {
    if (!card || !gameState_) return 0.0;
    const auto& pile = gameState_->expeditionDrawPiles()[card->expeditionType()];
    auto it = std::find(pile.begin(), pile.end(), card);
    if (it == pile.end()) return 0.0;
    double position = double(it - pile.begin());
    if (pile.size() == 1) position += 1.0;
    return position;
}

// One draw takes a single card, so the chances exclude one another and may be added: three cards
// of a pool of 20 give 0.15. A card outside the pool adds 0, and one listed twice counts twice.
double VNHComputerPlayerPossibleMoves::probabilityForOneCardOfArrayFromPileInNextTurn(const Cards& cards) const {
    double sum = 0.0;
    for (const VNHCard* card : cards) sum += probabilityForSpecificCardDrawingFromPileInNextTurn(card);
    return sum;
}

double VNHComputerPlayerPossibleMoves::probabilityForOneCardOfArrayFromHandInNextTurn(const Cards& cards) const {
    double sum = 0.0;
    for (const VNHCard* card : cards) sum += probabilityForSpecificCardDrawingFromHandInNextTurn(card);
    return sum;
}

double VNHComputerPlayerPossibleMoves::probabilityForOneCardOfArrayFromTableInNextTurn(const Cards& cards) const {
    double sum = 0.0;
    for (const VNHCard* card : cards) sum += probabilityForSpecificCardDrawingFromTableInNextTurn(card);
    return sum;
}

const VNHCard* VNHComputerPlayerPossibleMoves::drawPileTop() const {
    if (!gameState_ || gameState_->drawPile().empty()) return nullptr;
    return gameState_->drawPile().back();
}

bool VNHComputerPlayerPossibleMoves::passesDiscardBits(const VNHGameMove& move, int64_t options) const {
    const bool discards = move.cardDiscarded() != nullptr;
    if ((options & 1) && discards) return false;
    if ((options & 2) && !discards) return false;
    return true;
}

std::vector<VNHComputerPlayerEvaluatedMove*> VNHComputerPlayerPossibleMoves::allMovesWithOptions(int64_t options) {
    std::vector<VNHComputerPlayerEvaluatedMove*> kept;
    const VNHCard* top = drawPileTop();
    for (auto& entry : possibleMoves_) {
        const VNHGameMove& move = entry.gameMove();
        if (!passesDiscardBits(move, options)) continue;
        // An empty draw pile gives a null top; without the first test a move that names no drawn
        // card would count as drawing it.
        const bool drawsTop = top && move.cardDrawn() == top;
        if ((options & 4) && !drawsTop) continue;
        if ((options & 8) && drawsTop) continue;
        kept.push_back(&entry);
    }
    return kept;
}

// Bits 4 and 8 work the other way round than in allMovesWithOptions, so the same number picks
// other entries: 6 there lists discards that draw the pile's top, here it changes discards that do
// not.
void VNHComputerPlayerPossibleMoves::changeEvaluationForCard(const VNHCard* card, double value, int64_t options) {
    // A null card would compare equal to the unused played or discarded card of a move and so
    // change entries it has nothing to do with.
    if (!card) return;
    const VNHCard* top = drawPileTop();
    for (auto& entry : possibleMoves_) {
        const VNHGameMove& move = entry.gameMove();
        if (move.cardPlayed() != card && move.cardDiscarded() != card) continue;
        if (!passesDiscardBits(move, options)) continue;
        const bool drawsTop = top && move.cardDrawn() == top;
        if ((options & 4) && drawsTop) continue;
        if ((options & 8) && !drawsTop) continue;
        // Adds to the rating and does not replace it, so calls build up: 5 and then -2 on a fresh
        // entry leave 3.
        entry.setEvaluation(entry.evaluation() + value);
    }
}

// Ratings of 3, NaN and 5 end up as NaN, 5, 3. Plain greater-than would make NaN equal to both 3
// and 5, which are not equal to each other, and the sort needs an order without such
// contradictions.
bool VNHComputerPlayerPossibleMoves::ratedBefore(const VNHComputerPlayerEvaluatedMove& a,
                                                 const VNHComputerPlayerEvaluatedMove& b) {
    const bool aNaN = std::isnan(a.evaluation());
    const bool bNaN = std::isnan(b.evaluation());
    if (aNaN || bNaN) return aNaN && !bNaN;
    return a.evaluation() > b.evaluation();
}

void VNHComputerPlayerPossibleMoves::sortByEvaluation() {
    std::stable_sort(possibleMoves_.begin(), possibleMoves_.end(), ratedBefore);
}

// Answers copies, so later rating changes do not reach them. Sorted ratings of 5, 5, 3 give a run
// of two.
std::vector<VNHComputerPlayerEvaluatedMove> VNHComputerPlayerPossibleMoves::bestMoves() {
    std::vector<VNHComputerPlayerEvaluatedMove> run;
    if (possibleMoves_.empty()) return run;
    sortByEvaluation();
    run.push_back(possibleMoves_.front());
    for (size_t i = 1; i < possibleMoves_.size(); ++i) {
        // NaN equals nothing, so a NaN rating ends the run at once.
        if (!(possibleMoves_[i].evaluation() == possibleMoves_[i - 1].evaluation())) break;
        run.push_back(possibleMoves_[i]);
    }
    return run;
}

std::optional<VNHGameMove> VNHComputerPlayerPossibleMoves::bestMove() {
    const auto run = bestMoves();
    if (run.empty()) return std::nullopt;
    return run[size_t(platform::random()) % run.size()].gameMove();
}

std::optional<VNHComputerPlayerEvaluatedMove> VNHComputerPlayerPossibleMoves::bestEvaluatedMove() {
    if (possibleMoves_.empty()) return std::nullopt;
    sortByEvaluation();
    const double first = possibleMoves_.front().evaluation();
    std::vector<VNHComputerPlayerEvaluatedMove> run;
    for (const auto& entry : possibleMoves_) {
        // NaN does not equal itself, so a NaN first rating stops the loop at once with an empty
        // run. Ratings of plus infinity equal one another and form a normal run.
        if (!(entry.evaluation() == first)) break;
        run.push_back(entry);
    }
    // Falls back to the first entry, so that a NaN rating still yields a move and the random pick
    // below has an element.
    if (run.empty()) {
        platform::logf(kBestEvaluatedMoveFaulty, listDescription(possibleMoves_));
        run.push_back(possibleMoves_.front());
    }
    return *DWK_randomObject(run);
}
