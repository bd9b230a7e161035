// The rules of a turn: who moves, which card may be played, how a move is
// proposed, validated, applied and taken back, and what a move applied on this
// device hands on afterwards.

#include <algorithm>

#include "model/VNHGameMatch.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "platform/base/Log.h"

namespace {

const char* const kIsValidMove = "-[VNHGameState isValidMove:]";
const char* const kApplyGameMove = "-[VNHGameState applyGameMove:internalOnly:]";
const char* const kPlayCard = "-[VNHGameState playCard:]";
const char* const kDiscardCard = "-[VNHGameState discardCard:]";

// Cards are compared by address, so a card counts as the top only if it is the very same object.
// An empty pile has no top and answers false before back() is reached.
bool isTopOf(const VNHGameState::Pile& pile, const VNHCard* card) { return !pile.empty() && pile.back() == card; }

// Takes out every entry for the card, keeps the order of the others, and does nothing when the
// card is absent.
void removeFrom(VNHGameState::Pile& pile, const VNHCard* card) {
    pile.erase(std::remove(pile.begin(), pile.end(), card), pile.end());
}

}  // namespace

// weak_from_this() yields a const pointer in a const method, hence the cast. The result is empty
// when no shared_ptr owns the game.
std::weak_ptr<VNHGameState> VNHGameState::weakSelf() const {
    // Moves refer to their game without keeping it alive or changing it.
    return std::const_pointer_cast<VNHGameState>(weak_from_this().lock());
}

// The seat after the current one, wrapping around: of two seats, index 1 gives (1 + 1) % 2 = 0. A
// current player who is not seated counts as index 0, and a lone seat is its own successor.
std::shared_ptr<VNHGamePlayer> VNHGameState::nonCurrentPlayer() const {
    if (gamePlayers_.empty()) return nullptr;
    auto it = std::find(gamePlayers_.begin(), gamePlayers_.end(), currentPlayer_);
    const size_t index = it == gamePlayers_.end() ? 0 : size_t(it - gamePlayers_.begin());
    return gamePlayers_[(index + 1) % gamePlayers_.size()];
}

void VNHGameState::switchCurrentPlayer() { currentPlayer_ = nonCurrentPlayer(); }

// Answers whether the seat's stack for the card's expedition type accepts the card. A null card is
// refused before it is dereferenced; holding the card is not tested here.
bool VNHGameState::gamePlayer(const VNHGamePlayer& gamePlayer, const VNHCard* canPlayCard) const {
    return canPlayCard && gamePlayer.expeditionStackForExpeditionType(canPlayCard->expeditionType()).canTakeCard(canPlayCard);
}

// Builds a play move without changing the game, or nothing when it is not the seat's turn or the
// stack refuses the card. The draw stays unset until addCardDrawnToMoveIfNecessary or the caller
// fills it in.
std::optional<VNHGameMove> VNHGameState::proposedMoveForPlayCard(const VNHCard* card,
                                                                 const std::shared_ptr<VNHGamePlayer>& seat) const {
    if (!card || !seat || seat != currentPlayer_ || !gamePlayer(*seat, card)) return std::nullopt;
    VNHGameMove move;
    move.setGameState(weakSelf());
    // Numbers start at 1: with 7 moves in the log the proposal is number 8, the only number
    // isValidMove then accepts.
    move.setMoveNumber(int64_t(playLog_.size()) + 1);
    move.setGamePlayer(seat);
    move.setCardPlayed(card);
    // A copy of the stack, so the value can be worked out with the new card included while the
    // real stack stays as it is.
    auto cards = currentPlayer_->expeditionStackForExpeditionType(card->expeditionType()).cards();
    cards.push_back(card);
    move.setUpdatedExpeditionValue(VNHExpeditionStack::expeditionValueForCards(cards));
    return move;
}

// A discard needs no stack to accept it, so only the turn is tested; isValidMove checks that the
// card is in the hand.
std::optional<VNHGameMove> VNHGameState::proposedMoveForDiscardCard(const VNHCard* card,
                                                                    const std::shared_ptr<VNHGamePlayer>& seat) const {
    if (!seat || seat != currentPlayer_) return std::nullopt;
    VNHGameMove move;
    move.setGameState(weakSelf());
    move.setMoveNumber(int64_t(playLog_.size()) + 1);
    move.setGamePlayer(seat);
    move.setCardDiscarded(card);
    return move;
}

// A draw already chosen, such as one from a discard pile, is kept. With an empty draw pile the
// move stays without a draw, and isValidMove refuses it.
void VNHGameState::addCardDrawnToMoveIfNecessary(VNHGameMove& move) const {
    if (move.cardDrawn()) return;
    move.setCardDrawn(drawPile_.empty() ? nullptr : drawPile_.back());
}

// Changes nothing, so it can be asked before a move is applied. The number test makes moves go in
// once and in order: after 5 moves only number 6 passes, and the same move offered again fails.
bool VNHGameState::isValidMove(const VNHGameMove& move) const {
    if (move.moveNumber() != int64_t(playLog_.size()) + 1) {
        platform::logf("%s invalid move because of wrong move number!", kIsValidMove);
        return false;
    }
    // A move decoded from a record may name a seat this game does not have.
    if (!move.gamePlayer() || !currentPlayer_) {
        platform::logf("%s invalid move because of missing game player!", kIsValidMove);
        return false;
    }
    const VNHCard* handCard = move.handcard();
    if (!currentPlayer_->hasHandCard(handCard)) {
        platform::logf("%s invalid move because of missing hand card!!", kIsValidMove);
        return false;
    }
    // The device's own moves are proposed by the rules; a move replayed from
    // another device's record is not, so the play rule is checked here too.
    if (move.isPlayMove() && !gamePlayer(*currentPlayer_, handCard)) {
        platform::logf("%s invalid move because the card cannot be played!", kIsValidMove);
        return false;
    }
    const VNHCard* drawn = move.cardDrawn();
    // Stays false when the move names no draw, or names a card lying deeper in a pile than its
    // top.
    bool drawable = false;
    if (drawn) {
        if (isTopOf(drawPile_, drawn)) {
            drawable = true;
        } else if (isTopOf(expeditionDrawPiles_[drawn->expeditionType()], drawn)) {
            // A discard covers its pile's top before the draw is made, so that
            // top cannot be drawn by the same move.
            drawable = move.isPlayMove() || handCard->expeditionType() != drawn->expeditionType();
        }
    }
    if (!drawable) {
        platform::logf("%s invalid move because of missing draw card!", kIsValidMove);
        return false;
    }
    return true;
}

void VNHGameState::playCard(const VNHCard* card) {
    if (!currentPlayer_ || !currentPlayer_->hasHandCard(card)) {
        platform::logf("%s current player %@ doesnt have %@", kPlayCard,
                       currentPlayer_ ? currentPlayer_->description() : std::string("(null)"),
                       card ? card->identifier() : std::string("(null)"));
        return;
    }
    currentPlayer_->playHandCard(card);
}

void VNHGameState::discardCard(const VNHCard* card) {
    if (!currentPlayer_ || !currentPlayer_->hasHandCard(card)) {
        platform::logf("%s current player %@ doesnt have %@", kDiscardCard,
                       currentPlayer_ ? currentPlayer_->description() : std::string("(null)"),
                       card ? card->identifier() : std::string("(null)"));
        return;
    }
    expeditionDrawPiles_[card->expeditionType()].push_back(card);
    currentPlayer_->discardHandCard(card);
}

// A refused move returns false before anything changes. An accepted one takes the card from the
// hand, draws, scores, is logged and passes the turn, in that order. With internalOnly set nothing
// is handed on, which suits replaying a stored log.
bool VNHGameState::applyGameMove(const VNHGameMove& proposed, bool internalOnly) {
    if (!currentPlayer_) return false;
    // Must be read before the card is played, as it is the base of the score difference: a total
    // going from -20 to -12 gives 8.
    const int64_t totalBefore = currentPlayer_->currentScore();
    if (!isValidMove(proposed)) return false;

    VNHGameMove move = proposed;
    VNHGamePlayer& seat = *currentPlayer_;
    if (move.isPlayMove()) {
        const VNHCard* card = move.cardPlayed();
        // The stack is copied before playCard changes it; taken afterwards, it would count the new
        // card twice. The value is worked out again here, replacing the one in the proposal.
        auto cards = seat.expeditionStackForExpeditionType(card->expeditionType()).cards();
        cards.push_back(card);
        move.setUpdatedExpeditionValue(VNHExpeditionStack::expeditionValueForCards(cards));
        playCard(card);
    } else {
        discardCard(move.cardDiscarded());
    }
    // Counted before the draw: if 44 cards lie there and one is drawn from them, the move records
    // 44.
    move.setRemainingDrawPileCountBeforeMove(int64_t(drawPile_.size()));

    // The flag follows where the card was actually found, whatever the proposer
    // said; the draw pile is tried first.
    const VNHCard* drawn = move.cardDrawn();
    auto& discardPile = expeditionDrawPiles_[drawn->expeditionType()];
    if (isTopOf(drawPile_, drawn)) {
        drawCardForGamePlayer(seat);
        move.setIsDrawCardFromDiscardPile(false);
    } else if (isTopOf(discardPile, drawn)) {
        seat.receiveHandCard(drawn);
        discardPile.pop_back();
        move.setIsDrawCardFromDiscardPile(true);
    } else {
        platform::logf("%s Serious problem: card drawn is not available!", kApplyGameMove);
    }

    const int64_t totalAfter = seat.currentScore();
    move.setUpdatedPlayerTotalScore(totalAfter);
    move.setPlayerTotalScoreDifference(totalAfter - totalBefore);
    // The link is weak because the game owns its log; a strong one would keep the game alive
    // through its own moves.
    if (!move.gameState()) move.setGameState(weak_from_this());
    // The log stores a copy, so every field must be set by now. The longer log also raises the
    // number expected of the next move.
    playLog_.push_back(move);
    seat.scoreHistory().push_back(totalAfter);
    switchCurrentPlayer();

    // By now the move is logged and the turn has passed, so the hand-offs see the state after the
    // move. An emptied draw pile has its result recorded before the game is sent and stored.
    if (!internalOnly) {
        if (drawPile_.empty()) recordGameResult();
        if (match_ && move.gamePlayer()->isMe()) performGameCenterMove();
        storeIntoPersistentGame();
    }
    return true;
}

// Reverses applyGameMove in memory, the draw first and then the played or discarded card. It calls
// none of the hand-offs.
void VNHGameState::undoLastGameMove() {
    if (playLog_.empty()) return;
    // A copy, since the log entry is removed below while the move is still needed.
    const VNHGameMove move = playLog_.back();
    // The move acted on the seat that was current before it: the one before
    // today's current seat (a valid move always acts on the current seat).
    auto it = std::find(gamePlayers_.begin(), gamePlayers_.end(), currentPlayer_);
    std::shared_ptr<VNHGamePlayer> seat = move.gamePlayer();
    if (it != gamePlayers_.end() && !gamePlayers_.empty()) {
        const size_t index = size_t(it - gamePlayers_.begin());
        // Adding the size before subtracting keeps the unsigned index from wrapping: for seat 0 of
        // two, (0 + 2 - 1) % 2 = 1.
        seat = gamePlayers_[(index + gamePlayers_.size() - 1) % gamePlayers_.size()];
    }
    if (!seat) return;

    if (const VNHCard* drawn = move.cardDrawn()) {
        // The card returns to its pile only if the seat still holds it, so it cannot end up in
        // both places.
        if (seat->hasHandCard(drawn)) {
            (move.isDrawCardFromDiscardPile() ? expeditionDrawPiles_[drawn->expeditionType()] : drawPile_).push_back(drawn);
            seat->discardHandCard(drawn);
        }
    }
    if (const VNHCard* played = move.cardPlayed()) {
        seat->receiveHandCard(played);
        seat->expeditionStackForExpeditionType(played->expeditionType()).removeCard(played);
    } else if (const VNHCard* discarded = move.cardDiscarded()) {
        seat->receiveHandCard(discarded);
        removeFrom(expeditionDrawPiles_[discarded->expeditionType()], discarded);
    }
    // The score history holds one entry per own move; the undone move's goes too.
    if (seat->scoreHistory().size() > 1) seat->scoreHistory().pop_back();
    // The shorter log frees the number again: undoing move 8 makes 8 the next valid number.
    playLog_.pop_back();
    currentPlayer_ = seat;
}

// Gives the zero-based index of the first difference within the shared length. Logs of 5 and 7
// moves whose first 5 agree yield nothing, so a caller must compare lengths itself.
std::optional<size_t> VNHGameState::firstMoveDifferingFrom(const VNHGameState& other) const {
    const size_t common = std::min(playLog_.size(), other.playLog_.size());
    for (size_t i = 0; i < common; ++i)
        if (!(playLog_[i] == other.playLog_[i])) return i;
    return std::nullopt;
}

void VNHGameState::recordGameResult() { VNHGameServices::shared().handOffs()->recordGameResult(*this); }

void VNHGameState::performGameCenterMove() { VNHGameServices::shared().handOffs()->performGameCenterMove(*this); }

void VNHGameState::storeIntoPersistentGame() { VNHGameServices::shared().handOffs()->storeIntoPersistentGame(*this); }
