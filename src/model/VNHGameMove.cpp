/*
 * Converts moves between the compact records of a match and move objects, and renders a move as
 * JSON, a log line or a spoken sentence. Reading and writing share one layout: a byte with seat
 * and flags, the hand card, the drawn card, then the emoticon. Neither the move number nor the
 * scores are in a record, so the reader numbers moves by position and leaves the scores unset.
 * Spoken texts also depend on the weakly held game, which decides whether a move is told as "you"
 * or by player name.
 */
#include "model/VNHGameMove.h"

#include <vector>

#include "foundation/DWKNSArrayStringAdditions.h"
#include "foundation/DWKNSStringAdditions.h"
#include "model/VNHAccessibilityHelper.h"
#include "model/VNHCard.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Json.h"

namespace {

using platform::localized;

// A missing card becomes empty text, so the sentence is still built, just without a card name.
std::string spokenCard(const VNHCard* card) { return card ? card->accessibilityDescription() : std::string(); }

}  // namespace

// Hands each record to the block in stored order until the block sets stop. The move is a local of
// one pass, so a block that keeps it must copy it.
void VNHGameMove::enumeratePlayMovesFromData(ByteView data, VNHGameState& gameState, uint8_t moveLength,
                                             const std::function<void(VNHGameMove& move, bool& stop)>& block) {
    // The seat, hand card and drawn card take three bytes; a shorter stride would read past the
    // last record.
    if (moveLength < 3) return;
    const auto& seats = gameState.gamePlayers();
    const std::weak_ptr<VNHGameState> weakState = gameState.weak_from_this();
    int64_t moveNumber = 1;
    // An incomplete tail is ignored: 10 bytes at length 4 give moves 1 and 2, and the last 2 bytes
    // are dropped. The subtraction can't wrap below zero, because offset advances only after a
    // full record was found to remain.
    for (size_t offset = 0; data.size() - offset >= moveLength; offset += moveLength, ++moveNumber) {
        const uint8_t* bytes = data.data() + offset;
        VNHGameMove move;
        move.setMoveNumber(moveNumber);
        move.setGameState(weakState);
        const size_t seatIndex = bytes[0] >> 4;
        // A seat number beyond the game's seats leaves the move without a player, so the block
        // must expect that.
        if (seatIndex < seats.size()) move.setGamePlayer(seats[seatIndex]);
        move.setIsDrawCardFromDiscardPile(bytes[0] & GameMoveFlagDrawFromDiscardPile);
        move.setCardDrawn(VNHCard::cardForByteRepresentation(bytes[2]));
        const VNHCard* handCard = VNHCard::cardForByteRepresentation(bytes[1]);
        if (bytes[0] & GameMoveFlagPlay) {
            move.setCardPlayed(handCard);
        } else {
            move.setCardDiscarded(handCard);
        }
        // Three-byte records carry no emoticon; bytes after the fourth are skipped by the stride.
        if (moveLength >= 4) move.setEmoticonType(bytes[3]);
        bool stop = false;
        block(move, stop);
        if (stop) return;
    }
}

// Always writes four bytes, so reading back needs a move length of 4. A missing player is written
// as seat 0 and can't be told from it afterwards.
Bytes VNHGameMove::binaryRepresentation() const {
    const auto seatIndex = uint8_t(gamePlayer_ ? gamePlayer_->playerIndex() & 0x0F : 0);
    // Seat 1 becomes 0x10, and the reader's shift by 4 gives 1 again. The flags must stay within
    // the low four bits, or they would change the seat.
    uint8_t first = uint8_t(seatIndex << 4);
    if (isDrawCardFromDiscardPile_) first |= GameMoveFlagDrawFromDiscardPile;
    if (isPlayMove()) first |= GameMoveFlagPlay;
    const VNHCard* hand = handcard();
    return Bytes{first, hand ? hand->byteRepresentation() : uint8_t(0),
                 cardDrawn_ ? cardDrawn_->byteRepresentation() : uint8_t(0), emoticonType_};
}

platform::Value VNHGameMove::dictionaryRepresentation() const {
    platform::Dictionary dictionary;
    dictionary["mn"] = moveNumber_;
    if (cardDrawn_) dictionary["dw"] = cardDrawn_->identifier();
    if (gamePlayer_) dictionary["p"] = gamePlayer_->playerIndex();
    // The expedition value goes with a played card only; a move with neither card gets none of
    // these keys.
    if (cardPlayed_) {
        dictionary["py"] = cardPlayed_->identifier();
        dictionary["ev"] = updatedExpeditionValue_;
    } else if (cardDiscarded_) {
        dictionary["di"] = cardDiscarded_->identifier();
    }
    return platform::Value(std::move(dictionary));
}

std::string VNHGameMove::description() const {
    const std::string json = platform::writeJson(dictionaryRepresentation()).value_or("{}");
    return platform::format("<%@ %p> - %@", "VNHGameMove", static_cast<const void*>(this), json);
}

// Parentheses mark a discarded card or a draw from the discard pile. The other case pads with
// spaces of equal width, so columns stay aligned: total 12 and difference 5 print as "(  12| +5)".
std::string VNHGameMove::neatLogDescription() const {
    const VNHCard* hand = handcard();
    const std::string handText = hand ? hand->humanReadableDescription() : "---";
    const std::string drawnText = cardDrawn_ ? cardDrawn_->humanReadableDescription() : "---";
    return platform::format("%3ld: %@ %@ %@ (%4ld|%+3ld)  ", moveNumber_,
                            platform::format(isPlayMove() ? " %@ " : "(%@)", handText),
                            platform::format(isDrawCardFromDiscardPile_ ? "(%@)" : " %@ ", drawnText),
                            VNHGameState::debugStringForGameStateMoveEmoticon(emoticonType_),
                            updatedPlayerTotalScore_, playerTotalScoreDifference_);
}

std::string VNHGameMove::spokenSentence(bool namesDrawFromDrawPile) const {
    const auto game = gameState();
    const auto opponent = game ? game->opponentGamePlayer() : nullptr;
    // Any seat but the opponent's is the device's own user, who is spoken to:
    // "You smile, play the red 5 and draw a card from the draw pile."
    const bool toYou = !(opponent && gamePlayer_ == opponent);
    const std::string subject =
        toYou ? localized("ACCESS_MOVE_SUBJECT_YOU")
              : VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(gamePlayer_->playerName());
    std::vector<std::string> actions;
    if (emoticonType_ != VNHGameStateMoveEmoticonNone)
        actions.push_back(toYou ? VNHAccessibilityHelper::accessibilityForEmoticonTypeSpokenToYou(emoticonType_)
                                : VNHAccessibilityHelper::accessibilityForEmoticonType(emoticonType_));
    const char* handKey = isPlayMove() ? (toYou ? "ACCESS_PLAYS_CARD_YOU" : "ACCESS_PLAYS_CARD")
                                       : (toYou ? "ACCESS_DISCARDS_CARD_YOU" : "ACCESS_DISCARDS_CARD");
    actions.push_back(platform::format(localized(handKey), spokenCard(handcard())));
    // A card from the open discard pile is named whatever the parameter says; a draw from the draw
    // pile is told without its card.
    if (isDrawCardFromDiscardPile_)
        actions.push_back(platform::format(
            localized(toYou ? "ACCESS_DRAWS_FROM_OPEN_DISCARD_PILE_YOU" : "ACCESS_DRAWS_FROM_OPEN_DISCARD_PILE"),
            spokenCard(cardDrawn_)));
    else if (namesDrawFromDrawPile)
        actions.push_back(localized(toYou ? "ACCESS_DRAWS_FROM_DRAW_PILE_YOU" : "ACCESS_DRAWS_FROM_DRAW_PILE"));
    return DWK_capitalizedSentence(
        subject + " " + componentsJoinedByString(actions, ", ", localized("ACCESS_AND_LAST_SEPARATOR")) + ".");
}

// Differs from the history text only for draws from the draw pile, which it mentions, and in
// having no turn number.
std::string VNHGameMove::accessibilityDescription() const { return spokenSentence(true); }

std::string VNHGameMove::localizedGameProgressDescription() const {
    // The history tells a draw only when it showed which card was taken.
    return platform::format(localized("ACCESS_TURN_NUMBERED"), std::to_string(moveNumber_)) + " " +
           spokenSentence(false);
}
