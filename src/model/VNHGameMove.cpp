#include "model/VNHGameMove.h"

#include <vector>

#include "model/VNHAccessibilityHelper.h"
#include "model/VNHCard.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Json.h"

namespace {

std::string localized(const std::string& key) { return platform::Bundle::main().localizedString(key); }

std::string spokenCard(const VNHCard* card) { return card ? card->accessibilityDescription() : std::string(); }

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += " ";
        text += word;
    }
    return text;
}

}  // namespace

void VNHGameMove::enumeratePlayMovesFromData(ByteView data, VNHGameState& gameState, uint8_t moveLength,
                                             const std::function<void(VNHGameMove& move, bool& stop)>& block) {
    if (moveLength < 3) return;
    const auto& seats = gameState.gamePlayers();
    const std::weak_ptr<VNHGameState> weakState = gameState.weak_from_this();
    int64_t moveNumber = 1;
    for (size_t offset = 0; data.size() - offset >= moveLength; offset += moveLength, ++moveNumber) {
        const uint8_t* bytes = data.data() + offset;
        VNHGameMove move;
        move.setMoveNumber(moveNumber);
        move.setGameState(weakState);
        const size_t seatIndex = bytes[0] >> 4;
        if (seatIndex < seats.size()) move.setGamePlayer(seats[seatIndex]);
        move.setIsDrawCardFromDiscardPile(bytes[0] & GameMoveFlagDrawFromDiscardPile);
        move.setCardDrawn(VNHCard::cardForByteRepresentation(bytes[2]));
        const VNHCard* handCard = VNHCard::cardForByteRepresentation(bytes[1]);
        if (bytes[0] & GameMoveFlagPlay) {
            move.setCardPlayed(handCard);
        } else {
            move.setCardDiscarded(handCard);
        }
        if (moveLength >= 4) move.setEmoticonType(bytes[3]);
        bool stop = false;
        block(move, stop);
        if (stop) return;
    }
}

Bytes VNHGameMove::binaryRepresentation() const {
    const auto seatIndex = uint8_t(gamePlayer_ ? gamePlayer_->playerIndex() & 0x0F : 0);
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

std::string VNHGameMove::accessibilityDescription() const {
    std::vector<std::string> words;
    const auto game = gameState();
    const auto opponent = game ? game->opponentGamePlayer() : nullptr;
    // Any seat but the opponent's is the device's own user, who is spoken to.
    std::string suffix;
    if (opponent && gamePlayer_ == opponent) {
        words.push_back(
            VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(opponent->playerName()) + ":");
    } else {
        words.push_back(localized("LOCAL_PLAYER_NAME") + ":");
        suffix = "_YOU";
    }
    if (emoticonType_ != VNHGameStateMoveEmoticonNone)
        words.push_back(VNHAccessibilityHelper::accessibilityForEmoticonType(emoticonType_) + ",");
    words.push_back(platform::format(localized((isPlayMove() ? "ACCESS_PLAYS_CARD" : "ACCESS_DISCARDS_CARD") + suffix),
                                     spokenCard(handcard())));
    if (isDrawCardFromDiscardPile_) {
        words.push_back(
            platform::format(localized("ACCESS_DRAWS_FROM_OPEN_DISCARD_PILE" + suffix), spokenCard(cardDrawn_)));
    } else {
        words.push_back(localized("ACCESS_DRAWS_FROM_DRAW_PILE" + suffix));
    }
    return joined(words);
}

std::string VNHGameMove::localizedGameProgressDescription() const {
    std::vector<std::string> words;
    words.push_back(platform::format(localized("ACCESS_TURN_NUMBERED"), std::to_string(moveNumber_)));
    words.push_back((gamePlayer_ ? gamePlayer_->playerName() : std::string()) + ":");
    if (emoticonType_ != VNHGameStateMoveEmoticonNone)
        words.push_back(VNHAccessibilityHelper::accessibilityForEmoticonType(emoticonType_) + ",");
    words.push_back(platform::format(localized(isPlayMove() ? "ACCESS_PLAYS_CARD" : "ACCESS_DISCARDS_CARD"),
                                     spokenCard(handcard())));
    if (isDrawCardFromDiscardPile_)
        words.push_back(platform::format(localized("ACCESS_DRAWS_FROM_OPEN_DISCARD_PILE"), spokenCard(cardDrawn_)));
    return joined(words);
}
